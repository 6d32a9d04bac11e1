#pragma once
// The process-wide interface language. Every bilingual text picks its half at its use site.
#include <atomic>
#include <cstdint>
#include <string>

namespace orva {

enum class Language : std::uint8_t { Fr = 0, En = 1 };

// 1 English, anything else French.
inline std::atomic<std::uint8_t> LANGUAGE{0};

inline void set_language(Language l) { LANGUAGE.store(l == Language::En ? 1 : 0, std::memory_order_relaxed); }
inline bool english() { return LANGUAGE.load(std::memory_order_relaxed) == 1; }
inline const char* tr(const char* fr, const char* en) { return english() ? en : fr; }

// Fixed-point text with exactly `decimals` digits after the separator, rounded to nearest from
// the stored value (ties to even), a true minus sign (U+2212), no grouping, and a decimal comma
// in French. Non-finite values read "NaN", "inf" and "−inf". More than 65535 decimals is a
// programming error: std::invalid_argument.
std::string format_decimals(double value, unsigned decimals);
// The absolute value through format_decimals behind "−" for values below zero, else "+"
// (zero, negative zero and NaN take "+").
std::string format_signed(double value, unsigned decimals);
// A percentage: "{} %" with a no-break space (U+00A0) in French, "{}%" in English.
std::string format_percent(long percent);

}  // namespace orva
