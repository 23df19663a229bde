/*
 * Reads a QsoDto from a JValue and writes one out as JSON, with both directions driven by
 * kFieldTable. Each row of the table names a field, gives its type and holds a member pointer into
 * QsoDto. The row order sets the position in the array form and the key order of the output, and
 * the first kRequired rows are the required ones. read_field writes through the member pointer
 * that matches the row's type.
 */
#include "vx/qso_dto.h"

#include <array>

#include "vx/text.h"

namespace vx {

namespace {

enum class Ty { Int, Text };

struct Field {
    const char* name;
    Ty ty;
    // Set only for Int rows, where s is null; Text rows are the reverse.
    std::int64_t QsoDto::* i;
    std::string QsoDto::* s;
};

constexpr std::size_t kFields = 14;
// The two optional fields are the last two rows, so "required" simply means an index below this
// count.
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
        // Keys may come in any order and are matched against the table by a linear search.
        for (const auto& [key, value] : v.obj) {
            std::size_t k = 0;
            while (k < kFields && key != kFieldTable[k].name) ++k;
            if (k == kFields) continue;  // unknown keys are skipped unread
            // Repeated keys can be caught here because the parser keeps every occurrence.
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
        // Elements are read before the length is checked, so a wrong element type is reported
        // ahead of a wrong length. Arrays of 12 to 14 elements are accepted, and a missing name or
        // qth keeps its default. A 15-element array reads 14 elements and then fails as too long.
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

nlohmann::ordered_json qso_dto_json(const QsoDto& q) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // All 14 fields are written, including empty name and qth.
    for (const auto& f : kFieldTable) {
        if (f.ty == Ty::Int) j[f.name] = q.*f.i;
        else j[f.name] = utf8_lossy(q.*f.s);
    }
    return j;
}

}  // namespace vx
