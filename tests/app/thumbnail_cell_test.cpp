// The thumbnail cell, read back from the draw list of the grid: which texture it draws, how
// the picture sits in the square, the marks, and the caption.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/views/thumbnail_cell.hpp"
#include "draw_bounds.hpp"
#include "grid_fixture.hpp"
#include "icons.hpp"
#include "support/wait.hpp"
#include "theme.hpp"
#include "work/texture_names.hpp"
#include "support/names.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_thumbnail_cell_test {

namespace {

using grid_fixture::GridUi;
namespace fs = std::filesystem;

constexpr float S = 200;

// The slot's colour at `alpha`/255 opacity: its own channels, straight, as the renderer blends.
ImU32 faded(int slot, unsigned alpha) {
    const orva::Rgba c = orva::slot_rgba(slot);
    return IM_COL32(c.r, c.g, c.b, alpha);
}

model::AdjustParams brighter() {
    model::AdjustParams v;
    v.brightness = 0.5f;
    return v;
}
model::AdjustParams contrasted() {
    model::AdjustParams v;
    v.contrast = 10;
    return v;
}

std::shared_ptr<const decoder::PixelImage> small_copy() {
    return std::make_shared<const decoder::PixelImage>(
        decoder::PixelImage{8, 6, std::vector<std::uint8_t>(8 * 6 * 4, 100)});
}

// One image drawn by the cell: the texture's name and where it went.
struct Drawn {
    std::string name;
    ImVec2 min, max, uv_min, uv_max;
    unsigned first_vertex = 0;
};

class Cell : public GridUi {
protected:
    Cell() { show(1); }

    orva::shell::Texture texture(const std::string& name, int w = 40, int h = 30) {
        return ctx.load_texture(name, orva::shell::RgbaImage{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 9)});
    }

    // The images of the grid's draw list in the last frame, named through the textures the
    // application holds for the photos and the icons the cell may draw.
    std::vector<Drawn> images() {
        std::map<void*, std::string> names;
        for (const auto& [path, t] : a.thumbnails) names[t.id()] = t.name();
        for (const auto& [path, lo] : a.adjusted_lo) names[lo.second.id()] = lo.second.name();
        for (const auto& [path, hi] : a.adjusted_hi) names[hi.second.id()] = hi.second.name();
        for (auto [icon, px] : {std::pair{"triangle-alert", 22}, std::pair{"film", 11}, std::pair{"check", 10}})
            names[orva::icon_texture(icon, px).id()] = std::string("icon:") + icon;
        std::vector<Drawn> out;
        const ImDrawList* dl = grid_draw_list();
        if (!dl) return out;
        for (const ImDrawCmd& cmd : dl->CmdBuffer) {
            if (cmd.UserCallback || cmd.ElemCount == 0 || cmd.TextureId == ImGui::GetIO().Fonts->TexID) continue;
            Drawn d;
            auto it = names.find(cmd.TextureId);
            d.name = it != names.end() ? it->second : "unknown";
            const draw_bounds::Bounds b = draw_bounds::of_indices(dl, cmd.VtxOffset, cmd.IdxOffset, cmd.IdxOffset + cmd.ElemCount);
            d.min = b.min;
            d.max = b.max;
            d.uv_min = b.uv_min;
            d.uv_max = b.uv_max;
            d.first_vertex = b.first_vertex;
            out.push_back(d);
        }
        return out;
    }
    std::vector<std::string> image_names() {
        std::vector<std::string> out;
        for (const Drawn& d : images()) out.push_back(d.name);
        return out;
    }

    // Vertices of the grid's draw list drawn exactly in `colour`, with their positions in the
    // vertex buffer.
    std::vector<std::pair<unsigned, ImVec2>> vertices(ImU32 colour) const {
        std::vector<std::pair<unsigned, ImVec2>> out;
        const ImDrawList* dl = grid_draw_list();
        for (int i = 0; dl && i < dl->VtxBuffer.Size; ++i)
            if (dl->VtxBuffer[i].col == colour) out.emplace_back(static_cast<unsigned>(i), dl->VtxBuffer[i].pos);
        return out;
    }
    bool drawn_in(ImU32 colour) const { return !vertices(colour).empty(); }
};

}  // namespace

