/*
 * Checks which addresses may be handed to the system's opener: a table drives the address check
 * alone, then rejected addresses go through the opening call itself, which must return false.
 */
#include "platform/open_url.hpp"

#include <gtest/gtest.h>

#include <string>

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace platform_open_url_test {

namespace {

TEST(PlatformOpenUrl, AddressCheck) {
    struct Case {
        // A std::string, not a C string, so that a case can hold a NUL: built with length 22, it
        // keeps the 20 characters up to the slash, the NUL and the x.
        std::string url;
        bool ok;
    };
    const Case cases[] = {
        {"https://ollama.com/download", true},
        {"http://127.0.0.1:11434/api/tags?x=1#y", true},
        {"HTTPS://Example.org/", true},
        {"https://example.org/caf\xC3\xA9", true},
        {"", false},
        {"https://", false},
        {"http:///etc/passwd", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/", false},
        {"-https://example.org", false},
        {" https://example.org", false},
        {"httpx://example.org", false},
        {"https:example.org", false},
        {"https://example.org/a b", false},
        {"https://example.org/\nrm -rf", false},
        {"https://example.org/\t", false},
        {"https://example.org/\x7f", false},
        {std::string("https://example.org/\0x", 22), false},
        {"https://example.org\\@evil.com", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(platform::is_openable_url(c.url), c.ok);
    }
}

TEST(PlatformOpenUrl, RejectedAddressStartsNothing) {
    EXPECT_FALSE(platform::open_url("file:///etc/passwd"));
    // The scheme is fine here, so only the trailing newline can cause the refusal.
    EXPECT_FALSE(platform::open_url("https://example.org/\n"));
}

}  // namespace

}  // namespace platform_open_url_test
