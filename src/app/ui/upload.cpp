#include "app/ui/upload.hpp"

#include <cstdint>
#include <limits>
#include <utility>

namespace app {

bool valid_image(const decoder::PixelImage& image) {
    constexpr std::uint64_t kMaxSide = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) return false;
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    if (pixels > std::numeric_limits<std::size_t>::max() / 4) return false;
    return image.pixels.size() == static_cast<std::size_t>(pixels) * 4;
}

std::optional<orva::shell::Texture> upload_image(orva::shell::Context& ctx, std::string name,
                                                 decoder::PixelImage&& image) {
    if (!valid_image(image)) return std::nullopt;
    orva::shell::RgbaImage rgba;
    rgba.width = static_cast<int>(image.width);
    rgba.height = static_cast<int>(image.height);
    rgba.pixels = std::move(image.pixels);
    return ctx.load_texture(std::move(name), rgba);
}

}  // namespace app
