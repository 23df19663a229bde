/*
 * Parses JSON text into a JValue tree through nlohmann's SAX interface, and reads JValues back as
 * typed values with error messages. parse_strict drives Builder, which keeps a stack of pointers
 * to the containers still open and places each new value into the innermost one. Objects keep
 * their keys as an ordered list of pairs, so repeated keys survive for later checks. The read_*
 * functions each accept only the kinds they list. For anything else they build "invalid type" or
 * "invalid value" text from describe_unexpected and float_text.
 */
#include "vx/json_strict.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace vx {

// Linear scan that returns the first pair with this key, so later values under a repeated key are
// reachable only through obj; any non-object gives nullptr.
const JValue* JValue::find(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    for (const auto& [k, v] : obj)
        if (k == key) return &v;
    return nullptr;
}

// Negative values become Int and all others UInt, so an Int built here always holds a value below
// zero and zero is stored as UInt.
JValue JValue::integer(std::int64_t v) {
    JValue j;
    if (v < 0) {
        j.kind = Kind::Int;
        j.i = v;
    } else {
        j.kind = Kind::UInt;
        j.u = static_cast<std::uint64_t>(v);
    }
    return j;
}

namespace {

// Builds a JValue tree from nlohmann's SAX events, keeping duplicate keys.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    // Filled as events arrive; after a failed parse it may hold a partial tree.
    JValue root;
    // First message set by too_deep or parse_error; stays empty when a callback stops the parse
    // without one.
    std::string error;

    bool null() override { return put(JValue{}); }
    bool boolean(bool v) override { return put(JValue::boolean(v)); }
    bool number_integer(number_integer_t v) override { return put(JValue::integer(v)); }
    bool number_unsigned(number_unsigned_t v) override {
        JValue j;
        j.kind = JValue::Kind::UInt;
        j.u = v;
        return put(std::move(j));
    }
    bool number_float(number_float_t v, const string_t&) override {
        JValue j;
        j.kind = JValue::Kind::Float;
        j.f = v;
        return put(std::move(j));
    }
    bool string(string_t& v) override { return put(JValue::string(v)); }
    // JSON text input never produces binary values; returning false stops the parse with error
    // still empty, so parse_strict reports "invalid JSON".
    bool binary(binary_t&) override { return false; }
    // The new object is placed into its parent before being pushed, so later keys and values reach
    // it through the pointer put_ptr returns.
    bool start_object(std::size_t) override {
        if (too_deep()) return false;
        stack_.push_back(put_ptr(JValue::object()));
        return true;
    }
    // Opens a slot holding null that the next value event overwrites through put_ptr; a repeated
    // key opens a second slot instead of replacing the first.
    bool key(string_t& k) override {
        stack_.back()->obj.emplace_back(k, JValue{});
        return true;
    }
    // Only the pointer is dropped; the finished object already sits inside its parent.
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (too_deep()) return false;
        JValue a;
        a.kind = JValue::Kind::Array;
        stack_.push_back(put_ptr(std::move(a)));
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // "[json.exception.parse_error.101] parse error at ..." without the tag.
        std::string_view what = ex.what();
        if (what.starts_with("[json.exception.")) {
            auto close = what.find("] ");
            if (close != std::string_view::npos) what.remove_prefix(close + 2);
        }
        error = std::string(what);
        return false;
    }

private:
    // Pointers to the open containers, innermost last. A pointer stays valid because a container's
    // parent is not written again until that container is closed and popped, so the parent's
    // vector cannot reallocate under it.
    std::vector<JValue*> stack_;
    bool started_ = false;

    // Stops the parse at the first container that would go past the limit.
    bool too_deep() {
        // With kMaxJsonDepth containers already open, the next start_object or start_array fails;
        // with a limit of 2, "[[1]]" parses and "[[[1]]]" stops at the third bracket.
        if (stack_.size() < kMaxJsonDepth) return false;
        error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return true;
    }

    // Returns where the value now lives so containers can be pushed onto stack_; with nothing open
    // the value becomes root, which also covers a scalar at top level.
    JValue* put_ptr(JValue v) {
        if (stack_.empty()) {
            root = std::move(v);
            started_ = true;
            return &root;
        }
        JValue* top = stack_.back();
        if (top->kind == JValue::Kind::Array) {
            top->arr.push_back(std::move(v));
            return &top->arr.back();
        }
        // Inside an object the value fills the slot key() just appended.
        top->obj.back().second = std::move(v);
        return &top->obj.back().second;
    }
    bool put(JValue v) {
        put_ptr(std::move(v));
        return true;
    }
};

// Reads the member that matches the kind, e.g. an Int of -5 gives "integer `-5`".
std::string integer_unexpected(const JValue& v) {
    return v.kind == JValue::Kind::Int ? "integer `" + std::to_string(v.i) + "`"
                                       : "integer `" + std::to_string(v.u) + "`";
}