// ------------------------------------------------------------------------------ the picture

TEST_F(Cell, TextureChoice) {
    const fs::path photo = p[0];
    const model::AdjustParams v = brighter(), w = contrasted();
    const std::string render = work::small_render_texture_name(photo, v);
    struct Case {
        const char* what;
        std::optional<model::AdjustParams> develop;
        bool small;                               // the photo's small copy is loaded
        std::optional<model::AdjustParams> lo;    // values of the stored low-resolution render
        bool hi, thumbnail, error;
        std::vector<std::string> drawn;
    };
    const std::vector<Case> cases{
        {"no develop values", std::nullopt, true, v, true, true, false, {"thumb"}},
        {"values all zero, older renders stored", model::AdjustParams{}, true, v, true, true, false, {"thumb"}},
        {"render made with the same values", v, true, v, true, true, false, {"lo"}},
        {"render made with other values, small copy", v, true, w, true, true, false, {render}},
        {"no render yet, small copy", v, true, std::nullopt, false, true, false, {render}},
        {"render with other values, no small copy", v, false, w, true, true, false, {"lo"}},
        {"no render, no small copy: the full-size one", v, false, std::nullopt, true, true, false, {"hi"}},
        {"nothing but the thumbnail", v, false, std::nullopt, false, true, false, {"thumb"}},
        {"no thumbnail, decode failed", std::nullopt, false, std::nullopt, false, false, true, {"icon:triangle-alert"}},
        {"no texture, develop values, failed", v, false, std::nullopt, false, false, true, {"icon:triangle-alert"}},
        {"still decoding", std::nullopt, false, std::nullopt, false, false, false, {}},
        {"an error does not hide a thumbnail", std::nullopt, false, std::nullopt, false, true, true, {"thumb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a.develop_values.clear();
        a.small_base_images.clear();
        a.adjusted_lo.clear();
        a.adjusted_hi.clear();
        a.thumbnails.clear();
        a.thumbnail_errors.clear();
        if (c.develop) a.develop_values[photo] = *c.develop;
        if (c.small) a.small_base_images[photo] = small_copy();
        if (c.lo) a.adjusted_lo[photo] = {*c.lo, texture("lo")};
        if (c.hi) a.adjusted_hi[photo] = {w, texture("hi")};
        if (c.thumbnail) a.thumbnails[photo] = texture("thumb");
        if (c.error) a.thumbnail_errors[photo] = "broken";
        ui.h.frame();
        EXPECT_EQ(image_names(), c.drawn);
        if (c.drawn == std::vector<std::string>{render}) {
            // The new render replaced the stored one, with the values it was made with.
            ASSERT_TRUE(a.adjusted_lo.contains(photo));
            EXPECT_EQ(a.adjusted_lo.at(photo).first, v);
            EXPECT_EQ(a.adjusted_lo.at(photo).second.width(), 8);
        }
        if (c.error && !c.thumbnail) {
            EXPECT_TRUE(drawn_in(orva::slot_color(30)));  // the danger tile
        }
    }
}

TEST_F(Cell, EveryChangeOfTheValuesRendersAgainInTheSameFrame) {
    const fs::path photo = p[0];
    a.thumbnails[photo] = texture("thumb");
    a.small_base_images[photo] = small_copy();
    for (const model::AdjustParams& values : {brighter(), contrasted(), brighter()}) {
        a.develop_values[photo] = values;
        ui.h.frame();
        const std::string name = work::small_render_texture_name(photo, values);
        EXPECT_EQ(a.adjusted_lo.at(photo).second.name(), name);
        EXPECT_EQ(image_names(), std::vector<std::string>{name});
    }
    // Unchanged values: the stored render is drawn, not made again.
    const void* stored = a.adjusted_lo.at(photo).second.id();
    ui.h.frames(2);
    EXPECT_EQ(a.adjusted_lo.at(photo).second.id(), stored);
}

TEST_F(Cell, ARenderWithoutItsSmallCopyAsksForItAndFollowsWhenItComes) {
    const fs::path photo = p[0];
    a.thumbnails[photo] = texture("thumb");
    // The preview texture is cached, so nothing else asks for a decode: only the cell can.
    a.preview_cache.insert(photo, texture("preview"));
    a.develop_values[photo] = brighter();
    auto decodes = std::make_shared<std::atomic<int>>(0);  // shared with the pool job
    a.preview_loader = [decodes](const fs::path&) -> grid_fixture::ImageResult {
        ++*decodes;
        return decoder::PixelImage{16, 12, std::vector<std::uint8_t>(16 * 12 * 4, 100)};
    };
    ui.h.frame();
    EXPECT_EQ(image_names(), std::vector<std::string>{"thumb"}) << "the cell never waits";
    EXPECT_TRUE(a.preview_pending.contains(photo)) << "the missing copy is asked for";
    ASSERT_TRUE(testing_support::wait_until([&] {
        ui.h.frame();
        return a.adjusted_lo.contains(photo);
    }));
    EXPECT_EQ(image_names(), std::vector<std::string>{work::small_render_texture_name(photo, brighter())});
    ui.h.frames(2);
    EXPECT_EQ(decodes->load(), 1) << "asked once";
}

TEST_F(Cell, ThePictureIsLetterboxedWithItsCropAsTextureCoordinates) {
    const fs::path photo = p[0];
    a.thumbnails[photo] = texture("thumb", 400, 200);
    struct Case {
        model::CropRect crop;
        ImVec2 min, max;  // relative to the cell
    };
    for (const Case& c : {Case{{0, 0, 1, 1}, {0, 50}, {200, 150}},            // 2:1 in the square
                          Case{{0.25f, 0, 0.75f, 1}, {0, 0}, {200, 200}},     // cropped to a square
                          Case{{0, 0, 0.25f, 1}, {50, 0}, {150, 200}}}) {     // cropped to 1:2
        a.crops[photo] = c.crop;
        ui.h.frame();
        const orva::shell::Rect cell_rect = *cell(0);
        const std::vector<Drawn> drawn = images();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_NEAR(drawn[0].min.x - cell_rect.x, c.min.x, 0.01);
        EXPECT_NEAR(drawn[0].min.y - cell_rect.y, c.min.y, 0.01);
        EXPECT_NEAR(drawn[0].max.x - cell_rect.x, c.max.x, 0.01);
        EXPECT_NEAR(drawn[0].max.y - cell_rect.y, c.max.y, 0.01);
        EXPECT_FLOAT_EQ(drawn[0].uv_min.x, c.crop.left);
        EXPECT_FLOAT_EQ(drawn[0].uv_min.y, c.crop.top);
        EXPECT_FLOAT_EQ(drawn[0].uv_max.x, c.crop.right);
        EXPECT_FLOAT_EQ(drawn[0].uv_max.y, c.crop.bottom);
    }
    // A crop with no width draws no picture.
    a.crops[photo] = {0.5f, 0, 0.5f, 1};
    ui.h.frame();
    EXPECT_TRUE(images().empty());
}

// -------------------------------------------------------------------------------- the marks

TEST_F(Cell, LabelDotsAndStarsSitWhereTheyBelong) {
    const fs::path photo = p[0];
    a.catalog_entries[photo].color = 4;
    a.catalog_entries[photo].stars = 5;
    ui.h.frame();
    const orva::shell::Rect r = *cell(0);
    const float y_c = r.y + S + 13;

    // Two blue discs: on the picture and at the right end of the caption strip.
    const ImU32 blue = IM_COL32(106, 167, 232, 255);
    ImVec2 picture{0, 0}, caption{0, 0};
    int n_picture = 0, n_caption = 0;
    for (const auto& [i, v] : vertices(blue)) {
        ImVec2& sum = v.y < r.y + S ? picture : caption;
        (v.y < r.y + S ? n_picture : n_caption)++;
        sum = ImVec2(sum.x + v.x, sum.y + v.y);
    }
    ASSERT_GT(n_picture, 0);
    ASSERT_GT(n_caption, 0);
    EXPECT_NEAR(picture.x / n_picture, r.x + S - 10, 0.05);
    EXPECT_NEAR(picture.y / n_picture, r.y + 10, 0.05);
    EXPECT_NEAR(caption.x / n_caption, r.x + S - 8, 0.05);
    EXPECT_NEAR(caption.y / n_caption, y_c, 0.05);

    // Five stars 8 apart from x + S − 26 leftwards: each star is symmetric about its centre,
    // so the mean of its vertices is the centre.
    std::vector<ImVec2> star;
    for (const auto& [i, v] : vertices(orva::slot_color(35))) star.push_back(v);
    ASSERT_FALSE(star.empty());
    std::vector<float> centres;
    for (float cx : {26.f, 34.f, 42.f, 50.f, 58.f}) {
        float sx = 0, sy = 0;
        int n = 0;
        for (const ImVec2& v : star)
            if (std::abs(v.x - (r.x + S - cx)) < 3.9f) {
                sx += v.x;
                sy += v.y;
                ++n;
            }
        ASSERT_GT(n, 0) << cx;
        EXPECT_NEAR(sx / n, r.x + S - cx, 0.05) << cx;
        EXPECT_NEAR(sy / n, y_c, 1.0) << cx;  // the points sit higher than the notches
    }
    // Nothing of the star colour beyond the five stars.
    for (const ImVec2& v : star) {
        EXPECT_GT(v.x, r.x + S - 58 - 4.5f);
        EXPECT_LT(v.x, r.x + S - 26 + 4.5f);
    }
}

TEST_F(Cell, RejectedTaggedAndCurrent) {
    const fs::path photo = p[0];
    a.thumbnails[photo] = texture("thumb");
    const ImU32 shade = IM_COL32(0, 0, 0, 128), hatch = faded(29, 18), halo = faded(23, 110);

    ui.h.frame();
    EXPECT_FALSE(drawn_in(shade));
    EXPECT_FALSE(drawn_in(hatch));
    EXPECT_FALSE(drawn_in(halo));
    EXPECT_EQ(image_names(), std::vector<std::string>{"thumb"});

    a.catalog_entries[photo].reject = true;
    a.catalog_entries[photo].tagged = true;
    a.current_index = 0;
    ui.h.frame();
    EXPECT_TRUE(drawn_in(shade));
    EXPECT_TRUE(drawn_in(orva::slot_color(29)));  // the inner border
    EXPECT_TRUE(drawn_in(halo));
    const std::vector<Drawn> drawn = images();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].name, "thumb");
    EXPECT_EQ(drawn[1].name, "icon:check");
    const orva::shell::Rect r = *cell(0);
    EXPECT_NEAR(drawn[1].min.x, r.x + 9, 0.01);
    EXPECT_NEAR(drawn[1].min.y, r.y + S - 19, 0.01);
    EXPECT_NEAR(drawn[1].max.x, r.x + 19, 0.01);
    // The hatch lies on the picture, clipped to the square, and the badge on the hatch.
    const auto lines = vertices(hatch);
    ASSERT_FALSE(lines.empty());
    for (const auto& [i, v] : lines) {
        EXPECT_LT(i, drawn[1].first_vertex);
        EXPECT_GT(i, drawn[0].first_vertex);
    }
    const ImDrawList* dl = grid_draw_list();
    bool clipped = false;
    for (const ImDrawCmd& cmd : dl->CmdBuffer)
        clipped |= cmd.ClipRect.x == r.x && cmd.ClipRect.y == r.y && cmd.ClipRect.z == r.x + S && cmd.ClipRect.w == r.y + S;
    EXPECT_TRUE(clipped);
}

