// Ingest from a card or a folder (file operations). Until its full content lands, the window shows its title and can be closed.
#include "app/ui/window_header.hpp"
#include "app/windows/windows.hpp"

namespace app {

void ingest_window(float, const char*, int, const char* title, App&, bool& close) { ui::window_header(title, close); }

}  // namespace app
