#include "log/worked_summary.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "vx/text.h"

namespace zr {

namespace {

// Appends s as a JSON string, escaped as the answers' JSON writer escapes it
// (s is valid UTF-8, which is kept as it is).
void append_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// The text as the answers carry it: as it is when it is UTF-8, else with
// every bad sequence replaced (kept in `scratch`).
std::string_view lossy(std::string_view s, std::string& scratch) {
    if (vx::valid_utf8(s)) return s;
    scratch = vx::utf8_lossy(s);
    return scratch;
}

}  // namespace

// The worked summary as JSON: one array per call, the call, then band,
// square and newest time of each of its entries. The entries of a call
// follow each other, so the call is sent once and the page resolves it once.
// Written straight as text: a value tree of the entries cost more than the
// store's own work (bench/README.md).
void write_summary_json(std::string& out, const std::vector<vx::WorkedEntry>& entries) {
    std::string scratch;
    out.reserve(entries.size() * 28 + 2);
    out += '[';
    for (std::size_t i = 0; i < entries.size();) {
        const auto& call = entries[i].call;
        if (i > 0) out += ',';
        out += '[';
        append_json_string(out, lossy(call, scratch));
        for (; i < entries.size() && entries[i].call == call; ++i) {
            const auto& e = entries[i];
            out += ',';
            append_json_string(out, lossy(e.band, scratch));
            out += ',';
            append_json_string(out, lossy(e.grid4, scratch));
            out += ',';
            vx::append_int(out, e.time_ms);
        }
        out += ']';
    }
    out += ']';
}

namespace {

// The digits of a packed number: base 64, each digit the character '0' + d.
constexpr int kPackedBits = 6;

int packed_width(std::uint64_t most) {
    int w = 1;
    while (w < 11 && (most >> (kPackedBits * w)) != 0) ++w;
    return w;
}

void append_packed(std::string& out, std::uint64_t v, int width) {
    for (int k = width - 1; k >= 0; --k) out += static_cast<char>('0' + ((v >> (kPackedBits * k)) & 63));
}

}  // namespace

// The worked summary packed for the page (smaller than the JSON, and read
// back with a loop over the digits instead of a JSON value for every number
// and text; the runs are in bench/README.md): a line of JSON
//   [t0, wt, wn, wi, texts, calls]
// then, for each call in `calls`, its number of entries (wn digits), and for
// each entry the places of its band and of its square in `texts` (wi digits
// each) and its time less t0 (wt digits). Numbers are written as base-64
// digits, most significant first, each the character '0' + d. Bands and
// squares stand once each in `texts`. False (nothing written) when a time
// would not come back exactly as t0 plus an offset in a double.
bool write_packed_summary(std::string& out, const std::vector<vx::WorkedEntry>& entries) {
    constexpr std::int64_t kExact = std::int64_t{1} << 53;
    std::int64_t t0 = 0, t1 = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::int64_t t = entries[i].time_ms;
        if (t > kExact || t < -kExact) return false;
        t0 = i == 0 ? t : std::min(t0, t);
        t1 = i == 0 ? t : std::max(t1, t);
    }
    if (t1 - t0 > kExact) return false;
    std::string scratch;
    std::unordered_map<std::string, std::uint32_t> place;
    std::vector<std::uint32_t> places;  // band, square, band, square, ...
    places.reserve(entries.size() * 2);
    std::string texts = "[";
    auto text_place = [&](std::string_view s) {
        auto [it, added] = place.try_emplace(std::string(lossy(s, scratch)), static_cast<std::uint32_t>(place.size()));
        if (added) {
            if (it->second > 0) texts += ',';
            append_json_string(texts, it->first);
        }
        places.push_back(it->second);
    };
    std::string calls = "[";
    std::vector<std::uint32_t> counts;
    for (std::size_t i = 0; i < entries.size();) {
        const auto& call = entries[i].call;
        if (i > 0) calls += ',';
        append_json_string(calls, lossy(call, scratch));
        std::uint32_t n = 0;
        for (; i < entries.size() && entries[i].call == call; ++i, ++n) {
            text_place(entries[i].band);
            text_place(entries[i].grid4);
        }
        counts.push_back(n);
    }
    texts += ']';
    calls += ']';
    const int wt = packed_width(static_cast<std::uint64_t>(t1 - t0));
    const int wn = packed_width(counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end()));
    const int wi = packed_width(place.empty() ? 0 : place.size() - 1);
    out.reserve(texts.size() + calls.size() + counts.size() * wn + entries.size() * (2 * wi + wt) + 64);
    out += '[';
    vx::append_int(out, t0);
    for (int w : {wt, wn, wi}) {
        out += ',';
        vx::append_int(out, w);
    }
    out += ',';
    out += texts;
    out += ',';
    out += calls;
    out += "]\n";
    std::size_t e = 0;
    for (std::uint32_t n : counts) {
        append_packed(out, n, wn);
        for (std::uint32_t k = 0; k < n; ++k, ++e) {
            append_packed(out, places[2 * e], wi);
            append_packed(out, places[2 * e + 1], wi);
            append_packed(out, static_cast<std::uint64_t>(entries[e].time_ms - t0), wt);
        }
    }
    return true;
}

}  // namespace zr
