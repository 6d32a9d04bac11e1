// The left sidebar: folders, filters and quick collections (browsing views). Empty until its content lands.
#include "app/panels/panels.hpp"

namespace app {

void sidebar(App&, orva::shell::Rect) {}

}  // namespace app
