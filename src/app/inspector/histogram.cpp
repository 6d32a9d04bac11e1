// The histogram section: the current photo's red, green and blue curves over a common scale,
// and the legend with each channel's mean level.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.hpp"
#include "app/inspector/controls.hpp"
#include "app/inspector/sections.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/label_colors.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/straight_alpha.hpp"
#include "fonts.hpp"
#include "i18n.hpp"
#include "imgui_internal.h"
#include "theme.hpp"

namespace app {

namespace {

// One entry per colour channel. The entry's index in kSeries is also the channel's index in the
// histogram's bins and in the means, so reordering the entries would pair a curve with another
// channel's colour and letter.
struct Series {
    ImU32 fill;      // the label colour at alpha 140
    ImU32 dot;       // the same, opaque
    float x_offset;  // the curves are shifted apart so that all three stay visible
    const char* letter_fr;
    const char* letter_en;
};

// Drawn in this order, so that blue lies on top.
const Series kSeries[3] = {
    {ui::with_alpha(ui::label_colour(1), 140), ui::label_colour(1), 6.0f, "R", "R"},
    {ui::with_alpha(ui::label_colour(3), 140), ui::label_colour(3), 2.0f, "V", "G"},
    {ui::with_alpha(ui::label_colour(4), 140), ui::label_colour(4), -2.0f, "B", "B"},
};

// The area under one curve, filled without outline: the curve is a function of x, so its
// area is the quads between consecutive points and the baseline (the polygon is not convex).
void fill_curve(ImDrawList* dl, const std::array<std::uint32_t, 64>& bins, float scale, ImVec2 a, ImVec2 b,
                float dx, ImU32 colour) {
    // Plots the 64 bins from a.x to b.x, then fills 63 quads down to the baseline.
    const float w = b.x - a.x, h = b.y - a.y;
    ImVec2 points[64];
    for (int i = 0; i < 64; ++i) {
        // The clamp keeps a shifted curve inside the plot: with dx = 6, bin 63 would land 6 pixels
        // past b.x and is drawn at b.x, while bin 0 starts at a.x + 6.
        const float x = std::clamp(a.x + w * static_cast<float>(i) / 63.0f + dx, a.x, b.x);
        // Bins 0 and 63 don't count towards the scale and may exceed it; the limit of 1 cuts them
        // at full height.
        const float share = std::min(static_cast<float>(bins[static_cast<std::size_t>(i)]) / scale, 1.0f);
        // Screen y grows downwards, so height is subtracted from the baseline. A full share
        // reaches 88 % of the plot, leaving space above the peak.
        points[i] = ImVec2(x, b.y - share * h * 0.88f);
    }
    // PrimQuadUV writes textured vertices; the atlas's white pixel makes them come out in the
    // plain colour.
    const ImVec2 uv = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    // Each quad takes 6 indices and 4 vertices. The reservation must match the loop below exactly,
    // because PrimQuadUV writes without growing the buffers.
    dl->PrimReserve(6 * 63, 4 * 63);
    for (int i = 0; i < 63; ++i) {
        const ImVec2 p = points[i], q = points[i + 1];
        dl->PrimQuadUV(ImVec2(p.x, b.y), p, q, ImVec2(q.x, b.y), uv, uv, uv, uv, colour);
    }
}

}  // namespace

std::uint32_t histogram_scale(const decoder::Histogram& histogram) {
    // Starting at 1 keeps the division in fill_curve defined when the inner bins are all empty.
    std::uint32_t scale = 1;
    for (const auto& channel : histogram.bins)
        for (std::size_t i = 1; i <= 62; ++i) scale = std::max(scale, channel[i]);
    return scale;
}

std::array<std::uint32_t, 3> histogram_means(const decoder::Histogram& histogram) {
    std::array<std::uint32_t, 3> means{};
    for (std::size_t c = 0; c < 3; ++c) {
        // 64-bit sums, since count times level, and later times 100, can exceed 32 bits.
        std::uint64_t n = 0, sum = 0;
        for (std::size_t i = 0; i < 64; ++i) {
            n += histogram.bins[c][i];
            // Bin i covers the four levels from 4i to 4i + 3 and is counted at 4i + 2.
            sum += static_cast<std::uint64_t>(histogram.bins[c][i]) * (4 * i + 2);
        }
        // The division truncates: with all counts in bin 32 the level is 130, and 13000 / 255
        // gives 50. Bin 63 alone gives 99, so the result never reaches 100.
        means[c] = n == 0 ? 0 : static_cast<std::uint32_t>(100 * sum / (255 * n));
    }
    return means;
}

std::string histogram_legend_text(std::string_view letter, std::optional<std::uint32_t> mean) {
    std::string text(letter);
    if (!mean) return text + " \u2014";
    std::string value = std::to_string(*mean);
    // Padding to three characters keeps labels equally long in the monospaced font as the digits
    // change: 7 becomes "  7".
    if (value.size() < 3) value.insert(0, 3 - value.size(), ' ');
    return text + " " + value + (orva::english() ? "%" : "\u00A0%");
}

void histogram_legend(const std::optional<std::array<std::uint32_t, 3>>& means) {
    // Measured before the mono font is set, so the row height follows the surrounding font.
    const float row_h = ImGui::GetFrameHeight();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float mid = start.y + row_h * 0.5f;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    orva::FontScope mono("GeistMono", 11);
    float x = start.x;
    for (std::size_t c = 0; c < 3; ++c) {
        const Series& s = kSeries[c];
        dl->AddCircleFilled(ImVec2(x + 6, mid), 5, s.dot);
        x += 12 + spacing;
        const std::string text =
            histogram_legend_text(orva::tr(s.letter_fr, s.letter_en), means ? std::optional((*means)[c]) : std::nullopt);
        const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
        dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(x, std::floor(mid - size.y * 0.5f)),
                    orva::slot_color(ui::kMutedText), text.data(), text.data() + text.size());
        x += size.x + spacing + 6 + spacing;
    }
    // Draw list calls don't move the layout cursor; this item claims the row's space for them.
    ImGui::Dummy(ImVec2(std::max(1.0f, x - start.x), row_h));
}

