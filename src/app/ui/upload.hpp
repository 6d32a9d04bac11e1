#pragma once
// Decoded images handed to the GPU: the one check that an image's buffer matches its size, and
// the one upload of the application.
#include <optional>
#include <string>

#include "decoder/image_types.hpp"
#include "shell/context.hpp"

namespace app {

// Error text kept for a photo whose decoded image failed the check.
std::string invalid_image_text();

// The buffer holds exactly width × height RGBA pixels, and the toolkit can take the sizes.
bool valid_image(const decoder::PixelImage& image);

// Uploads the image as a texture named `name`, its pixels moved into the upload; none when the
// image fails the check (it is then never handed to the GPU).
std::optional<orva::shell::Texture> upload_image(orva::shell::Context& ctx, std::string name,
                                                 decoder::PixelImage&& image);

// The same from an image that stays where it is (a shared base image): its pixels are read in
// place, not copied.
std::optional<orva::shell::Texture> upload_shared(orva::shell::Context& ctx, std::string name,
                                                  const decoder::PixelImage& image);

}  // namespace app
