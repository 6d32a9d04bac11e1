/*
 * Searches with lower_bound, which may stop at a later name, hence the equality test; the result
 * points into the table.
 */
#include "embedded.hpp"

#include <algorithm>

namespace orva {

const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> table, std::string_view name) {
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const EmbeddedFile& f, std::string_view n) { return f.name < n; });
    if (it == table.end() || it->name != name) return nullptr;
    return &*it;
}

}  // namespace orva
