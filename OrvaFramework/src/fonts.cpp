#include "fonts.hpp"

#include "embedded.hpp"

namespace orva {

std::string_view embedded_font(std::string_view name) {
    const EmbeddedFile* f = find_embedded(embedded_fonts(), name);
    return f ? f->bytes : std::string_view{};
}

namespace {

// Latin, general punctuation, arrows, geometric shapes and stars, check marks.
const ImWchar kRanges[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x2000, 0x206F, 0x2190, 0x21FF, 0x2200, 0x22FF,
    0x2300, 0x23FF, 0x25A0, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0,
};

ImFont* add_font(ImFontAtlas& atlas, std::string_view bytes, float pixels, bool merge) {
    if (bytes.empty()) return nullptr;
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;  // constant embedded data
    cfg.MergeMode = merge;
    cfg.OversampleH = 1;
    cfg.OversampleV = 1;
    return atlas.AddFontFromMemoryTTF(const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()), pixels,
                                      &cfg, kRanges);
}

}  // namespace

void register_fonts(shell::Context& ctx, float base_size) {
    ctx.set_font_builder([base_size](ImFontAtlas& atlas, float ppp) {
        float px = base_size * ppp;
        add_font(atlas, embedded_font("Geist"), px, false);
        add_font(atlas, embedded_font("DejaVuSans"), px, true);
    });
}

}  // namespace orva