// Accepts only UInt values that fit T. For read_u8, 300 gives "invalid value: integer `300`,
// expected u8", -1 gives the same form with `-1`, and the text "7" gives "invalid type: string
// \"7\", expected u8".
template <class T>
std::expected<T, std::string> read_unsigned(const JValue& v, const char* expected) {
    if (v.kind == JValue::Kind::UInt) {
        if (v.u <= std::numeric_limits<T>::max()) return static_cast<T>(v.u);
        return std::unexpected("invalid value: " + integer_unexpected(v) + ", expected " + expected);
    }
    if (v.kind == JValue::Kind::Int)
        return std::unexpected("invalid value: " + integer_unexpected(v) + ", expected " + expected);
    return std::unexpected("invalid type: " + describe_unexpected(v) + ", expected " + expected);
}

}  // namespace

std::expected<JValue, std::string> parse_strict(std::string_view text) {
    Builder b;
    // The final true asks for strict parsing, so text left after the first value also fails the
    // parse.
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json, true);
    // error is empty when a callback stopped the parse without a message of its own, such as a
    // binary value.
    if (!ok) return std::unexpected(b.error.empty() ? std::string("invalid JSON") : b.error);
    return std::move(b.root);
}

// Example: 1e3 gives "1000" from to_chars and then "1000.0", while 0.25 stays "0.25". The fixed
// form of the largest double has 309 digits, which the 400-byte buffer holds.
std::string float_text(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

std::string describe_unexpected(const JValue& v) {
    switch (v.kind) {
        case JValue::Kind::Null: return "null";
        case JValue::Kind::Bool: return v.b ? "boolean `true`" : "boolean `false`";
        case JValue::Kind::Int:
        case JValue::Kind::UInt: return integer_unexpected(v);
        case JValue::Kind::Float: return "floating point `" + float_text(v.f) + "`";
        case JValue::Kind::String: return "string \"" + v.s + "\"";
        case JValue::Kind::Array: return "sequence";
        case JValue::Kind::Object: return "map";
    }
    return "value";
}

std::expected<std::string, std::string> read_string(const JValue& v) {
    if (v.kind == JValue::Kind::String) return v.s;
    return std::unexpected("invalid type: " + describe_unexpected(v) + ", expected a string");
}

// Example: the text a, NUL, b is rejected, and the message shows the NUL as the two characters \0.
std::expected<std::string, std::string> read_path(const JValue& v) {
    auto s = read_string(v);
    if (!s || s->find('\0') == std::string::npos) return s;
    std::string shown;
    for (char c : *s) {
        if (c == '\0') shown += "\\0";
        else shown += c;
    }
    return std::unexpected("invalid value: string \"" + shown + "\", expected a path without NUL characters");
}

std::expected<bool, std::string> read_bool(const JValue& v) {
    if (v.kind == JValue::Kind::Bool) return v.b;
    return std::unexpected("invalid type: " + describe_unexpected(v) + ", expected a boolean");
}

// Non-negative numbers arrive as UInt. One above INT64_MAX, such as 9223372036854775808, is an
// "invalid value", while a float such as 1.0 is an "invalid type".
std::expected<std::int64_t, std::string> read_i64(const JValue& v) {
    if (v.kind == JValue::Kind::Int) return v.i;
    if (v.kind == JValue::Kind::UInt) {
        if (v.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(v.u);
        return std::unexpected("invalid value: " + integer_unexpected(v) + ", expected i64");
    }
    return std::unexpected("invalid type: " + describe_unexpected(v) + ", expected i64");
}

std::expected<std::uint64_t, std::string> read_u64(const JValue& v) { return read_unsigned<std::uint64_t>(v, "u64"); }
std::expected<std::uint32_t, std::string> read_u32(const JValue& v) { return read_unsigned<std::uint32_t>(v, "u32"); }
std::expected<std::uint16_t, std::string> read_u16(const JValue& v) { return read_unsigned<std::uint16_t>(v, "u16"); }
std::expected<std::uint8_t, std::string> read_u8(const JValue& v) { return read_unsigned<std::uint8_t>(v, "u8"); }

// Integers are accepted and converted, so a UInt above 2^53 may be rounded to the nearest double.
std::expected<double, std::string> read_f64(const JValue& v) {
    switch (v.kind) {
        case JValue::Kind::Float: return v.f;
        case JValue::Kind::Int: return static_cast<double>(v.i);
        case JValue::Kind::UInt: return static_cast<double>(v.u);
        default: return std::unexpected("invalid type: " + describe_unexpected(v) + ", expected f64");
    }
}

}  // namespace vx
