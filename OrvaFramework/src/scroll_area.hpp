#pragma once
// A vertical scroll area with an id and a maximum height: as high as its content up to that
// height, scrolling beyond it. The content height is measured when drawn and used by the next
// frame; a change asks the shell for one more frame, so the area settles at once.
#include <string>

#include "imgui.h"

namespace orva {

class ScrollArea {
public:
    ScrollArea(const char* id, float max_height);
    ~ScrollArea();
    ScrollArea(const ScrollArea&) = delete;
    ScrollArea& operator=(const ScrollArea&) = delete;

    float height() const { return height_; }  // the height the area took in this frame

private:
    ImGuiStorage* parent_storage_;
    ImGuiID key_;
    float height_;
};

}  // namespace orva
