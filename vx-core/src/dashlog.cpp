/*
 * Turns a SQLite logbook of unknown layout into ADIF text by guessing which table holds the
 * contacts and which column holds each field. dashlog_to_adif lists the tables, keeps one with a
 * call-like column, matches every field against the candidate lists below through pick_column, and
 * reads each row as text. The date and time come from separate columns when an eight-digit date is
 * there, otherwise from a combined timestamp through split_timestamp. freq_mhz scales the
 * frequency to MHz. parse_decimal checks number syntax for both frequencies and epoch timestamps.
 */
#include "vx/dashlog.h"

#include <array>
#include <charconv>
#include <cmath>
#include <sqlite3.h>
#include <vector>

#include "vx/adif.h"
#include "vx/qso_store.h"
#include "vx/text.h"

namespace vx {

namespace {

// Each list runs in order of preference: pick_column returns the first candidate the table has,
// not the table's first matching column.
constexpr const char* kCallNames[] = {"call", "callsign", "dx_call", "dxcall", "their_call", "worked_call"};
constexpr const char* kBandNames[] = {"band"};
constexpr const char* kFreqNames[] = {"freq", "frequency", "freq_mhz", "freq_hz", "dial_freq"};
constexpr const char* kModeNames[] = {"mode"};
constexpr const char* kDateNames[] = {"qso_date", "date"};
constexpr const char* kTimeNames[] = {"time_on", "time"};
constexpr const char* kStampNames[] = {"datetime",   "datetime_utc", "qso_datetime", "timestamp",
                                       "utc",        "ts",           "logged_at",    "time_utc",
                                       "created_at", "qso_time",     "started_at"};
constexpr const char* kGridNames[] = {"grid", "gridsquare", "locator", "dx_grid"};

// Seconds of 9999-12-31 23:59:59 UTC: the last instant an eight-digit date can name.
constexpr double kMaxSeconds = adif::kEndShownMs / 1000 - 1;


// An identifier between double quotes, inner quotes doubled.
std::string quote_ident(std::string_view name) {
    // Doubling each inner quote keeps a name that contains quotes a single identifier when it is
    // spliced into the SELECT.
    std::string out = "\"";
    for (char c : name) {
        out.push_back(c);
        if (c == '"') out.push_back('"');
    }
    out.push_back('"');
    return out;
}

template <std::size_t N>
std::optional<std::string> pick_column(const std::vector<std::string>& cols, const char* const (&candidates)[N]) {
    // Because the candidates form the outer loop, "call" wins over "callsign" whatever the table's
    // column order. The match ignores ASCII case and returns the column's own spelling.
    for (const char* cand : candidates)
        for (const auto& c : cols)
            if (ascii_iequal(c, cand)) return c;
    return std::nullopt;
}

std::string digits_of(std::string_view s) {
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9') d.push_back(c);
    return d;
}

std::string freq_mhz(std::string_view text) {
    auto x = parse_decimal(trim_ws(text));
    if (!x) return {};
    double v = *x;
    // The size picks the unit: above 1,000,000 the value is read as Hz, above 1000 as kHz,
    // otherwise as MHz. So "14074000" and "14074" both give "14.074000". Text that is not a number
    // gives an empty field.
    if (v > 1000000) v /= 1000000;
    else if (v > 1000) v /= 1000;
    return adif::mhz_text(v);
}

struct Closer {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, Closer>;

std::expected<StmtPtr, std::string> prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
        return std::unexpected(std::string(sqlite3_errmsg(db)));
    return StmtPtr(st);
}

// Column `c` as text; NULL and bytes that are not UTF-8 count as empty.
std::string text_at(sqlite3_stmt* st, int c) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    if (!p) return {};
    std::string_view v(p, static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
    return valid_utf8(v) ? std::string(v) : std::string();
}

}  // namespace

std::optional<double> parse_decimal(std::string_view s) {
    std::size_t i = 0;
    bool plus = false;
    // The "+" is only noted here and is cut off before from_chars, which takes a leading "-" but
    // not a "+".
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) plus = s[i] == '+', ++i;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
    }
    // A lone sign or "." has no digits and is refused. Words such as "inf" or "nan" never pass
    // this grammar check.
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    std::string_view body = plus ? s.substr(1) : s;
    double x = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), x, std::chars_format::general);
    // A value too large for a double comes back out of range and is refused, so callers only ever
    // see finite numbers.
    if (r.ec != std::errc() || r.ptr != body.data() + body.size() || !std::isfinite(x)) return std::nullopt;
    return x;
}

std::optional<std::pair<std::string, std::string>> split_timestamp(std::string_view text) {
    auto t = trim_ws(text);
    if (t.empty()) return std::nullopt;
    // A plain number above 10^9 is taken as Unix time. Above 10^11 it is read as milliseconds, so
    // 1700000000000 becomes 1700000000 s; otherwise it is read as seconds, and the cast drops any
    // fraction.
    if (auto x = parse_decimal(t); x && *x > 1000000000) {
        double secs = *x > 100000000000 ? *x / 1000 : *x;
        // Beyond an eight-digit year there is no ADIF date to give.
        if (secs > kMaxSeconds) return std::nullopt;
        return adif::date_time_secs(static_cast<std::int64_t>(secs));
    }
    // Otherwise only the digits count. "YYYY-MM-DD HH:MM" yields twelve digits, read as date
    // YYYYMMDD and time HHMM00. Fewer than twelve digits give midnight, and fewer than eight give
    // nothing.
    std::string d = digits_of(t);
    if (d.size() < 8) return std::nullopt;
    std::string time = d.size() >= 14 ? d.substr(8, 6) : d.size() >= 12 ? d.substr(8, 4) + "00" : "000000";
    return std::make_pair(d.substr(0, 8), time);
}

