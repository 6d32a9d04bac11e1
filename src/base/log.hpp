#pragma once
// Warnings of code that carries on after something went wrong (a worker that caught an
// exception, a reader that failed): handed to the sink the application installed (the crash
// log's file), else written to the standard error stream. Callable from any thread.
#include <functional>
#include <string_view>

namespace base {

using WarningSink = std::function<void(std::string_view message)>;

// Replaces the sink; an empty one restores the standard error stream. Install it at start-up,
// before workers run.
void set_warning_sink(WarningSink sink);

// Hands one warning to the sink. Never throws; a sink that throws loses that warning.
void log_warning(std::string_view message) noexcept;

// Inside a catch block: "{what}: {the exception's text}" as a warning ("unknown exception"
// for one that is not a std::exception); with a subject, "{what} {subject}: …". The text is
// built inside, so nothing escapes the catch block even when memory is short.
void log_current_exception(std::string_view what, std::string_view subject = {}) noexcept;

}  // namespace base
