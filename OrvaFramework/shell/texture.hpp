#pragma once
// Textures owned by the UI thread. A handle keeps its texture alive; when the last handle
// goes, the texture is released after the frame being built has been rendered, so a draw
// list of this frame never refers to a deleted texture. The name is a label only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orva::shell {

// 8-bit RGBA pixels, rows from the top.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4
};

// The same pixels seen where they lie, for an upload that copies nothing first.
struct RgbaView {
    int width = 0;
    int height = 0;
    const std::uint8_t* pixels = nullptr;  // width * height * 4
};

enum class TextureFilter : std::uint8_t { Linear, Nearest };

class TextureStore;

class Texture {
public:
    Texture() = default;
    void* id() const;  // the ImTextureID to draw with; nullptr for an empty handle
    int width() const;
    int height() const;
    const std::string& name() const;
    explicit operator bool() const { return slot_ != nullptr; }

private:
    friend class TextureStore;
    struct Slot;
    explicit Texture(std::shared_ptr<Slot> s) : slot_(std::move(s)) {}
    std::shared_ptr<Slot> slot_;
};

}  // namespace orva::shell
