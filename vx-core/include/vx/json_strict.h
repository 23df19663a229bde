// A JSON tree that keeps what a plain parse throws away: every member of an
// object in order (duplicates included) and whether a number was spelled as an
// integer or with a fraction/exponent. Typed readers on top of it produce the
// reasons the page sees ("invalid type: string \"x\", expected u16", ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

struct JValue {
    enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool b = false;
    std::int64_t i = 0;     // Kind::Int (negative integers)
    std::uint64_t u = 0;    // Kind::UInt (non-negative integers)
    double f = 0;           // Kind::Float
    std::string s;          // Kind::String
    std::vector<JValue> arr;
    std::vector<std::pair<std::string, JValue>> obj;

    bool is_null() const { return kind == Kind::Null; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    // First member with exactly this key, or nullptr (also for non-objects).
    const JValue* find(std::string_view key) const;

    static JValue string(std::string v) { JValue j; j.kind = Kind::String; j.s = std::move(v); return j; }
    static JValue boolean(bool v) { JValue j; j.kind = Kind::Bool; j.b = v; return j; }
    static JValue integer(std::int64_t v);
    static JValue object() { JValue j; j.kind = Kind::Object; return j; }
};

// Deepest nesting of arrays and objects that parse_strict accepts. Deeper text
// is refused before anything that deep is built, so no JValue is ever torn
// down by a recursion deeper than this.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses one JSON text. Errors are one sentence: the parser's message without
// its exception tag ("parse error at line 1, column 3: ...", "number overflow
// parsing '1e400'"), or "nested deeper than 512 levels".
std::expected<JValue, std::string> parse_strict(std::string_view text);

// What a value is, in the words of the reasons: "null", "boolean `true`",
// "integer `5`", "floating point `1.0`", "string \"abc\"", "sequence", "map".
std::string describe_unexpected(const JValue& v);

// Shortest round-trip spelling of a double in plain decimal, with ".0" added to
// whole numbers ("1.0", "1000.0", "0.1").
std::string float_text(double x);

// Typed readers: the value or the reason.
std::expected<std::string, std::string> read_string(const JValue& v);
// A string that names a file or folder: one holding a NUL character is
// refused, since the system would silently cut the path there.
std::expected<std::string, std::string> read_path(const JValue& v);
std::expected<bool, std::string> read_bool(const JValue& v);
std::expected<std::int64_t, std::string> read_i64(const JValue& v);
std::expected<std::uint64_t, std::string> read_u64(const JValue& v);
std::expected<std::uint32_t, std::string> read_u32(const JValue& v);
std::expected<std::uint16_t, std::string> read_u16(const JValue& v);
std::expected<std::uint8_t, std::string> read_u8(const JValue& v);
// Any JSON number (integer or not) as a double; "expected f64" otherwise.
std::expected<double, std::string> read_f64(const JValue& v);

}  // namespace vx
