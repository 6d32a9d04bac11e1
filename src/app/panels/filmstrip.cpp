// The filmstrip and the burst band under the central view (browsing views). Empty until its content lands.
#include "app/panels/panels.hpp"

namespace app {

void film_band(App&, orva::shell::Rect) {}

}  // namespace app
