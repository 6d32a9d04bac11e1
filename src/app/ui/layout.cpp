/*
 * Places and paints items whose size is known only after they have been drawn. `framed` solves
 * this within one frame by painting the background afterwards into a lower draw channel. `Row`
 * remembers the sizes of the previous frame in the window's ImGui storage, places items by them,
 * and asks for another frame when a size has changed.
 */
#include "app/ui/layout.hpp"

#include <algorithm>
#include <cmath>

#include "fonts.hpp"
#include "shell/context.hpp"

namespace app::ui {

namespace {

void ask_another_frame() {
    if (auto* ctx = orva::shell::Context::current()) ctx->request_repaint();
}

// Stores `value` under `key` of the current window; true when it differed from what was kept.
bool keep(ImGuiID key, float value) {
    // A missing key reads as -1, so even a first size of 0 counts as a change. The tolerance of
    // 0.01 keeps rounding noise from asking for frames without end.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    if (std::fabs(storage->GetFloat(key, -1.0f) - value) < 0.01f) return false;
    storage->SetFloat(key, value);
    return true;
}

}  // namespace

void label(std::string_view text, ImU32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // Takes the text by its two ends, so the view needs no closing zero and a "%" is drawn as it
    // is.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void label(std::string_view text, ImU32 colour, std::string_view family, float size) {
    orva::FontScope font(family, size);
    label(text, colour);
}

void gap(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

void framed(const FrameLook& look, const std::function<void()>& content, float stretch_to) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImDrawListSplitter splitter;
    // Content goes to channel 1 and the frame to channel 0; `Merge` puts channel 0 first, and so
    // behind. The splitter is local, which lets one frame be drawn inside another.
    splitter.Split(list, 2);
    splitter.SetCurrentChannel(list, 1);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(start.x + look.left, start.y + look.top));
    ImGui::BeginGroup();
    if (content) content();
    ImGui::EndGroup();
    ImVec2 end = ImGui::GetItemRectMax();
    // With a start of 100, margins of 8 and content ending at 160, the right edge is 168; a
    // `stretch_to` of 100 moves it to 200. The inner `max` covers content that drew nothing.
    end.x = std::max(end.x, start.x + look.left) + look.right;
    end.y = std::max(end.y, start.y + look.top) + look.bottom;
    if (stretch_to > 0) end.x = std::max(end.x, start.x + stretch_to);
    ImGui::SetCursorScreenPos(start);
    // Spans the whole frame from its start, so the outer group includes the margins and the
    // enclosing layout moves on past them.
    ImGui::Dummy(ImVec2(end.x - start.x, end.y - start.y));
    ImGui::EndGroup();
    splitter.SetCurrentChannel(list, 0);
    if (look.fill & IM_COL32_A_MASK) list->AddRectFilled(start, end, look.fill, look.radius);
    if (look.stroke_width > 0 && (look.stroke & IM_COL32_A_MASK)) {
        const float h = look.stroke_width * 0.5f;  // the outline lies inside the frame
        list->AddRect(ImVec2(start.x + h, start.y + h), ImVec2(end.x - h, end.y - h), look.stroke, look.radius, 0,
                      look.stroke_width);
    }
    splitter.Merge(list);
}

void Row::item(const char* id, const std::function<void()>& draw) {
    ImGui::PushID(id);
    const ImGuiID height_key = ImGui::GetID("h");
    const float height = std::max(0.0f, ImGui::GetStateStorage()->GetFloat(height_key, 0.0f));
    if (!first_) x_ += spacing_;
    first_ = false;
    const float top = std::round(mid_ - height * 0.5f);
    ImGui::SetCursorScreenPos(ImVec2(x_, top));
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Marks where this item's vertices begin, so that the correction below moves only what `draw`
    // added.
    const int first_vertex = list->VtxBuffer.Size;
    ImGui::BeginGroup();
    if (draw) draw();
    ImGui::EndGroup();
    const ImVec2 size = ImGui::GetItemRectSize();
    if (keep(height_key, size.y)) {
        // A new item, or one whose height changed: what it drew is moved onto the row's middle
        // at once, so that no frame shows it off its line; the next frame places it there.
        const float dy = std::round(mid_ - size.y * 0.5f) - top;
        // A new item on middle 20 starts at 20; once measured as 14 high its top belongs at 13, so
        // its vertices move by -7. Only the picture moves: ImGui keeps the item's rectangle at the
        // old place for this frame.
        if (dy != 0.0f)
            for (int i = first_vertex; i < list->VtxBuffer.Size; ++i) list->VtxBuffer[i].pos.y += dy;
        ask_another_frame();
    }
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item(std::string("row/") + id);
    ImGui::PopID();
    x_ += size.x;
}

void Row::right_aligned(const char* id, float right, const std::function<void(Row&)>& draw) {
    ImGui::PushID(id);
    const ImGuiID width_key = ImGui::GetID("w");
    const float width = std::max(0.0f, ImGui::GetStateStorage()->GetFloat(width_key, 0.0f));
    // The tail starts its kept width before `right`, but never over earlier items: `right` 300 and
    // width 80 give 220, while `x_` 230 with spacing 8 gives 238. On the first frame the width is
    // 0, so it starts at `right` at the earliest and settles in the next frame.
    const float start = std::max(x_ + (first_ ? 0.0f : spacing_), right - width);
    Row inner(start, mid_, spacing_);
    if (draw) draw(inner);
    if (keep(width_key, inner.x() - start)) ask_another_frame();
    ImGui::PopID();
    x_ = std::max(x_, inner.x());
    first_ = false;
}

}  // namespace app::ui
