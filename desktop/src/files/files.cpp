/*
 * Checks and carries out the page's requests to write export files, show the data folder and open
 * links in the desktop's programs. The export commands read their arguments, require a bare file
 * name, resolve the folder under the application data folder and replace or append the file,
 * answering its path as UTF-8 text. A link must match a fixed list of https hosts and paths or a
 * mailto address before it reaches the launcher, a replaceable function kept under a mutex. Binary
 * exports arrive as Base64, which decode_base64 accepts only in canonical, padded form.
 */
#include "files/files.h"

#include <array>
#include <cctype>
#include <mutex>
#include <unicode/unistr.h>

#include "net/site.h"
#include "sys/child_run.h"
#include "sys/folders.h"
#include "vx/errors.h"
#include "vx/files.h"
#include "vx/text.h"

namespace zr {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- launching

std::mutex g_launcher_mutex;
// The default launcher starts argv detached and keeps nothing of the started child; only the error
// text of start_detached is passed on.
Launcher g_launcher = [](const std::vector<std::string>& argv, Threads& reapers) -> std::expected<void, std::string> {
    if (auto pid = start_detached(argv, reapers); !pid) return std::unexpected(pid.error());
    return {};
};

// ---------------------------------------------------------------- text

// C0 controls, DEL and the C1 controls (UTF-8 C2 80..C2 9F).
bool has_control(std::string_view s) {
    // Scans bytes, not characters: a 0xC2 followed by 0x80..0x9F is the UTF-8 form of a C1
    // control, so "\xC2\x85" is refused while "\xC2\xA0" passes. A 0xC2 that is the last byte is
    // not flagged.
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < s.size()) {
            auto n = static_cast<unsigned char>(s[i + 1]);
            if (n >= 0x80 && n <= 0x9F) return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- files

// The folder an export goes to: `dir` when given (a relative one counts from
// the application data folder, never from the working folder), else the
// default sub-folder of the application data folder. Created when missing.
std::expected<fs::path, std::string> export_folder(const std::optional<std::string>& dir, const char* fallback) {
    // A missing, empty or whitespace-only dir falls back to `fallback`, so "  " gives the default
    // exports folder.
    std::string_view trimmed = dir ? vx::trim_ws(*dir) : std::string_view();
    auto folder = under_data_dir(trimmed.empty() ? std::string_view(fallback) : trimmed);
    if (!folder) return folder;
    if (auto ok = create_folder(*folder); !ok) return std::unexpected(ok.error());
    return folder;
}

// ---------------------------------------------------------------- links

bool has_control_or_blank(std::string_view s) { return has_control(s) || s.find(' ') != std::string_view::npos; }

// "." or ".." also when written with %2e.
bool dot_segment(std::string_view seg) {
    // Only %2e and %2E are decoded, so "%2e%2E" becomes ".." and is caught; every other escape
    // stays as written and never forms a dot segment.
    std::string plain;
    for (std::size_t i = 0; i < seg.size(); ++i) {
        if (seg.substr(i, 3) == "%2e" || seg.substr(i, 3) == "%2E") {
            plain.push_back('.');
            i += 2;
        } else {
            plain.push_back(seg[i]);
        }
    }
    return plain == "." || plain == "..";
}

// One allowed destination: the exact authority text and the rule for the path below it.
struct WebEntry {
    std::string host;
    std::string path;  // empty: any path; ending in "/": a prefix; else that segment or below
};

const std::vector<WebEntry>& web_entries() {
    static const std::vector<WebEntry> entries = {
        {"www." + std::string(kSiteDomain), ""},
        {std::string(kSiteDomain), ""},
        {std::string(kQrzHost), "/db/"},
        {std::string(kDonationHost), std::string(kDonationPath)},
        {"www." + std::string(kDonationHost), std::string(kDonationPath)},
    };
    return entries;
}

// The authority runs to the first "/", "?" or "#"; the path is the rest up to "?" or "#". For
// "h/db/a?q=1" that gives authority "h" and path "/db/a". Every segment is checked for dot
// segments before any host is compared, so a host allowed with any path still refuses "/x/../y".
bool web_link_allowed(std::string_view rest) {
    // rest: everything after "https://"
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    std::string_view path = tail.substr(0, tail.find_first_of("?#"));
    // pos always sits on a "/" and seg is the text up to the next one: "/a/b" yields "a", then
    // "b". A tail starting with "?" or "#" gives an empty path and no segments.
    for (std::size_t pos = 0; pos < path.size();) {
        std::size_t next = path.find('/', pos + 1);
        std::string_view seg = path.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
        if (dot_segment(seg)) return false;
        pos = next == std::string_view::npos ? path.size() : next;
    }
    for (const auto& e : web_entries()) {
        if (authority != e.host) continue;  // exact: no user part, no port, no other case
        if (e.path.empty()) return true;
        // A rule ending in "/" is a plain prefix: "/db/" admits "/db/x" but not "/db". Otherwise
        // "/p" admits "/p" and "/p/x" but not "/px".
        if (e.path.back() == '/') {
            if (path.starts_with(e.path)) return true;
        } else if (path == e.path || path.starts_with(e.path + "/")) {
            return true;
        }
    }
    return false;
}

bool mail_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '+' || c == '-';
}

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The local part must be non-empty and made of mail_char only; the domain must equal kMailDomain
// exactly. A query may hold at most one subject and one body.
bool mail_link_allowed(std::string_view rest) {
    // rest: everything after "mailto:"
    std::size_t q = rest.find('?');
    std::string_view addr = rest.substr(0, q);
    std::size_t at = addr.find('@');
    if (at == 0 || at == std::string_view::npos) return false;
    for (char c : addr.substr(0, at))
        if (!mail_char(c)) return false;
    if (addr.substr(at + 1) != kMailDomain) return false;
    if (q == std::string_view::npos) return true;
    std::string_view query = rest.substr(q + 1);
    bool seen_subject = false, seen_body = false;
    while (true) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        std::size_t eq = pair.find('=');
        // A pair without "=" is refused, and so is the empty pair left by a bare "?" or a trailing
        // "&".
        if (eq == std::string_view::npos) return false;
        std::string_view name = pair.substr(0, eq), value = pair.substr(eq + 1);
        // The flag is picked before the name is checked; the next line refuses any other name, so
        // a repeated "subject" or "body" fails on its second use.
        bool& seen = name == "subject" ? seen_subject : seen_body;
        if ((name != "subject" && name != "body") || seen) return false;
        seen = true;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '#' || value[i] == '?' || value[i] == '=') return false;
            // A "%" must be followed by two hex digits inside the value, so "a%2" and "%zz" are
            // refused.
            if (value[i] == '%' && (i + 2 >= value.size() || !hex(value[i + 1]) || !hex(value[i + 2]))) return false;
        }
        if (amp == std::string_view::npos) return true;
        query.remove_prefix(amp + 1);
    }
}

}  // namespace

