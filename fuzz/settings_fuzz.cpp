// The settings readers (JSON and the legacy text form) on arbitrary bytes: never crash, and
// whatever the JSON reader accepts is written back in a form it reads again identically.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/core/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)app::parse_legacy_settings(text);
    if (auto s = app::parse_settings_json(text)) {
        auto again = app::parse_settings_json(app::serialize_settings(*s));
        if (!again || app::serialize_settings(*again) != app::serialize_settings(*s)) std::abort();
    }
    return 0;
}
