/*
 * Turns numbers into text for the chosen interface language. std::to_chars writes plain ASCII
 * whatever the C locale, and localise then swaps in the minus sign and decimal comma;
 * format_signed reaches it through format_decimals.
 */
#include "i18n.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace orva {

namespace {

constexpr const char* kMinus = "\u2212";
constexpr unsigned kMaxDecimals = 65535;

// Replaces ASCII "-" by the minus sign and, in French, "." by ",".
std::string localise(std::string_view plain) {
    // Read once, so a language change midway cannot mix separators.
    const bool french = !english();
    std::string out;
    out.reserve(plain.size() + 2);
    for (char ch : plain) {
        if (ch == '-')
            out += kMinus;
        else if (ch == '.' && french)
            out += ',';
        else
            out += ch;
    }
    return out;
}

}  // namespace

std::string format_decimals(double value, unsigned decimals) {
    if (decimals > kMaxDecimals) throw std::invalid_argument("format_decimals: more than 65535 decimals");
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return localise(value < 0 ? "-inf" : "inf");
    // The largest finite double has 309 integer digits; sign and point add two.
    std::string buf(320 + decimals, '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed,
                           static_cast<int>(decimals));
    if (r.ec != std::errc()) throw std::logic_error("format_decimals: buffer too small");
    return localise(std::string_view(buf.data(), static_cast<std::size_t>(r.ptr - buf.data())));
}

// The sign comes from the value, not the rounded digits: -0.001 with two decimals gives "−0.00".
// Taking fabs first keeps a second minus out.
std::string format_signed(double value, unsigned decimals) {
    std::string digits = format_decimals(std::fabs(value), decimals);
    return (value < 0 ? kMinus : "+") + digits;
}

std::string format_percent(long percent) {
    // A 64-bit long needs at most 20 characters, sign included.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, percent);
    std::string text = localise(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    return text + (english() ? "%" : "\u00A0%");
}

}  // namespace orva
