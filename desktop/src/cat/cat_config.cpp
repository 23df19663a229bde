/*
 * Turns a JSON object into a CatConfig. Each member whose key is in a fixed table of fourteen
 * names is read with the reader for its field's type, and other keys are skipped. A repeated key
 * or a value of the wrong type stops the read with that reason, and `kind` must appear. Fields
 * that are not sent keep the defaults from CatConfig's initializers.
 */
#include "cat/cat_config.h"

#include <array>
#include <string_view>

namespace zr {

namespace {

// Runs the reader and moves its value into the field only on success, so a failed read leaves the
// field as it was; the reader's error text is passed on unchanged.
template <class T, class Reader>
std::expected<void, std::string> take(T& field, const vx::JValue& v, Reader reader) {
    auto r = reader(v);
    if (!r) return std::unexpected(r.error());
    field = std::move(*r);
    return {};
}

}  // namespace

std::expected<CatConfig, std::string> read_cat_config(const vx::JValue& v) {
    if (!v.is_object())
        return std::unexpected("invalid type: " + vx::describe_unexpected(v) + ", expected struct CatConfig");

    static constexpr std::array<std::string_view, 14> kFields = {
        "kind",      "rigctld_host", "rigctld_port", "omnirig_rig", "poll_s", "flex_host",   "flex_slice",
        "flex_dax",  "flrig_host",   "flrig_port",   "serial_port", "baud",   "civ_address", "serial_ptt"};
    // Parallel to kFields by index; the braces start every entry at false.
    std::array<bool, kFields.size()> seen{};

    CatConfig c;
    for (const auto& [key, value] : v.obj) {
        std::size_t i = 0;
        while (i < kFields.size() && kFields[i] != key) ++i;
        if (i == kFields.size()) continue;  // the page sends more than the core needs
        // A key met twice is refused rather than letting the later value win.
        if (seen[i]) return std::unexpected("duplicate field `" + key + "`");
        seen[i] = true;

        std::expected<void, std::string> r;
        // Case numbers are indexes into kFields, so the table and this switch must stay in the
        // same order; for example "baud" is index 11 and read as a u32.
        switch (i) {
            case 0: r = take(c.kind, value, vx::read_string); break;
            case 1: r = take(c.rigctld_host, value, vx::read_string); break;
            case 2: r = take(c.rigctld_port, value, vx::read_u16); break;
            case 3: r = take(c.omnirig_rig, value, vx::read_u8); break;
            case 4: r = take(c.poll_s, value, vx::read_f64); break;
            case 5: r = take(c.flex_host, value, vx::read_string); break;
            case 6: r = take(c.flex_slice, value, vx::read_u8); break;
            case 7: r = take(c.flex_dax, value, vx::read_bool); break;
            case 8: r = take(c.flrig_host, value, vx::read_string); break;
            case 9: r = take(c.flrig_port, value, vx::read_u16); break;
            case 10: r = take(c.serial_port, value, vx::read_path); break;
            case 11: r = take(c.baud, value, vx::read_u32); break;
            case 12: r = take(c.civ_address, value, vx::read_string); break;
            case 13: r = take(c.serial_ptt, value, vx::read_string); break;
        }
        if (!r) return std::unexpected(r.error());
    }
    // Only `kind` is required: an empty object passes the loop but fails here.
    if (!seen[0]) return std::unexpected(std::string("missing field `kind`"));
    return c;
}

}  // namespace zr
