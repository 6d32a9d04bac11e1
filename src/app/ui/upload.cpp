/*
 * Checks decoded images and hands them to the shell as textures, either giving up their pixels or
 * lending them for the call.
 */
#include "app/ui/upload.hpp"

#include <utility>

#include "i18n.hpp"

namespace app {

std::string invalid_image_text() {
    return orva::tr("l'image décodée a une taille invalide", "decoded image has an invalid size");
}

bool valid_image(const decoder::PixelImage& image) { return decoder::is_whole(image); }

std::optional<orva::shell::Texture> upload_image(orva::shell::Context& ctx, std::string name,
                                                 decoder::PixelImage&& image) {
    // Comes before the casts to int and before the move, so a refused image keeps its pixels.
    if (!valid_image(image)) return std::nullopt;
    orva::shell::RgbaImage rgba;
    rgba.width = static_cast<int>(image.width);
    rgba.height = static_cast<int>(image.height);
    rgba.pixels = std::move(image.pixels);
    return ctx.load_texture(std::move(name), rgba);
}

std::optional<orva::shell::Texture> upload_shared(orva::shell::Context& ctx, std::string name,
                                                  const decoder::PixelImage& image) {
    if (!valid_image(image)) return std::nullopt;
    // The view holds a bare pointer into `image.pixels`, so the image must stay alive and
    // unchanged during the call.
    return ctx.load_texture(std::move(name), orva::shell::RgbaView{static_cast<int>(image.width),
                                                                   static_cast<int>(image.height), image.pixels.data()});
}

}  // namespace app
