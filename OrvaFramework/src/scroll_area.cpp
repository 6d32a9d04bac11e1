/*
 * Opens a child window at the content height stored in the parent window's storage, and on
 * destruction measures the content again and stores the new height.
 */
#include "scroll_area.hpp"

#include <algorithm>
#include <cmath>

#include "shell/context.hpp"

namespace orva {

ScrollArea::ScrollArea(const char* id, float max_height) {
    parent_storage_ = ImGui::GetStateStorage();
    key_ = ImGui::GetID((std::string(id) + "##content_height").c_str());
    const float content = parent_storage_->GetFloat(key_, max_height);
    height_ = std::max(1.0f, std::min(max_height, content));
    ImGui::BeginChild(id, ImVec2(0, height_), false, ImGuiWindowFlags_NoSavedSettings);
}

ScrollArea::~ScrollArea() {
    // The cursor must be read before EndChild, while the child is still the current window.
    const float content = std::max(0.0f, ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    ImGui::EndChild();
    if (std::fabs(parent_storage_->GetFloat(key_, -1.0f) - content) >= 0.5f) {
        parent_storage_->SetFloat(key_, content);
        if (auto* ctx = shell::Context::current()) ctx->request_repaint();
    }
}

}  // namespace orva
