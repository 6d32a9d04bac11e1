// Warnings: the installed sink gets them, the standard error stream without one, and neither a
// failing sink nor an odd exception gets out of the logging calls.
#include "base/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/warnings.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace base_log_test {

namespace {

using testing::ElementsAre;

TEST(Log, TheSinkGetsWarningsAndExceptionTexts) {
    testing_support::CapturedWarnings warnings;
    const std::string_view longer = "cache full, skipped";
    base::log_warning(longer.substr(0, 10));  // a view that does not end the text
    try {
        throw std::runtime_error("disk full");
    } catch (...) {
        base::log_current_exception("writing the cache");
    }
    try {
        throw 42;
    } catch (...) {
        base::log_current_exception("reading a photo");
    }
    EXPECT_THAT(warnings.messages(), ElementsAre("cache full", "writing the cache: disk full",
                                                 "reading a photo: unknown exception"));
}

TEST(Log, AnEmptySinkRestoresTheStandardErrorStream) {
    std::vector<std::string> seen;
    base::set_warning_sink([&](std::string_view m) { seen.emplace_back(m); });
    base::set_warning_sink({});
    testing::internal::CaptureStderr();
    base::log_warning(std::string_view("no sink here, really").substr(0, 12));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: no sink here\n");
    EXPECT_TRUE(seen.empty());
}

TEST(Log, AThrowingSinkLosesOnlyThatWarning) {
    std::vector<std::string> seen;
    base::set_warning_sink([&](std::string_view m) {
        if (m == "first") throw std::runtime_error("sink broke");
        seen.emplace_back(m);
    });
    EXPECT_NO_THROW(base::log_warning("first"));
    base::log_warning("second");
    base::set_warning_sink({});
    EXPECT_THAT(seen, ElementsAre("second"));
}

}  // namespace

}  // namespace base_log_test
