#include "font_builder.hpp"

#include "font_cache.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "imgui.h"
#include "imgui_freetype.h"
#include "imgui_internal.h"

namespace orva::shell {

namespace {

constexpr unsigned kMaxGroups = 4;

const ImFontBuilderIO* freetype() { return ImGuiFreeType::GetBuilderForFreeType(); }

std::atomic<unsigned> g_threads{0};  // 0: as many as the machine runs at once
std::atomic<unsigned> g_last_groups{0};

bool build_whole(ImFontAtlas* atlas) {
    g_last_groups.store(1, std::memory_order_relaxed);
    return freetype()->FontBuilder_Build(atlas);
}

unsigned build_threads() {
    const unsigned set = g_threads.load(std::memory_order_relaxed);
    if (set != 0) return set;
    return std::max(1u, std::thread::hardware_concurrency());
}


// A rough cost of rasterising a font: the code points it asks for, larger sizes costing more.
double font_cost(const ImFontAtlas& atlas, const ImFont* font) {
    double cost = 0;
    for (const ImFontConfig& cfg : atlas.ConfigData) {
        if (cfg.DstFont != font) continue;
        static const ImWchar kLatin1[] = {0x0020, 0x00FF, 0};  // what a font without ranges gets
        const ImWchar* ranges = cfg.GlyphRanges ? cfg.GlyphRanges : kLatin1;
        double points = 0;
        for (const ImWchar* r = ranges; r[0] && r[1]; r += 2) points += static_cast<double>(r[1] - r[0] + 1);
        cost += points * (cfg.SizePixels + 16.0);
    }
    return cost;
}

// One group's fonts, rasterised in an atlas of its own. Its sources are copies of the main
// atlas's that point at the same font data, which the main atlas keeps owning.
struct Group {
    std::vector<int> fonts;  // indices into the main atlas's Fonts
    double cost = 0;
    ImFontAtlas atlas;
    bool built = false;
};

void fill_group(const ImFontAtlas& main, Group& g) {
    g.atlas.Flags = main.Flags | ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoBakedLines;
    g.atlas.TexDesiredWidth = main.TexDesiredWidth;
    g.atlas.TexGlyphPadding = main.TexGlyphPadding;
    g.atlas.FontBuilderIO = freetype();
    g.atlas.FontBuilderFlags = main.FontBuilderFlags;
    for (int index : g.fonts) {
        const ImFont* dst = main.Fonts[index];
        ImFont* font = IM_NEW(ImFont);
        g.atlas.Fonts.push_back(font);
        for (const ImFontConfig& cfg : main.ConfigData) {
            if (cfg.DstFont != dst) continue;
            ImFontConfig copy = cfg;
            copy.DstFont = font;
            copy.FontDataOwnedByAtlas = false;
            g.atlas.ConfigData.push_back(copy);
        }
    }
}

// The first group is built in the main atlas itself, with the toolkit's own texture data
// (white pixel, mouse cursors, line textures): its sources and fonts alone are put in place
// for the build, then the whole lists come back.
bool build_first_in_main(ImFontAtlas& main, const Group& first) {
    ImVector<ImFontConfig> all_configs;
    ImVector<ImFont*> all_fonts;
    all_configs.swap(main.ConfigData);
    all_fonts.swap(main.Fonts);
    for (int index : first.fonts) {
        main.Fonts.push_back(all_fonts[index]);
        for (const ImFontConfig& cfg : all_configs)
            if (cfg.DstFont == all_fonts[index]) main.ConfigData.push_back(cfg);
    }
    const bool ok = freetype()->FontBuilder_Build(&main);
    // The copies made for the build own nothing the originals do not: dropping them frees
    // only their array.
    main.ConfigData.swap(all_configs);
    main.Fonts.swap(all_fonts);
    for (int index : first.fonts) {
        ImFont* font = main.Fonts[index];
        for (const ImFontConfig& cfg : main.ConfigData)
            if (cfg.DstFont == font) {
                font->ConfigData = &cfg;
                break;
            }
    }
    return ok;
}

const ImFontConfig* first_config_of(const ImFontAtlas& atlas, const ImFont* font) {
    for (const ImFontConfig& cfg : atlas.ConfigData)
        if (cfg.DstFont == font) return &cfg;
    return nullptr;
}

// Stacks the groups' textures under the main atlas's, in group order, and points every glyph
// at its new place.
void stack(ImFontAtlas& main, std::vector<std::unique_ptr<Group>>& groups) {
    const int w0 = main.TexWidth, h0 = main.TexHeight;
    int width = w0, height = h0;
    for (std::size_t g = 1; g < groups.size(); ++g) {
        width = std::max(width, groups[g]->atlas.TexWidth);
        height += groups[g]->atlas.TexHeight;
    }
    if ((main.Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) == 0) height = ImUpperPowerOfTwo(height);

    auto* pixels = static_cast<unsigned char*>(IM_ALLOC(static_cast<std::size_t>(width) * height));
    std::memset(pixels, 0, static_cast<std::size_t>(width) * height);
    auto copy_rows = [&](const unsigned char* src, int w, int h, int y) {
        for (int row = 0; row < h; ++row)
            std::memcpy(pixels + static_cast<std::size_t>(y + row) * width, src + static_cast<std::size_t>(row) * w,
                        static_cast<std::size_t>(w));
    };
    copy_rows(main.TexPixelsAlpha8, w0, h0, 0);

    // The first group's coordinates were fractions of its own texture.
    const float sx = static_cast<float>(w0) / static_cast<float>(width);
    const float sy = static_cast<float>(h0) / static_cast<float>(height);
    main.TexUvWhitePixel = ImVec2(main.TexUvWhitePixel.x * sx, main.TexUvWhitePixel.y * sy);
    for (ImVec4& uv : main.TexUvLines) uv = ImVec4(uv.x * sx, uv.y * sy, uv.z * sx, uv.w * sy);
    for (int index : groups[0]->fonts)
        for (ImFontGlyph& glyph : main.Fonts[index]->Glyphs) {
            glyph.U0 *= sx;
            glyph.U1 *= sx;
            glyph.V0 *= sy;
            glyph.V1 *= sy;
        }

    int y = h0;
    for (std::size_t g = 1; g < groups.size(); ++g) {
        ImFontAtlas& sub = groups[g]->atlas;
        copy_rows(sub.TexPixelsAlpha8, sub.TexWidth, sub.TexHeight, y);
        const float gx = static_cast<float>(sub.TexWidth) / static_cast<float>(width);
        const float gy = static_cast<float>(sub.TexHeight) / static_cast<float>(height);
        const float gy0 = static_cast<float>(y) / static_cast<float>(height);
        for (std::size_t i = 0; i < groups[g]->fonts.size(); ++i) {
            const ImFont* from = sub.Fonts[static_cast<int>(i)];
            ImFont* to = main.Fonts[groups[g]->fonts[i]];
            to->ClearOutputData();
            to->FontSize = from->FontSize;
            to->Ascent = from->Ascent;
            to->Descent = from->Descent;
            to->MetricsTotalSurface = from->MetricsTotalSurface;
            to->ContainerAtlas = &main;
            to->ConfigData = first_config_of(main, to);
            to->ConfigDataCount = from->ConfigDataCount;
            to->FallbackChar = from->FallbackChar;
            to->EllipsisChar = from->EllipsisChar;
            to->DotChar = from->DotChar;
            to->Glyphs = from->Glyphs;
            for (ImFontGlyph& glyph : to->Glyphs) {
                glyph.U0 *= gx;
                glyph.U1 *= gx;
                glyph.V0 = gy0 + glyph.V0 * gy;
                glyph.V1 = gy0 + glyph.V1 * gy;
            }
            to->BuildLookupTable();
        }
        y += sub.TexHeight;
    }

    IM_FREE(main.TexPixelsAlpha8);
    main.TexPixelsAlpha8 = pixels;
    main.TexWidth = width;
    main.TexHeight = height;
    main.TexUvScale = ImVec2(1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
}

bool build_fresh(ImFontAtlas* atlas) {
    const int fonts = atlas->Fonts.Size;
    const unsigned wanted = std::min({build_threads(), kMaxGroups, static_cast<unsigned>(std::max(fonts, 0))});
    // Rectangles of the application's own go with the fonts they belong to: one build.
    if (wanted < 2 || !atlas->CustomRects.empty()) return build_whole(atlas);

    // The costliest fonts first, each to the group with the least work so far; the default
    // font (the first) leads the first group.
    std::vector<std::unique_ptr<Group>> groups;
    for (unsigned g = 0; g < wanted; ++g) groups.push_back(std::make_unique<Group>());
    std::vector<int> order(static_cast<std::size_t>(fonts));
    std::iota(order.begin(), order.end(), 0);
    std::vector<double> cost(order.size());
    for (int i = 0; i < fonts; ++i) cost[static_cast<std::size_t>(i)] = font_cost(*atlas, atlas->Fonts[i]);
    std::stable_sort(order.begin() + 1, order.end(), [&](int a, int b) {
        return cost[static_cast<std::size_t>(a)] > cost[static_cast<std::size_t>(b)];
    });
    for (int index : order) {
        Group* least = index == 0 ? groups[0].get()
                                  : std::min_element(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
                                        return a->cost < b->cost;
                                    })->get();
        least->fonts.push_back(index);
        least->cost += cost[static_cast<std::size_t>(index)];
    }
    // Groups left without a font (fonts that cost nothing) are dropped; the first stays.
    for (std::size_t g = groups.size(); g-- > 1;)
        if (groups[g]->fonts.empty()) groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(g));
    if (groups.size() < 2) return build_whole(atlas);
    // Fonts keep their order within a group, as in the atlas.
    for (auto& g : groups) std::sort(g->fonts.begin(), g->fonts.end());
    for (std::size_t g = 1; g < groups.size(); ++g) fill_group(*atlas, *groups[g]);

