#pragma once
// Data files embedded into the binary at build time (fonts, icons, logo), as sorted tables.
#include <cstddef>
#include <span>
#include <string_view>

namespace orva {

struct EmbeddedFile {
    std::string_view name;
    std::string_view bytes;  // followed by a NUL byte in memory
};

namespace assets {
extern const EmbeddedFile fonts[];
extern const std::size_t fonts_count;
extern const EmbeddedFile icons[];
extern const std::size_t icons_count;
extern const EmbeddedFile images[];
extern const std::size_t images_count;
}  // namespace assets

inline std::span<const EmbeddedFile> embedded_fonts() { return {assets::fonts, assets::fonts_count}; }
inline std::span<const EmbeddedFile> embedded_icons() { return {assets::icons, assets::icons_count}; }
inline std::span<const EmbeddedFile> embedded_images() { return {assets::images, assets::images_count}; }

// Binary search of a sorted table by exact name; nullptr when absent.
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> table, std::string_view name);

}  // namespace orva
