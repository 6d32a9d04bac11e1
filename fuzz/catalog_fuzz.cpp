// The catalogue reader on arbitrary bytes: never crash, and whatever it accepts is written
// back in a form it reads again identically.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "work/catalog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto file = work::parse_catalog(text)) {
        const std::string written = work::catalog_text(*file);
        auto again = work::parse_catalog(written);
        if (!again || !(*again == *file) || work::catalog_text(*again) != written) std::abort();
        for (const auto& [key, entry] : file->entries)
            if (entry.stars > 5) std::abort();
    }
    return 0;
}