    // The toolkit's allocation counter lives in the current context and is not meant for
    // several threads: no context is current while the threads allocate.
    ImGuiContext* context = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(nullptr);
    std::vector<std::thread> threads;
    for (std::size_t g = 1; g < groups.size(); ++g)
        threads.emplace_back([group = groups[g].get()] { group->built = freetype()->FontBuilder_Build(&group->atlas); });
    groups[0]->built = build_first_in_main(*atlas, *groups[0]);
    for (std::thread& t : threads) t.join();

    bool ok = groups[0]->built && atlas->TexPixelsAlpha8 && !atlas->TexPixelsRGBA32;
    for (std::size_t g = 1; g < groups.size(); ++g)
        ok = ok && groups[g]->built && groups[g]->atlas.TexPixelsAlpha8 && !groups[g]->atlas.TexPixelsRGBA32;
    if (ok) stack(*atlas, groups);
    const std::size_t count = groups.size();
    groups.clear();  // the groups' atlases go while no context counts their memory
    ImGui::SetCurrentContext(context);
    // A group that failed (or gave colour pixels) fails the whole: built again in one piece.
    if (!ok) return build_whole(atlas);
    g_last_groups.store(static_cast<unsigned>(count), std::memory_order_relaxed);
    return true;
}

// An atlas kept from an earlier build of the same input is read back; one built anew is kept.
bool build(ImFontAtlas* atlas) {
    const std::filesystem::path folder = font_cache_folder();
    std::optional<std::string> key;
    if (!folder.empty()) {
        key = font_cache::key_of(*atlas);
        if (key && font_cache::load(*atlas, font_cache::file_of(folder, *key), *key)) {
            g_last_groups.store(0, std::memory_order_relaxed);
            return true;
        }
    }
    const bool ok = build_fresh(atlas);
    if (ok && key) font_cache::store(*atlas, folder, *key);
    return ok;
}

const ImFontBuilderIO kParallel{build};

}  // namespace

const ImFontBuilderIO* parallel_font_builder() { return &kParallel; }

void set_font_build_threads(unsigned threads) { g_threads.store(threads, std::memory_order_relaxed); }

unsigned last_font_build_groups() { return g_last_groups.load(std::memory_order_relaxed); }

}  // namespace orva::shell
