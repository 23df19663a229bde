#include "vx/qso_dto.h"

#include <array>

#include "vx/text.h"

namespace vx {

namespace {

enum class Ty { Int, Text };

struct Field {
    const char* name;
    Ty ty;
    std::int64_t QsoDto::* i;
    std::string QsoDto::* s;
};

constexpr std::size_t kFields = 14;
constexpr std::size_t kRequired = 12;  // `name` and `qth` may be absent

const std::array<Field, kFields> kFieldTable = {{
    {"id", Ty::Int, &QsoDto::id, nullptr},
    {"call", Ty::Text, nullptr, &QsoDto::call},
    {"grid", Ty::Text, nullptr, &QsoDto::grid},
    {"band", Ty::Text, nullptr, &QsoDto::band},
    {"mode", Ty::Text, nullptr, &QsoDto::mode},
    {"freq_hz", Ty::Int, &QsoDto::freq_hz, nullptr},
    {"time_ms", Ty::Int, &QsoDto::time_ms, nullptr},
    {"rst_sent", Ty::Text, nullptr, &QsoDto::rst_sent},
    {"rst_rcvd", Ty::Text, nullptr, &QsoDto::rst_rcvd},
    {"comment", Ty::Text, nullptr, &QsoDto::comment},
    {"my_call", Ty::Text, nullptr, &QsoDto::my_call},
    {"my_grid", Ty::Text, nullptr, &QsoDto::my_grid},
    {"name", Ty::Text, nullptr, &QsoDto::name},
    {"qth", Ty::Text, nullptr, &QsoDto::qth},
}};

std::expected<void, std::string> read_field(const Field& f, const JValue& v, QsoDto& out) {
    if (f.ty == Ty::Int) {
        auto r = read_i64(v);
        if (!r) return std::unexpected(r.error());
        out.*f.i = *r;
    } else {
        auto r = read_string(v);
        if (!r) return std::unexpected(r.error());
        out.*f.s = std::move(*r);
    }
    return {};
}

std::string count_text(std::size_t n) { return std::to_string(n); }

}  // namespace

std::expected<QsoDto, std::string> read_qso_dto(const JValue& v) {
    QsoDto out;
    if (v.is_object()) {
        std::array<bool, kFields> seen{};
        for (const auto& [key, value] : v.obj) {
            std::size_t k = 0;
            while (k < kFields && key != kFieldTable[k].name) ++k;
            if (k == kFields) continue;  // unknown keys are skipped unread
            if (seen[k]) return std::unexpected(std::string("duplicate field `") + kFieldTable[k].name + "`");
            seen[k] = true;
            if (auto ok = read_field(kFieldTable[k], value, out); !ok) return std::unexpected(ok.error());
        }
        for (std::size_t k = 0; k < kRequired; ++k)
            if (!seen[k]) return std::unexpected(std::string("missing field `") + kFieldTable[k].name + "`");
        return out;
    }
    if (v.is_array()) {
        std::size_t n = v.arr.size();
        for (std::size_t k = 0; k < kFields && k < n; ++k)
            if (auto ok = read_field(kFieldTable[k], v.arr[k], out); !ok) return std::unexpected(ok.error());
        if (n < kRequired)
            return std::unexpected("invalid length " + count_text(n) + ", expected struct QsoDto with 14 elements");
        if (n > kFields)
            return std::unexpected("invalid length " + count_text(n) + ", expected fewer elements in array");
        return out;
    }
    return std::unexpected("invalid type: " + describe_unexpected(v) + ", expected struct QsoDto");
}

std::string utf8_lossy(std::string_view s) {
    if (valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte;
        // each maximal ill-formed part becomes one U+FFFD.
        int need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) need = 1;
        else if (b == 0xE0) need = 2, lo = 0xA0;
        else if (b == 0xED) need = 2, hi = 0x9F;
        else if (b >= 0xE1 && b <= 0xEF) need = 2;
        else if (b == 0xF0) need = 3, lo = 0x90;
        else if (b >= 0xF1 && b <= 0xF3) need = 3;
        else if (b == 0xF4) need = 3, hi = 0x8F;
        std::size_t j = i + 1;
        int got = 0;
        while (got < need && j < s.size()) {
            auto c = static_cast<unsigned char>(s[j]);
            if (c < lo || c > hi) break;
            lo = 0x80, hi = 0xBF;
            ++j, ++got;
        }
        if (need > 0 && got == need) out.append(s.substr(i, j - i));
        else out += "\xEF\xBF\xBD";
        i = j;
    }
    return out;
}

nlohmann::ordered_json qso_dto_json(const QsoDto& q) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& f : kFieldTable) {
        if (f.ty == Ty::Int) j[f.name] = q.*f.i;
        else j[f.name] = utf8_lossy(q.*f.s);
    }
    return j;
}

QsoDto to_dto(const QsoRow& r) {
    return {r.id, r.call, r.grid, r.band, r.mode, r.freq_hz, r.time_ms, r.rst_sent, r.rst_rcvd,
            r.comment, r.my_call, r.my_grid, r.name, r.qth};
}

QsoRow to_row(const QsoDto& d) {
    return {d.id, d.call, d.grid, d.band, d.mode, d.freq_hz, d.time_ms, d.rst_sent, d.rst_rcvd,
            d.comment, d.my_call, d.my_grid, d.name, d.qth};
}

}  // namespace vx