// The launcher is copied under the lock and called after release, so a slow start never holds the
// mutex and set_launcher may swap it meanwhile.
std::expected<void, std::string> open_with_desktop(App& app, const std::string& target) {
    Launcher l;
    {
        std::lock_guard lk(g_launcher_mutex);
        l = g_launcher;
    }
    return l({"xdg-open", target}, app.threads());
}

std::string path_text(const fs::path& p) {
    std::string out;
    // ICU reads the native bytes as UTF-8 and writes U+FFFD for ill-formed sequences.
    icu::UnicodeString::fromUTF8(p.native()).toUTF8String(out);
    return out;
}

Launcher set_launcher(Launcher launcher) {
    std::lock_guard lk(g_launcher_mutex);
    // After the swap the parameter holds the old launcher, which is what the caller gets back.
    std::swap(g_launcher, launcher);
    return launcher;
}

bool valid_file_name(std::string_view name) {
    // A leading "." also excludes "." and "..".
    if (name.empty() || name.front() == '.') return false;
    if (name.find_first_of("/\\:") != std::string_view::npos) return false;
    return !has_control(name);
}

bool link_allowed(std::string_view url) {
    if (has_control_or_blank(url) || url.find('\\') != std::string_view::npos) return false;
    if (url.starts_with("https://")) return web_link_allowed(url.substr(8));
    if (url.starts_with("mailto:")) return mail_link_allowed(url.substr(7));
    return false;
}

