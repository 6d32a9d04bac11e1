// The embedded icon table, the fallback icon, SVG rasterisation into straight RGBA and the
// per-(icon, size) texture cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "icons.hpp"
#include "shell/headless.hpp"

#ifndef VISTRELO_SOURCE_DIR
#error "VISTRELO_SOURCE_DIR must name the source tree"
#endif

using namespace orva;
namespace fs = std::filesystem;

namespace {

struct Px {
    int r, g, b, a;
};

Px pixel(const shell::RgbaImage& img, int x, int y) {
    const auto* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
    return s;
}

}  // namespace

TEST(Icons, TableHas126SortedUniqueWhiteStrokedDrawings) {
    auto names = icon_names();
    ASSERT_EQ(names.size(), 126u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
    for (std::string_view n : names) {
        SCOPED_TRACE(std::string(n));
        auto svg = icon_svg(n);
        ASSERT_TRUE(svg.has_value());
        EXPECT_EQ(svg->find("currentColor"), std::string_view::npos);
        EXPECT_NE(svg->find("stroke=\"#FFFFFF\""), std::string_view::npos);
        EXPECT_NE(svg->find("viewBox=\"0 0 24 24\""), std::string_view::npos);
        EXPECT_EQ(icon(n).uri, "bytes://lucide/" + std::string(n) + ".svg");
    }
    EXPECT_EQ(names.front(), "app-window");
    EXPECT_EQ(names.back(), "zoom-out");
    // "unlock" holds the open padlock; there is no "lock-open".
    ASSERT_TRUE(icon_svg("unlock"));
    EXPECT_NE(*icon_svg("unlock"), *icon_svg("lock"));
}

TEST(Icons, LookupIsExactWithCircleHelpAsFallback) {
    ImageSource zoom = icon("zoom-in");
    EXPECT_EQ(zoom.uri, "bytes://lucide/zoom-in.svg");
    EXPECT_EQ(zoom.bytes.data(), icon_svg("zoom-in")->data());  // the constant text, not a copy
    const std::string_view help = *icon_svg("circle-help");
    for (std::string_view name : {"Zoom-In", "lock-open", "", "no-such-icon", "zoom-in "}) {
        SCOPED_TRACE(std::string(name));
        ImageSource s = icon(name);
        EXPECT_EQ(s.uri, "bytes://lucide/circle-help.svg");
        EXPECT_EQ(s.bytes, help);
        EXPECT_FALSE(icon_svg(name).has_value());
    }
    EXPECT_NE(icon("star").bytes, help);  // a known name never falls back
}

TEST(Icons, EmbeddedBytesAreThePackageDrawingsInWhite) {
    // Each line of the asset list is "name" or "name=file"; the embedded text is that file of
    // the icon package with every "currentColor" made white, and nothing else changed.
    const fs::path root = VISTRELO_SOURCE_DIR;
    std::ifstream list(root / "OrvaFramework/assets/icons.txt");
    ASSERT_TRUE(list);
    std::size_t listed = 0;
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t eq = line.find('=');
        const std::string name = line.substr(0, eq);
        const std::string file = eq == std::string::npos ? name : line.substr(eq + 1);
        SCOPED_TRACE(name);
        std::ifstream in(root / "node_modules/lucide-static/icons" / (file + ".svg"), std::ios::binary);
        ASSERT_TRUE(in) << file;
        const std::string published((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_NE(published.find("currentColor"), std::string::npos);
        auto svg = icon_svg(name);
        ASSERT_TRUE(svg.has_value());
        EXPECT_EQ(*svg, replace_all(published, "currentColor", "#FFFFFF"));
        ++listed;
    }
    EXPECT_EQ(listed, icon_names().size());
}

TEST(Icons, RasterisationGivesStraightRgba) {
    // Byte order and un-premultiplying: an opaque red square and a half-transparent green one.
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
        "<rect x=\"0\" y=\"0\" width=\"12\" height=\"24\" fill=\"#FF0000\"/>"
        "<rect x=\"12\" y=\"0\" width=\"12\" height=\"24\" fill=\"#00FF00\" fill-opacity=\"0.5\"/></svg>";
    auto img = rasterize_svg(svg, 32);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, 32);
    ASSERT_EQ(img->height, 32);
    Px red = pixel(*img, 4, 16), green = pixel(*img, 28, 16);
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.g, 0);
    EXPECT_EQ(red.b, 0);
    EXPECT_EQ(red.a, 255);
    EXPECT_EQ(green.r, 0);
    EXPECT_EQ(green.g, 255);  // straight colour, not 128
    EXPECT_EQ(green.b, 0);
    EXPECT_NEAR(green.a, 128, 1);
    EXPECT_FALSE(rasterize_svg("not an svg", 32));
    EXPECT_FALSE(rasterize_svg(svg, 0));
}