TEST_F(Cell, BurstBadgeOnlyWhileBurstsAreGrouped) {
    show(12);
    a.bursts = {p};
    for (std::size_t i = 0; i < p.size(); ++i) a.burst_index[p[i]] = 0;
    ui.h.frame();
    EXPECT_TRUE(image_names().empty());  // no film icon while bursts are not grouped

    a.group_bursts = true;
    a.rebuild_displayed();
    ASSERT_EQ(a.displayed.size(), 1u);
    ui.h.frame();
    const std::vector<Drawn> drawn = images();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].name, "icon:film");
    const orva::shell::Rect r = *cell(0);
    EXPECT_NEAR((drawn[0].min.x + drawn[0].max.x) / 2, r.x + 17, 0.01);
    EXPECT_NEAR((drawn[0].min.y + drawn[0].max.y) / 2, r.y + 15, 0.01);
    EXPECT_EQ(app::burst_count(a, p[0]), 12u);
    // The stacked cards reach 8 points beyond the square.
    float right = 0, bottom = 0;
    for (const auto& [i, v] : vertices(orva::slot_color(14))) {
        right = std::max(right, v.x);
        bottom = std::max(bottom, v.y);
    }
    EXPECT_NEAR(right, r.x + S + 8, 0.6);
    EXPECT_NEAR(bottom, r.y + S + 8, 0.6);
}

