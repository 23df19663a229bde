/*
 * Finds the newest published version of the program and compares it with the running one.
 * update_check asks the fetch function for the update feed, then the version file, then the
 * download page, stopping at the first source that yields a version. feed_version searches feed
 * answers recursively through arrays, per-program children and wrapper keys. scrape_page_version
 * lowercases the page and takes the highest x.y.z found shortly after its markers. parse_version
 * turns texts into number lists, which compare_versions pads and compares.
 */
#include "app/update.h"

#include <algorithm>
#include <charconv>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "app/app.h"
#include "net/http.h"
#include "net/site.h"
#include "vx/text.h"

namespace zr {

namespace {

constexpr const char* kFeedPath = "/wp-json/zor/v1/updates/ze-riruru";
constexpr const char* kVersionFilePath = "/zor-ze-riruru/version.json";
constexpr const char* kSlug = "ze-riruru";
constexpr const char* kUserAgent = "RUDAZEdodaz/ze-riruru/0.0.8";

// Trimmed, then every leading "v" or "V" removed.
std::string_view strip_version_text(std::string_view s) {
    // Example: "  vV1.2 " becomes "1.2".
    s = vx::trim_ws(s);
    while (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
    return s;
}

bool names_this_program(std::string_view s) {
    // The comparison ignores ASCII case, so "Ze-Riruru" also matches.
    return vx::ascii_iequal(s, "ze-riruru") || vx::ascii_iequal(s, "ze riruru") || vx::ascii_iequal(s, kProductName);
}

// Answers null both for a value that is not an object and for a missing key, so lookups can be
// chained without type checks.
const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// A usable "version" text of an object, cleaned up.
std::optional<std::string> version_field(const Json& obj) {
    const Json* v = member(obj, "version");
    if (!v || !v->is_string()) return std::nullopt;
    const auto& s = v->get_ref<const std::string&>();
    // The text is only validated here, not renormalised: " v1.02 " is answered as "1.02".
    if (!parse_version(s)) return std::nullopt;
    return std::string(strip_version_text(s));
}

std::string version_text(const Version& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Example: {1, 2, 3} gives "1.2.3"; any leading zeros of the source text are gone.
        if (i) out.push_back('.');
        out += std::to_string(v[i]);
    }
    return out;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    // Each dot-separated part is trimmed, may carry one "+", must start with a digit and must be
    // wholly consumed by from_chars. A value above the uint32 range fails. Examples: "v 1. 2"
    // gives {1, 2}, while "", "1." and "1..2" give none.
    std::string_view s = strip_version_text(text);
    Version out;
    while (true) {
        std::size_t dot = s.find('.');
        std::string_view part = vx::trim_ws(s.substr(0, dot));
        if (!part.empty() && part.front() == '+') part.remove_prefix(1);
        if (part.empty() || part.front() < '0' || part.front() > '9') return std::nullopt;
        std::uint32_t n = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
        if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
        out.push_back(n);
        if (dot == std::string_view::npos) return out;
        s.remove_prefix(dot + 1);
    }
}

bool compare_versions(std::string_view a, std::string_view b) {
    auto va = parse_version(a), vb = parse_version(b);
    if (!va || !vb) return false;
    // Example: "1.2" against "1.2.0" pads to equal lists, giving false. "1.10" against "1.9"
    // compares 10 with 9, giving true. An unparsable side gives false.
    std::size_t n = std::max(va->size(), vb->size());
    va->resize(n, 0);
    vb->resize(n, 0);
    return *va > *vb;
}

namespace {

// Feeds nest only a few levels; a deeper answer is not a feed of ours and
// must not exhaust the stack.
constexpr int kMaxFeedDepth = 32;

std::optional<std::string> feed_version(const Json& feed, int depth) {
    if (depth > kMaxFeedDepth) return std::nullopt;
    if (feed.is_array()) {
        // The id keys are tried in this order on each object element. The first element whose id
        // names this program is searched, and its result is final even when it finds nothing.
        static const char* const kIdKeys[] = {"slug", "id", "key", "programme", "program", "name"};
        for (const auto& el : feed) {
            if (!el.is_object()) continue;
            for (const char* k : kIdKeys) {
                const Json* id = member(el, k);
                if (id && id->is_string() && names_this_program(id->get_ref<const std::string&>()))
                    return feed_version(el, depth + 1);  // the first entry that names us decides alone
            }
        }
        return std::nullopt;
    }
    if (!feed.is_object()) return std::nullopt;
    // The per-program child under the slug is tried first (directly, or under "programmes" or
    // "programs"), then the object's own "version", then the wrapper keys. Example:
    // {"programs":{"ze-riruru":{"version":"1.3"}}} gives "1.3".
    const Json* child = member(feed, kSlug);
    if (!child)
        if (const Json* p = member(feed, "programmes")) child = member(*p, kSlug);
    if (!child)
        if (const Json* p = member(feed, "programs")) child = member(*p, kSlug);
    if (child)
        if (auto v = feed_version(*child, depth + 1)) return v;
    if (auto v = version_field(feed)) return v;
    for (const char* k : {"updates", "items", "data"})
        if (const Json* sub = member(feed, k))
            if (auto v = feed_version(*sub, depth + 1)) return v;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> parse_update_feed(const Json& feed) { return feed_version(feed, 0); }

std::optional<std::string> scrape_page_version(std::string_view page) {
    std::string lower;
    // All offsets below refer to this lowercased copy, not to `page`.
    icu::UnicodeString::fromUTF8(icu::StringPiece(page.data(), static_cast<int32_t>(page.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lower);

    std::optional<Version> best;
    // The page names the program either as a "logger" or by its own name.
    for (std::string_view marker : {std::string_view("logger"), std::string_view("zor ze riruru")}) {
        std::size_t from = 0;
        std::size_t at;
        while ((at = lower.find(marker, from)) != std::string::npos) {
            from = at + marker.size();
            // The next 40 characters (code points, not bytes).
            std::size_t end = from;
            for (int chars = 0; chars < 40 && end < lower.size(); ++chars) {
                UChar32 c;
                int32_t i = static_cast<int32_t>(end);
                // U8_NEXT advances over one code point, malformed or not, and never past the
                // length given, so `end` stays within `lower`.
                U8_NEXT(lower.data(), i, static_cast<int32_t>(lower.size()), c);
                end = static_cast<std::size_t>(i);
            }
            std::string_view window(lower.data() + from, end - from);
            std::size_t digit = window.find_first_of("0123456789");
            if (digit == std::string_view::npos) continue;
            // The run is the first block of digits and dots in the window; trailing dots are cut
            // and exactly two dots are required. Example: "logger v1.4.2." gives "1.4.2", and
            // "1.4" is skipped.
            std::size_t run_end = window.find_first_not_of("0123456789.", digit);
            std::string_view run = window.substr(digit, run_end == std::string_view::npos ? run_end : run_end - digit);
            while (!run.empty() && run.back() == '.') run.remove_suffix(1);
            if (std::count(run.begin(), run.end(), '.') != 2) continue;
            auto v = parse_version(run);
            // The highest version over every match of both markers wins.
            if (v && (!best || *v > *best)) best = v;
        }
    }
    if (!best) return std::nullopt;
    return version_text(*best);
}

Json update_check(const Fetch& fetch) {
    std::optional<std::string> latest;
    try {
        // A fetch error, or a body that fails to parse (the non-throwing parse yields a discarded
        // value), falls through to the next source.
        if (auto text = fetch(site_url(kFeedPath))) {
            Json feed = Json::parse(*text, nullptr, false);
            if (!feed.is_discarded()) latest = parse_update_feed(feed);
        }
        if (!latest)
            if (auto text = fetch(site_url(kVersionFilePath))) {
                Json doc = Json::parse(*text, nullptr, false);
                if (doc.is_object()) latest = version_field(doc);
            }
        if (!latest)
            if (auto text = fetch(download_page_url())) latest = scrape_page_version(*text);
    } catch (...) {
        latest.reset();
    }
    Json info = Json::object();
    // True only when the published version is strictly greater than kVersion.
    info["available"] = latest ? compare_versions(*latest, kVersion) : false;
    info["current"] = kVersion;
    info["latest"] = latest ? Json(*latest) : Json(nullptr);
    info["url"] = download_page_url();
    return info;
}

Answer cmd_check_update(App&, const Args&) {
    HttpOptions opts;
    opts.user_agent = kUserAgent;
    // The lambda holds `opts` by reference; update_check returns before `opts` goes out of scope.
    return update_check([&](const std::string& url) { return http_get_text(url, opts); });
}

}  // namespace zr
