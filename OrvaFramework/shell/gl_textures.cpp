/*
 * Stores each toolkit texture as one OpenGL texture object, whose integer name travels as the
 * opaque pointer that upload returns and that update and release cast back. All three calls need
 * the GL context that owns the texture to be current on the calling thread.
 */
#include "gl_textures.hpp"

#include <GL/gl.h>

#include <cstdint>

namespace orva::shell {

namespace {

class GlTextures : public TextureBackend {
public:
    void* upload(const RgbaView& image, TextureFilter filter) override {
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        GLint f = filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
        // Only level 0 is filled, so a filter without mipmaps is required: with GL's default
        // minifying filter the texture would count as incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x812F /* GL_CLAMP_TO_EDGE */);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x812F);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     image.pixels);
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
    }
    void update(void* id, const RgbaView& image) override {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id)));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Overwrites from the corner within the storage upload allocated; a larger image is a GL
        // error and changes nothing.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels);
    }
    void release(void* id) override {
        GLuint t = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
        glDeleteTextures(1, &t);
    }
};

}  // namespace

std::unique_ptr<TextureBackend> make_gl_textures() { return std::make_unique<GlTextures>(); }

}  // namespace orva::shell
