// The collapsible reference list of the naming-pattern variables, drawn under the thumbnail
// caption row of the Display window. Filled by the naming-pattern module; empty until then.
#include "app/windows/windows.hpp"

namespace app {

void variables_list() {}

}  // namespace app
