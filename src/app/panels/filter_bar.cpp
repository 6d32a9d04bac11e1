// The filter band above the central view: search, chips, sort, bursts (browsing views). Empty until its content lands.
#include "app/panels/panels.hpp"

namespace app {

void filter_bar(App&, orva::shell::Rect) {}

}  // namespace app
