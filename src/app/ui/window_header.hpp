#pragma once
// The title and close button of a dialog window whose full content is not drawn yet.
namespace app::ui {

void window_header(const char* title, bool& close);

}  // namespace app::ui
