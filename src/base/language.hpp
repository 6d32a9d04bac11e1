#pragma once
// The interface language as the library layers see it, for the texts they make for the user
// (a decoder's or a file job's error): the application copies its language here at start and
// every frame. A text keeps the language it was made in.
#include <atomic>

namespace base {

inline std::atomic<bool> g_english{false};

inline void set_english(bool english) { g_english.store(english, std::memory_order_relaxed); }
inline bool english() { return g_english.load(std::memory_order_relaxed); }
// The French or the English text, by the language now.
inline const char* tr(const char* fr, const char* en) { return english() ? en : fr; }

}  // namespace base
