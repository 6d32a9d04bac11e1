// The right inspector: histogram, develop sliders, rating, metadata, IPTC (loupe and inspector). Empty until its content lands.
#include "app/panels/panels.hpp"

namespace app {

void inspector_panel(App&, orva::shell::Rect) {}

}  // namespace app