std::expected<std::string, std::string> decode_base64(std::string_view in) {
    static constexpr unsigned char kBad = 0xFF;
    // Each alphabet byte maps to its value 0..63, every other byte to kBad.
    static const auto table = [] {
        std::array<unsigned char, 256> t;
        t.fill(kBad);
        const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (unsigned char i = 0; i < 64; ++i) t[static_cast<unsigned char>(abc[i])] = i;
        return t;
    }();
    auto byte_at = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
    auto invalid_symbol = [](std::size_t offset, unsigned char b) {
        return std::unexpected("Invalid symbol " + std::to_string(b) + ", offset " + std::to_string(offset) + ".");
    };

    // With len 8 the body is 4 and the last group is bytes 4..7; len 6 gives body 4 and a
    // two-symbol last group; len 4 gives body 0; empty input decodes to an empty string.
    const std::size_t len = in.size();
    const std::size_t rem = len % 4;
    // A stray last character (often a line end) is named as such rather than
    // reported as a length problem.
    if (rem == 1 && byte_at(len - 1) != '=' && table[byte_at(len - 1)] == kBad)
        return invalid_symbol(len - 1, byte_at(len - 1));
    // Every complete group but the last, which may carry padding.
    std::size_t body = len - rem;
    if (rem == 0) body = body >= 4 ? body - 4 : 0;

    std::string out;
    out.reserve(len / 4 * 3 + 3);
    for (std::size_t i = 0; i < body; i += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            unsigned char m = table[byte_at(i + k)];
            if (m == kBad) return invalid_symbol(i + k, byte_at(i + k));
            v = v << 6 | m;
        }
        out.push_back(static_cast<char>(v >> 16));
        out.push_back(static_cast<char>(v >> 8));
        out.push_back(static_cast<char>(v));
    }

    // The last group: 2 to 4 symbols, then padding to four characters.
    unsigned char morsels[4] = {0, 0, 0, 0};
    std::size_t count = 0, padding = 0, first_pad = 0;
    unsigned char last_symbol = 0;
    // "=" is refused in the first two places of the last group, and a symbol after padding is
    // reported at the first "=".
    for (std::size_t j = 0; body + j < len; ++j) {
        unsigned char b = byte_at(body + j);
        if (b == '=') {
            if (j < 2) return invalid_symbol(body + j, b);
            if (padding == 0) first_pad = j;
            ++padding;
            continue;
        }
        if (padding > 0) return invalid_symbol(body + first_pad, '=');
        last_symbol = b;
        unsigned char m = table[b];
        if (m == kBad) return invalid_symbol(body + j, b);
        morsels[count++] = m;
    }
    // Fewer than two symbols cannot hold a byte: "QUJDR" has length 5, body 4 and count 1, giving
    // "Invalid input length: 5".
    if (len > 0 && count < 2) return std::unexpected("Invalid input length: " + std::to_string(body + count));
    // Symbols plus padding must fill four places, so unpadded "QQ" is "Invalid padding" while
    // "QQ==" is accepted.
    if ((padding + count) % 4 != 0) return std::unexpected(std::string("Invalid padding"));
    // Two symbols give one byte, three give two, four give three. The morsels fill the top 24 bits
    // of v and bits below the decoded bytes must be zero: "QQ==" gives 0x41000000 and the byte
    // 'A', while "QR==" leaves 0x00100000 set and is refused.
    const std::size_t bytes = count * 6 / 8;
    std::uint32_t v = std::uint32_t(morsels[0]) << 26 | std::uint32_t(morsels[1]) << 20 |
                      std::uint32_t(morsels[2]) << 14 | std::uint32_t(morsels[3]) << 8;
    if (v & (~std::uint32_t(0) >> (bytes * 8)))
        return std::unexpected("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                               std::to_string(body + count - 1) + ".");
    // Bytes are taken from the top of v: v >> 24, then v >> 16, then v >> 8.
    for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<char>(v >> (24 - 8 * k)));
    return out;
}

