#include "fonts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "embedded.hpp"
#include "imgui_freetype.h"
#include "imgui_internal.h"

namespace orva {

std::string_view embedded_font(std::string_view name) {
    const EmbeddedFile* f = find_embedded(embedded_fonts(), name);
    return f ? f->bytes : std::string_view{};
}

float text_style_size(TextStyle style, float base) {
    switch (style) {
        case TextStyle::Small: return std::max(base - 2.0f, 9.0f);
        case TextStyle::Body: return base;
        case TextStyle::Monospace: return base - 1.0f;
        case TextStyle::Button: return base;
        case TextStyle::Heading: return base + 3.0f;
        case TextStyle::Micro: return 10.0f;
    }
    return base;
}

std::string_view text_style_family(TextStyle style) {
    switch (style) {
        case TextStyle::Monospace: return "GeistMono";
        case TextStyle::Heading:
        case TextStyle::Micro: return "Geist-SemiBold";
        default: return "Geist";
    }
}

const ImWchar* glyph_ranges() {
    // Every font of the set is baked with these ranges; the Geist face draws what it has and
    // DejaVu Sans, merged after it, the rest. Missing code points cost nothing.
    static const ImWchar ranges[] = {
        0x0020, 0x024F,  // Basic Latin, Latin-1, Latin Extended-A and -B
        0x0300, 0x036F,  // combining diacritics (decomposed accents in file names)
        0x2000, 0x206F,  // general punctuation: dashes, ellipsis, narrow no-break space, bullets
        0x2070, 0x209F,  // superscripts and subscripts
        0x20A0, 0x20CF,  // currency
        0x2100, 0x218F,  // letter-like symbols, number forms
        0x2190, 0x21FF,  // arrows
        0x2200, 0x22FF,  // mathematical operators: minus sign, ≥, ≤
        0x2300, 0x23FF,  // miscellaneous technical: ⌘, ⏎, ⏸
        0x2580, 0x259F,  // block elements
        0x25A0, 0x25FF,  // geometric shapes: ▲, ●, ◆
        0x2600, 0x26FF,  // miscellaneous symbols: ★, ☆, ⚠
        0x2700, 0x27BF,  // dingbats: ✓, ✕
        0x27F0, 0x27FF,  // supplemental arrows
        0x2B00, 0x2BFF,  // miscellaneous symbols and arrows
        0xFFFD, 0xFFFD,  // replacement character for undecodable bytes; also ImGui's fallback glyph
        0,
    };
    return ranges;
}

namespace {

constexpr const char* kFallbackFont = "DejaVuSans";

// Sizes are kept in quarter points: 12.5 stays 12.5, and 12.49 and 12.51 share one font.
float normalize_size(float size) {
    if (!std::isfinite(size)) size = 13.0f;
    size = std::clamp(size, 4.0f, 96.0f);
    return std::round(size * 4.0f) / 4.0f;
}

using FontPair = std::pair<std::string, float>;

struct State {
    float base = 13.0f;
    // Pairs asked for through font() that the standard set does not hold. Kept for the run:
    // a pair asked once is baked in every later rebuild.
    std::set<FontPair> requested;
};

State& state() {
    static State s;
    return s;
}

// The fonts baked into one ImGui context's atlas, by family and size in points. An entry
// lives as long as the context: a shutdown hook removes it.
struct Baked {
    std::map<std::string, std::map<float, ImFont*>, std::less<>> families;
    bool hooked = false;
};

std::map<ImGuiContext*, Baked>& baked_by_context() {
    static std::map<ImGuiContext*, Baked> m;
    return m;
}

void forget_context(ImGuiContext* ctx, ImGuiContextHook*) { baked_by_context().erase(ctx); }

Baked* current_baked() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx) return nullptr;
    auto& m = baked_by_context();
    auto it = m.find(ctx);
    return it == m.end() ? nullptr : &it->second;
}

std::vector<FontPair> standard_pairs(float base) {
    std::vector<FontPair> v;
    // Body first: the first font of the atlas is ImGui's default font.
    for (TextStyle s : {TextStyle::Body, TextStyle::Small, TextStyle::Monospace, TextStyle::Button,
                        TextStyle::Heading, TextStyle::Micro})
        v.emplace_back(std::string(text_style_family(s)), text_style_size(s, base));
    // Sizes the framework's widgets draw with.
    for (float s : {12.0f, 12.5f, base}) v.emplace_back("Geist-Medium", s);
    for (float s : {10.0f, 11.0f, 14.0f, 18.0f}) v.emplace_back("Geist-SemiBold", s);
    for (float s : {11.0f, 12.0f, 12.5f}) v.emplace_back("GeistMono-Medium", s);
    return v;
}

