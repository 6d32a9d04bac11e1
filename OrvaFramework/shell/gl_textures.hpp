#pragma once
// Textures in the current OpenGL context (the shell's real windows).
#include <memory>

#include "context.hpp"

namespace orva::shell {

std::unique_ptr<TextureBackend> make_gl_textures();

}  // namespace orva::shell
