/*
 * Converts between stored values and text. Two recursive writers, one for JSON and one for the
 * script's own string conversion, share the number formatting, so a finite number reads the same
 * in both. In the other direction, parsing first refuses text that is too deep or holds a zero
 * byte, and a companion function repeats those checks in the same order to put the reason for a
 * refusal into words.
 */
#include "json/script_values.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "json/json_document.h"
#include "text/json_escape.h"

namespace nivra {

namespace {

void appendQuoted(std::string_view text, std::string& out) {
    out += '"';
    appendJsonEscaped(text, out);
    out += '"';
}

// Integers never pass through double, which would round digits beyond 2^53. The unsigned test
// comes first because is_number_integer is also true for unsigned values, and those above the
// int64 range would come out negative.
void appendNumber(const JsonValue& value, std::string& out) {
    if (value.is_number_unsigned()) {
        out += std::to_string(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        out += std::to_string(value.get<std::int64_t>());
    } else {
        out += scriptNumberText(value.get<double>());
    }
}

}  // namespace

// Builds the text from the shortest digits and the place of the decimal point. Zero is handled
// before the sign is looked at, so -0 gives "0".
std::string scriptNumberText(double number) {
    if (std::isnan(number)) {
        return "NaN";
    }
    if (number == 0) {
        return "0";
    }
    if (std::isinf(number)) {
        return number < 0 ? "-Infinity" : "Infinity";
    }
    std::string result = number < 0 ? "-" : "";
    // Shortest round-trip digits, as "d.ddde+x".
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(number),
                                       std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(0, e)) {
        if (c != '.') {
            digits += c;
        }
    }
    // to_chars writes no terminating zero, so the exponent is copied to a string before atoi reads
    // it.
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;  // position of the decimal point after the first digit

    // With k digits and the point after the n-th: 1500 has digits "15" and n = 4, so two zeros
    // follow; 12.5 has "125" and n = 2, so the point falls inside; 0.00015 has "15" and n = -3, so
    // three zeros come after "0.". Outside those ranges an exponent is written: 1e21 has n = 22
    // and gives "1e+21", and 1.5e-7 has n = -6 and gives "1.5e-7".
    if (k <= n && n <= 21) {
        result += digits;
        result.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        result += digits.substr(0, static_cast<std::size_t>(n));
        result += '.';
        result += digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        result += "0.";
        result.append(static_cast<std::size_t>(-n), '0');
        result += digits;
    } else {
        result += digits[0];
        if (k > 1) {
            result += '.';
            result += digits.substr(1);
        }
        result += 'e';
        result += n - 1 < 0 ? '-' : '+';
        result += std::to_string(std::abs(n - 1));
    }
    return result;
}

// Appends to one shared string, so nested values need no temporary texts. It calls itself once per
// level, which is why parseJson limits the depth.
void appendCompactJson(const JsonValue& value, std::string& out) {
    switch (value.type()) {
        case JsonValue::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            break;
        case JsonValue::value_t::number_integer:
        case JsonValue::value_t::number_unsigned:
            appendNumber(value, out);
            break;
        case JsonValue::value_t::number_float:
            // JSON has no spelling for NaN or infinity.
            if (std::isfinite(value.get<double>())) {
                appendNumber(value, out);
            } else {
                out += "null";
            }
            break;
        case JsonValue::value_t::string:
            appendQuoted(value.get_ref<const std::string&>(), out);
            break;
        case JsonValue::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) {
                    out += ',';
                }
                first = false;
                appendCompactJson(element, out);
            }
            out += ']';
            break;
        }
        case JsonValue::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) {
                    out += ',';
                }
                first = false;
                appendQuoted(key, out);
                out += ':';
                appendCompactJson(member, out);
            }
            out += '}';
            break;
        }
        // An empty slot still writes something, so the elements after it keep their indexes when
        // the text is parsed again.
        default:  // null, an empty slot, binary
            out += "null";
    }
}

std::string compactJson(const JsonValue& value) {
    std::string out;
    appendCompactJson(value, out);
    return out;
}

// Strings lose their quotes and nested arrays run together: [1,null,[2,"a"]] gives "1,,2,a". Null
// and empty slots add no text but keep their comma. Unlike the JSON writer, a non-finite number
// comes out as its name, such as "Infinity".
std::string scriptText(const JsonValue& value) {
    switch (value.type()) {
        case JsonValue::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case JsonValue::value_t::number_integer:
        case JsonValue::value_t::number_unsigned:
        case JsonValue::value_t::number_float: {
            std::string out;
            appendNumber(value, out);
            return out;
        }
        case JsonValue::value_t::string:
            return value.get<std::string>();
        case JsonValue::value_t::object:
            return "[object Object]";
        case JsonValue::value_t::array: {
            std::string out;
            bool first = true;
            for (const auto& element : value) {
                if (!first) {
                    out += ',';
                }
                first = false;
                out += scriptText(element);
            }
            return out;
        }
        default:
            return "";
    }
}

// Counts UTF-16 units without decoding. Continuation bytes (10xxxxxx) add nothing, and a lead byte
// from 0xF0 starts a character above U+FFFF, which takes two units. One ASCII letter and one
// four-byte character make 3.
std::size_t scriptLength(std::string_view utf8) {
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

// Scans without parsing, so it uses no stack however deep the text is. Exactly maxDepth levels
// pass: "[[1]]" is accepted for 2 and refused for 1.
bool nestsDeeperThan(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets behind it stay uncounted.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// Gives an empty optional for refused text, but a null value for the text "null", so callers can
// tell the two apart.
std::optional<JsonValue> parseJson(std::string_view utf8) {
    // The parser keeps its own stack, but copying and writing a value recurse: deep
    // nesting is refused before it gets that far.
    if (nestsDeeperThan(utf8, kMaxJsonDepth)) {
        return std::nullopt;
    }
    // The parser takes a zero byte for the end of the input; in JSON it is never valid.
    if (utf8.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // The first false turns exceptions off, so bad text comes back as a discarded value; the
    // second makes comments in the text an error.
    JsonValue value = JsonValue::parse(utf8.begin(), utf8.end(), nullptr, false, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

// Returns "" when the text parses to something other than null. Parses again with exceptions on,
// because only the exception carries the position of the error.
std::string whyNotJson(std::string_view utf8) {
    if (utf8.empty()) {
        return "empty text";
    }
    if (nestsDeeperThan(utf8, kMaxJsonDepth)) {
        return "nested deeper than " + std::to_string(kMaxJsonDepth);
    }
    if (const std::size_t zero = utf8.find('\0'); zero != std::string_view::npos) {
        return "zero byte at byte " + std::to_string(zero);
    }
    try {
        const JsonValue parsed = JsonValue::parse(utf8.begin(), utf8.end());
        // Null is valid JSON, yet it gets a reason here because JsonDocument's parse reports false
        // for it too.
        if (parsed.is_null()) {
            return "it is null";
        }
    } catch (const JsonValue::parse_error& error) {
        // what() quotes the text around the fault: only the position is kept.
        return "syntax error at byte " + std::to_string(error.byte) + " of " +
               std::to_string(utf8.size());
    } catch (const JsonValue::exception&) {
        return "a value out of range";
    }
    return "";
}

}  // namespace nivra
