#pragma once
// Layout pieces shared by the bars and windows of the application: coloured labels, framed
// groups and rows whose items are centred vertically (with a right-aligned tail).
#include <functional>
#include <string>
#include <string_view>

#include "imgui.h"

namespace app::ui {

// A label in `colour`, in the current font or in a named family at a size. Not selectable.
void label(std::string_view text, ImU32 colour);
void label(std::string_view text, ImU32 colour, std::string_view family, float size);

// Vertical space of `points`, beyond the item spacing already left after the previous item.
void gap(float points);

struct FrameLook {
    ImU32 fill = 0;
    ImU32 stroke = 0;
    float stroke_width = 0;
    float radius = 0;
    float left = 0, right = 0, top = 0, bottom = 0;  // inner margins
};

// Draws `content` inside a frame painted behind it; the whole frame is one item of the
// enclosing layout. `stretch_to` > 0 widens the frame to that width.
void framed(const FrameLook& look, const std::function<void()>& content, float stretch_to = 0);

// A left-to-right row of items centred vertically on `mid_y`, `spacing` apart. Each item is
// measured when drawn and placed with its size of the previous frame (kept per window and
// id); a size that changed asks the shell for one more frame, so the layout settles at once.
class Row {
public:
    Row(float x, float mid_y, float spacing) : x_(x), mid_(mid_y), spacing_(spacing) {}
    // Draws one item; its rectangle is noted with the shell under "row/{id}".
    void item(const char* id, const std::function<void()>& draw);
    // Items drawn by `draw` into a nested row that, as a whole, ends at `right`.
    void right_aligned(const char* id, float right, const std::function<void(Row&)>& draw);
    float x() const { return x_; }

private:
    float x_, mid_, spacing_;
    bool first_ = true;
};

}  // namespace app::ui