// ---------------------------------------------------------------- commands

std::expected<std::string, std::string> write_export_file(std::string_view name, std::string_view content,
                                                     const ExportPlace& place) {
    if (!valid_file_name(name)) return std::unexpected(std::string("invalid file name"));
    auto folder = export_folder(place.dir, place.fallback);
    if (!folder) return std::unexpected(folder.error());
    fs::path file = *folder / name;
    // The content is written as given; the answer is path_text of the joined path, so bytes of a
    // folder name that are not UTF-8 show as U+FFFD.
    auto ok = place.append ? vx::append_whole(file, content) : vx::replace_file(file, content);
    if (!ok) return std::unexpected(ok.error());
    return path_text(file);
}

Answer cmd_write_text_file(App&, const Args& args) {
    auto name = args.text("name");
    if (!name) return std::unexpected(name.error());
    auto content = args.text("content");
    if (!content) return std::unexpected(content.error());
    auto dir = args.opt_path("dir");
    if (!dir) return std::unexpected(dir.error());
    auto append = args.opt_bool("append");
    if (!append) return std::unexpected(append.error());
    // The fallback keeps ExportPlace's default folder; append is optional and false when absent.
    auto path = write_export_file(*name, *content, {.dir = *dir, .append = append->value_or(false)});
    if (!path) return std::unexpected(path.error());
    return Json(*path);
}

Answer cmd_write_binary_file(App&, const Args& args) {
    auto name = args.text("name");
    if (!name) return std::unexpected(name.error());
    auto base64 = args.text("base64");
    if (!base64) return std::unexpected(base64.error());
    auto dir = args.opt_path("dir");
    if (!dir) return std::unexpected(dir.error());

    if (!valid_file_name(*name)) return std::unexpected(std::string("invalid file name"));
    // Only the whitespace around the Base64 is trimmed; whitespace inside it is an invalid symbol.
    // Binary exports always replace the file and default to the "certificates" folder.
    auto bytes = decode_base64(vx::trim_ws(*base64));
    if (!bytes) return std::unexpected(bytes.error());
    auto path = write_export_file(*name, *bytes, {.dir = *dir, .fallback = "certificates"});
    if (!path) return std::unexpected(path.error());
    return Json(*path);
}

// Answers the data folder's path as text; no program is started here.
Answer cmd_open_data_dir(App&, const Args&) {
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    return Json(path_text(*dir));
}

Answer cmd_open_link(App& app, const Args& args) {
    auto url = args.text("url");
    if (!url) return std::unexpected(url.error());
    // Every address from the page passes link_allowed before it reaches the launcher.
    if (!link_allowed(*url)) return std::unexpected(std::string("That link is not allowed."));
    if (auto ok = open_with_desktop(app, *url); !ok) return std::unexpected(ok.error());
    return Json(nullptr);
}

Answer cmd_open_download_page(App& app, const Args&) {
    // The address comes from download_page_url, not from the page's arguments.
    if (auto ok = open_with_desktop(app, download_page_url()); !ok) return std::unexpected(ok.error());
    return Json(nullptr);
}

// Characters without a case difference are copied as they are: "mp3" gives "*.[mM][pP]3".
std::string any_case_pattern(std::string_view ext) {
    if (ext == "*") return "*";
    if (ext.empty() || ext.find_first_of("*?[]/\\ ") != std::string_view::npos) return {};
    std::string out = "*.";
    for (char c : ext) {
        char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (lower == upper) {
            out += c;
        } else {
            out += '[';
            out += lower;
            out += upper;
            out += ']';
        }
    }
    return out;
}

}  // namespace zr