std::expected<std::string, std::string> dashlog_to_adif(std::string_view path) {
    auto opened = open_read_only(path);
    if (!opened) return std::unexpected(opened.error());
    Db db = std::move(*opened);
    int rc;

    std::vector<std::string> tables;
    {
        // Internal sqlite_ tables are left out, so only the file's own tables can be chosen.
        auto st = prepare(db.get(), "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
        if (!st) return std::unexpected(st.error());
        while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) tables.push_back(text_at(st->get(), 0));
        if (rc != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errmsg(db.get())));
    }

    // The table name is bound, never spliced, so an odd name read from the
    // operator's file cannot change the statement.
    std::optional<std::size_t> chosen;
    std::vector<std::string> chosen_cols;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        auto st = prepare(db.get(), "SELECT name FROM pragma_table_info(?1)");
        if (!st) return std::unexpected(st.error());
        sqlite3_bind_text(st->get(), 1, tables[t].data(), static_cast<int>(tables[t].size()), SQLITE_TRANSIENT);
        std::vector<std::string> cols;
        while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) cols.push_back(text_at(st->get(), 0));
        if (rc != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errmsg(db.get())));
        if (!pick_column(cols, kCallNames)) continue;
        // A later table replaces the choice only when its name contains "qso" and the current
        // choice's does not. Otherwise the first table with a call column stays.
        bool better = !chosen || (ascii_lower(tables[*chosen]).find("qso") == std::string::npos &&
                                  ascii_lower(tables[t]).find("qso") != std::string::npos);
        if (better) {
            chosen = t;
            chosen_cols = std::move(cols);
        }
    }
    if (!chosen) {
        std::string names;
        for (std::size_t t = 0; t < tables.size(); ++t) names += (t ? ", " : "") + tables[t];
        return std::unexpected("no QSO table found (tables: " + names + ")");
    }

    // This order fixes the indexes the row loop uses: 0 call, 1 band, 2 freq, 3 mode, 4 date, 5
    // time, 6 timestamp, 7 grid.
    const std::array<std::optional<std::string>, 8> picked = {
        pick_column(chosen_cols, kCallNames), pick_column(chosen_cols, kBandNames),
        pick_column(chosen_cols, kFreqNames), pick_column(chosen_cols, kModeNames),
        pick_column(chosen_cols, kDateNames), pick_column(chosen_cols, kTimeNames),
        pick_column(chosen_cols, kStampNames), pick_column(chosen_cols, kGridNames)};
    std::string sql = "SELECT ";
    for (std::size_t k = 0; k < picked.size(); ++k) {
        if (k) sql += ", ";
        // CAST AS TEXT lets numeric columns be read as their text. A field with no column is
        // selected as NULL so every index keeps its place, and text_at turns that NULL into an
        // empty string.
        sql += picked[k] ? "CAST(" + quote_ident(*picked[k]) + " AS TEXT)" : std::string("NULL");
    }
    sql += " FROM " + quote_ident(tables[*chosen]);
    auto st = prepare(db.get(), sql);
    if (!st) return std::unexpected(st.error());

    const bool has_date = picked[4].has_value();
    std::string out = adif::header("Morvane Dashboard log", {}, "<eoh>\n");
    while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) {
        std::array<std::string, 8> v;
        for (int c = 0; c < 8; ++c) v[c] = text_at(st->get(), c);
        auto call = trim_ws(v[0]);
        if (call.empty()) continue;
        std::optional<std::pair<std::string, std::string>> when;
        std::string date_digits = digits_of(v[4]);
        // The date and time columns are used only when the date has eight digits. The time digits
        // are taken as they stand when there are at least four, otherwise midnight.
        if (has_date && date_digits.size() >= 8) {
            std::string time_digits = digits_of(v[5]);
            when.emplace(date_digits.substr(0, 8), time_digits.size() >= 4 ? time_digits : "000000");
        } else {
            // Otherwise the timestamp column is tried first, then the date column itself, since it
            // may hold an epoch number or a full date-time.
            when = split_timestamp(v[6]);
            if (!when) when = split_timestamp(v[4]);
        }
        const std::string freq = freq_mhz(v[2]);
        // Lengths in characters, no separators, a record a line.
        adif::record(out, {adif::Unit::Chars, "", "<eor>\n"},
                     {{"call", call},
                      {"band", trim_ws(v[1])},
                      {"freq", freq},
                      {"mode", trim_ws(v[3])},
                      {"gridsquare", trim_ws(v[7])},
                      {"qso_date", when ? std::string_view(when->first) : std::string_view()},
                      {"time_on", when ? std::string_view(when->second) : std::string_view()}});
    }
    // A read that breaks off answers its error, never a part of the log.
    if (rc != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errmsg(db.get())));
    return out;
}

}  // namespace vx