// ------------------------------------------------------------------------------ the caption

TEST(CellCaption, ShortenedToTheLongestPrefixThatFitsButNeverBelowThreeCharacters) {
    // 10 points per character, the ellipsis included.
    const app::TextWidth width = [](std::string_view s) {
        float n = 0;
        for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u ? 10.0f : 0.0f;
        return n;
    };
    EXPECT_FLOAT_EQ(app::caption_width_available(200, 0), 168);
    EXPECT_FLOAT_EQ(app::caption_width_available(200, 1), 128);
    EXPECT_FLOAT_EQ(app::caption_width_available(200, 5), 128);
    struct Case {
        std::string text;
        float available;
        std::string shown;
    };
    for (const Case& c : {
             Case{"ABCDEFGHIJKLMNOPQRST", 128, "ABCDEFGHIJK…"},      // 12 × 10 ≤ 128
             Case{"ABCDEFGHIJKLMNOPQRST", 168, "ABCDEFGHIJKLMNO…"},  // 16 × 10 ≤ 168
             Case{"ABCDEFGHIJKL", 128, "ABCDEFGHIJKL"},              // fits whole at 120
             Case{"ABCDEFGHIJKLM", 128, "ABCDEFGHIJK…"},
             Case{"ABCDEFGHIJKLMNOPQRST", 120, "ABCDEFGHIJK…"},      // exactly fits
             Case{"ABCDEFG", 5, "ABC…"},                             // never below 3 + …
             Case{"ABCD", 5, "ABC…"},
             Case{"ABC", 5, "ABC"},                                  // fewer than 4: whole
             Case{"ÉÉÉÉÉÉÉÉÉÉ", 60, "ÉÉÉÉÉ…"},                        // characters, not bytes
             Case{"", 5, ""},
         })
        EXPECT_EQ(app::shorten_caption(c.text, c.available, width), c.shown) << c.text << " in " << c.available;
}

TEST_F(Cell, CaptionTextFromThePattern) {
    struct Case {
        const char* pattern;
        std::string caption;
    };
    a.catalog_entries[p[0]].stars = 3;
    for (const Case& c : {Case{"{filename}", "IMG_10000.jpg"},
                          Case{" \t{filename}  ", "IMG_10000.jpg"},   // trimmed: the file name
                          Case{"x{filename}", "xIMG_10000"},           // the pattern language
                          Case{"{filename} ", "IMG_10000.jpg"},
                          Case{"{seq:3}-{stars}", "001-3"}}) {
        a.thumbnail_label_pattern = c.pattern;
        EXPECT_EQ(app::cell_caption(a, p[0], 0), c.caption) << c.pattern;
    }
    a.thumbnail_label_pattern = "{filename}";
    EXPECT_EQ(app::cell_caption(a, testing_support::not_text_path("/shoot/IMG_\xFF.jpg"), 0), "IMG_\xEF\xBF\xBD.jpg");
    EXPECT_EQ(app::cell_caption(a, "/", 0), "");
}

}  // namespace app_thumbnail_cell_test
