/*
 * Passes warnings to one process-wide sink, or to stderr while none is set. The mutex guards only
 * the slot holding the sink; the exception logger builds its text and then goes through the same
 * path.
 */
#include "base/log.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <memory>
#include <mutex>
#include <utility>

namespace base {

namespace {

std::mutex& sink_mutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const WarningSink>& sink_slot() {
    static std::shared_ptr<const WarningSink> sink;
    return sink;
}

}  // namespace

void set_warning_sink(WarningSink sink) {
    auto next = sink ? std::make_shared<const WarningSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(sink_mutex());
    sink_slot() = std::move(next);
}

void log_warning(std::string_view message) noexcept {
    // The copy keeps the sink alive if another thread replaces it meanwhile, and calling it
    // outside the lock lets it log a warning itself without a deadlock.
    std::shared_ptr<const WarningSink> sink;
    {
        std::lock_guard lock(sink_mutex());
        sink = sink_slot();
    }
    try {
        if (sink) {
            (*sink)(message);
            return;
        }
        std::fprintf(stderr, "warning: %.*s\n", static_cast<int>(message.size()), message.data());
    } catch (...) {
    }
}

void log_current_exception(std::string_view what, std::string_view subject) noexcept {
    try {
        std::string text(what);
        if (!subject.empty()) {
            text += ' ';
            text += subject;
        }
        try {
            // Rethrows the exception being handled to learn its type; outside a catch block this
            // would end the program.
            throw;
        } catch (const std::exception& e) {
            text += ": ";
            text += e.what();
        } catch (...) {
            text += ": unknown exception";
        }
        log_warning(text);
    } catch (...) {
    }
}

}  // namespace base