void histogram_section(App& app, orva::shell::Context& ctx) {
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(ImVec2(width, kHistogramHeight));
    ctx.note_item("inspector/histogram");
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, orva::slot_color(ui::kFieldFill), 4.0f);

    // Stays null both without a current photo and when that photo has no histogram yet; either way
    // a dash is drawn.
    const decoder::Histogram* histogram = nullptr;
    if (const std::optional<Path> photo = app.current_photo())
        if (auto it = app.histograms.find(*photo); it != app.histograms.end()) histogram = &it->second;

    if (histogram) {
        const float scale = static_cast<float>(histogram_scale(*histogram));
        for (std::size_t c = 0; c < 3; ++c)
            fill_curve(dl, histogram->bins[c], scale, a, b, kSeries[c].x_offset, kSeries[c].fill);
    } else {
        orva::FontScope font("Geist", 12);
        const char* dash = "\u2014";
        const ImVec2 size = ImGui::CalcTextSize(dash);
        dl->AddText(ImVec2(std::floor((a.x + b.x - size.x) * 0.5f), std::floor((a.y + b.y - size.y) * 0.5f)),
                    orva::slot_color(ui::kMutedText), dash);
    }
    // Drawn after the curves so that their fill doesn't cover the baseline.
    dl->AddLine(ImVec2(a.x, b.y), ImVec2(b.x, b.y), orva::slot_color(ui::kBorder), 1.0f);
    ui::gap(6);

    // Left empty without a histogram, so the legend shows dashes rather than a mean of 0 %.
    std::optional<std::array<std::uint32_t, 3>> means;
    if (histogram) means = histogram_means(*histogram);
    histogram_legend(means);
    ui::gap(6);
}

}  // namespace app