TEST(Icons, PaletteDrawsWhiteDotsAndWhiteEdges) {
    // The dots of "palette" are filled with the drawing colour; at 48 px (2 px per unit) the
    // dot at (13.5, 6.5) has pixel (27, 13) at its centre, opaque under its fill and its
    // stroke (twice as wide as the dot, so covering it too).
    const std::string svg(*icon_svg("palette"));
    auto img = rasterize_svg(svg, 48);
    ASSERT_TRUE(img);
    for (auto [x, y] : {std::pair{27, 13}, std::pair{35, 21}, std::pair{17, 15}, std::pair{13, 25}}) {
        Px p = pixel(*img, x, y);
        EXPECT_GE(p.a, 200) << x << "," << y;
        EXPECT_EQ(p.r, 255);
        EXPECT_EQ(p.g, 255);
        EXPECT_EQ(p.b, 255);
    }
    // Antialiased edges stay white with partial alpha, so the tint gives them its colour.
    int partial = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            Px p = pixel(*img, x, y);
            if (p.a == 0) continue;
            partial += p.a < 255;
            ASSERT_GE(std::min({p.r, p.g, p.b}), 250) << x << "," << y << " alpha " << p.a;
        }
    EXPECT_GT(partial, 20);
    // The published text, with currentColor, would draw black there.
    auto original = rasterize_svg(replace_all(svg, "#FFFFFF", "currentColor"), 48);
    ASSERT_TRUE(original);
    EXPECT_EQ(pixel(*original, 27, 13).r, 0);
}

TEST(Icons, TexturesAreCachedPerIconAndPixelSize) {
    shell::Headless h;
    install_image_loaders(h.context());
    h.frame();
    shell::Texture a = icon_texture("zoom-in", 24);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.width(), 24);
    EXPECT_EQ(icon_texture("zoom-in", 24).id(), a.id());
    const std::size_t live = h.context().live_textures();
    shell::Texture big = icon_texture("zoom-in", 48);
    EXPECT_NE(big.id(), a.id());
    EXPECT_EQ(big.width(), 48);
    EXPECT_EQ(h.context().live_textures(), live + 1);
    // Unknown names share the fallback's texture.
    EXPECT_EQ(icon_texture("no-such-icon", 24).id(), icon_texture("circle-help", 24).id());
    EXPECT_EQ(icon_texture("Zoom-In", 24).id(), icon_texture("circle-help", 24).id());
}

TEST(Icons, DrawIconRasterisesAtTheZoomedPixelSize) {
    shell::Headless h;
    install_image_loaders(h.context());
    struct Draw : shell::Application {
        void update(shell::Context&) override {
            ImGui::Begin("icons");
            icon_image("star", 16.0f, IM_COL32(255, 0, 0, 255));
            ImGui::End();
        }
    };
    h.create([](shell::Context&) { return std::make_unique<Draw>(); });
    h.context().set_zoom(2.0f);
    h.frames(2);
    // At zoom 2 a 16-point icon is a 32-pixel texture; its draw command uses that texture
    // and its vertices carry the tint.
    void* tex = icon_texture("star", 32).id();
    ASSERT_NE(tex, nullptr);
    bool found = false;
    ImDrawData* dd = h.draw_data();
    for (int l = 0; l < dd->CmdListsCount; ++l) {
        const ImDrawList* list = dd->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.TextureId != tex) continue;
            found = true;
            EXPECT_EQ(list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset]].col, IM_COL32(255, 0, 0, 255));
        }
    }
    EXPECT_TRUE(found);
}