// Adds a face as ImFontAtlas::AddFont does, without the copy of the font data that it makes of
// data the atlas does not own: the embedded data lives as long as the program, and a copy for
// every size and fallback merge came to some 20 MiB.
ImFont* add_face(ImFontAtlas& atlas, std::string_view bytes, float pixels, bool merge, const std::string& label) {
    if (merge && atlas.Fonts.empty()) return nullptr;
    ImFontConfig cfg;
    cfg.FontData = const_cast<char*>(bytes.data());
    cfg.FontDataSize = static_cast<int>(bytes.size());
    cfg.FontDataOwnedByAtlas = false;  // never freed by the atlas
    cfg.SizePixels = pixels;
    cfg.GlyphRanges = glyph_ranges();
    cfg.MergeMode = merge;
    // The fallback face fills in symbols and rare letters at every size: rasterised without
    // the hinter, which is most of the atlas's build time and changes little at these sizes.
    cfg.FontBuilderFlags = merge ? ImGuiFreeTypeBuilderFlags_NoHinting : ImGuiFreeTypeBuilderFlags_LightHinting;
    std::snprintf(cfg.Name, sizeof(cfg.Name), "%s", label.c_str());
    if (!merge) atlas.Fonts.push_back(IM_NEW(ImFont));
    cfg.DstFont = atlas.Fonts.back();
    if (cfg.DstFont->EllipsisChar == static_cast<ImWchar>(-1)) cfg.DstFont->EllipsisChar = cfg.EllipsisChar;
    atlas.ConfigData.push_back(cfg);
    atlas.TexReady = false;
    atlas.ClearTexData();
    return cfg.DstFont;
}

void build_fonts(ImFontAtlas& atlas, float ppp) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    Baked& baked = baked_by_context()[ctx];
    baked.families.clear();
    if (!baked.hooked && ctx) {
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = forget_context;
        ImGui::AddContextHook(ctx, &hook);
        baked.hooked = true;
    }
    if (!std::isfinite(ppp) || ppp <= 0.0f) ppp = 1.0f;
    // Large atlases grow in height; a power-of-two height would double the texture for nothing.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

    const std::string_view fallback = embedded_font(kFallbackFont);
    std::vector<FontPair> pairs = standard_pairs(state().base);
    pairs.insert(pairs.end(), state().requested.begin(), state().requested.end());
    std::set<FontPair> done;
    for (auto& [family, raw_size] : pairs) {
        float size = normalize_size(raw_size);
        if (!done.emplace(family, size).second) continue;
        std::string_view bytes = embedded_font(family);
        if (bytes.empty()) continue;
        char label[40];
        std::snprintf(label, sizeof(label), "%s %gpt", family.c_str(), static_cast<double>(size));
        ImFont* f = add_face(atlas, bytes, size * ppp, false, label);
        if (!f) continue;
        if (!fallback.empty()) add_face(atlas, fallback, size * ppp, true, std::string(label) + " +DejaVu");
        baked.families[family][size] = f;
    }
}

}  // namespace

void register_fonts(shell::Context& ctx) { ctx.set_font_builder(build_fonts); }

void text_styles(float base) {
    if (!std::isfinite(base)) base = 13.0f;
    base = std::clamp(base, 9.0f, 24.0f);
    State& st = state();
    if (base != st.base) {
        st.base = base;
        if (auto* ctx = shell::Context::current()) ctx->request_font_rebuild();
    }
    if (!ImGui::GetCurrentContext()) return;
    ImGuiStyle& style = ImGui::GetStyle();
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    // Interactive widgets are 24 points high: ImGui derives the height from the font size and
    // the vertical frame padding, so the padding makes up the difference, never below 4.
    style.FramePadding = ImVec2(9.0f, std::max(4.0f, (kWidgetHeight - base) / 2.0f));
    style.WindowPadding = ImVec2(10.0f, 10.0f);
    style.IndentSpacing = 16.0f;
    style.ScrollbarSize = 8.0f;
}

float base_text_size() { return state().base; }

ImFont* font(std::string_view family, float size) {
    if (!ImGui::GetCurrentContext()) return nullptr;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ImFont* fallback = atlas->Fonts.empty() ? nullptr : atlas->Fonts[0];
    const float s = normalize_size(size);
    Baked* baked = current_baked();
    const std::map<float, ImFont*>* sizes = nullptr;
    if (baked) {
        auto it = baked->families.find(family);
        if (it != baked->families.end()) sizes = &it->second;
    }
    if (sizes) {
        auto exact = sizes->find(s);
        if (exact != sizes->end()) return exact->second;
    }
    // Not baked yet: bake it before the next frame. Unknown families are never recorded, so
    // they cannot make every frame rebuild the atlas; a context whose atlas this builder never
    // made (no register_fonts) asks once per new pair at most.
    const bool known = !embedded_font(family).empty();
    const bool inserted = known && state().requested.emplace(std::string(family), s).second;
    if (inserted || (known && baked)) {
        if (auto* ctx = shell::Context::current()) ctx->request_font_rebuild();
    }
    if (!sizes || sizes->empty()) return fallback;
    ImFont* best = nullptr;
    float best_d = 0.0f;
    for (const auto& [k, f] : *sizes) {
        float d = std::fabs(k - s);
        if (!best || d < best_d) {
            best = f;
            best_d = d;
        }
    }
    return best;
}

ImFont* style_font(TextStyle style) {
    return font(text_style_family(style), text_style_size(style, state().base));
}

FontScope::FontScope(std::string_view family, float size) { ImGui::PushFont(font(family, size)); }
FontScope::FontScope(TextStyle style) { ImGui::PushFont(style_font(style)); }
FontScope::~FontScope() { ImGui::PopFont(); }

}  // namespace orva
