#pragma once
// The process-wide interface language. Every bilingual text picks its half at its use site.
#include <atomic>
#include <cstdint>

namespace orva {

enum class Language : std::uint8_t { Fr = 0, En = 1 };

// 1 English, anything else French.
inline std::atomic<std::uint8_t> LANGUAGE{0};

inline void set_language(Language l) { LANGUAGE.store(l == Language::En ? 1 : 0, std::memory_order_relaxed); }
inline bool english() { return LANGUAGE.load(std::memory_order_relaxed) == 1; }
inline const char* tr(const char* fr, const char* en) { return english() ? en : fr; }

}  // namespace orva
