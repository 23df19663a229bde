/*
 * Reads a QsoDto from a JValue by index into kFields. An array must list all 14 values in kFields
 * order. An object may give its keys in any order: unknown keys are skipped, and all keys except
 * name and qth are required. put stores one value, choosing the integer or text member by index.
 */
#include "vx/qso_record.h"

#include <array>
#include <string_view>

namespace vx {

namespace {

constexpr std::array<std::string_view, 14> kFields = {"id",      "call",     "grid",     "band",    "mode",
                                                      "freq_hz", "time_ms",  "rst_sent", "rst_rcvd", "comment",
                                                      "my_call", "my_grid",  "name",     "qth"};

// Indexes of id, freq_hz and time_ms in kFields.
bool is_int_field(std::size_t i) { return i == 0 || i == 5 || i == 6; }

std::expected<void, std::string> put(QsoDto& q, std::size_t i, const JValue& v) {
    if (is_int_field(i)) {
        auto r = read_i64(v);
        if (!r) return std::unexpected(r.error());
        (i == 0 ? q.id : i == 5 ? q.freq_hz : q.time_ms) = *r;
        return {};
    }
    auto r = read_string(v);
    if (!r) return std::unexpected(r.error());
    // Indexed like kFields; the null entries sit at the integer indexes, which already returned
    // above.
    std::string* slots[] = {nullptr,     &q.call,      &q.grid,    &q.band,    &q.mode,
                            nullptr,     nullptr,      &q.rst_sent, &q.rst_rcvd, &q.comment,
                            &q.my_call, &q.my_grid,   &q.name,    &q.qth};
    *slots[i] = std::move(*r);
    return {};
}

}  // namespace

std::expected<QsoDto, std::string> read_qso_dto(const JValue& v) {
    QsoDto q;
    if (v.is_array()) {
        // Unlike the object form, an array must hold exactly 14 elements, name and qth included.
        if (v.arr.size() != kFields.size())
            return std::unexpected("invalid length " + std::to_string(v.arr.size()) +
                                   ", expected struct QsoDto with 14 elements");
        for (std::size_t i = 0; i < kFields.size(); ++i)
            if (auto r = put(q, i, v.arr[i]); !r) return std::unexpected(r.error());
        return q;
    }
    if (!v.is_object()) return std::unexpected("invalid type: " + describe_unexpected(v) + ", expected struct QsoDto");
    std::array<bool, 14> seen{};
    for (const auto& [key, value] : v.obj) {
        std::size_t i = 0;
        while (i < kFields.size() && kFields[i] != key) ++i;
        if (i == kFields.size()) continue;  // unknown keys are ignored
        // The message quotes the key as written in the input.
        if (seen[i]) return std::unexpected("duplicate field `" + key + "`");
        seen[i] = true;
        if (auto r = put(q, i, value); !r) return std::unexpected(r.error());
    }
    for (std::size_t i = 0; i < 12; ++i)  // name and qth may be missing
        if (!seen[i]) return std::unexpected("missing field `" + std::string(kFields[i]) + "`");
    return q;
}

}  // namespace vx
