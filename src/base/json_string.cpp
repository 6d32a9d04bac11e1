/*
 * Writes text as a quoted JSON string, byte by byte, after the whole text has been made valid
 * UTF-8, so that multi-byte characters can pass through unchanged.
 */
#include "base/json_string.hpp"

#include "base/utf8.hpp"

namespace base::json {

void put_string(std::string& out, std::string_view text) {
    const std::string s = to_valid_utf8(text);
    out += '"';
    for (const char ch : s) {
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a
                // control character without the cast.
                if (static_cast<unsigned char>(ch) < 0x20) {
                    constexpr char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[(ch >> 4) & 0xF];
                    out += hex[ch & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

}  // namespace base::json
