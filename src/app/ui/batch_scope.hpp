#pragma once
// The choice of which photos a batch acts on, shared by the IPTC batch form and the windows
// that copy, move, export or rename several photos: the three-way selector, the number of the
// chosen photos (what a frame shows; it follows filters, selection and tags at once) and their
// list with copies of their entries (built when a batch starts, not to be counted).
#include <cstddef>
#include <vector>

#include "app/state/common.hpp"
#include "model/image_meta.hpp"
#include "transfer/job.hpp"

namespace app {

class App;

// One photo of a batch with a copy of its catalogue entry (all defaults when it has none).
struct ScopeItem {
    Path path;
    model::ImageMeta entry;
};

// The photos of the scope: the current photo alone (none without one), every displayed photo
// in displayed order, or every photo of the folder whose entry is tagged, in folder order.
std::vector<ScopeItem> collect_scope(const App& app, transfer::BatchScope scope);

// How many photos `collect_scope` would give, without building the list.
std::size_t scope_count(App& app, transfer::BatchScope scope);

// How many photos of the folder have a catalogue entry with `tagged` set.
std::size_t tagged_photo_count(App& app);

namespace ui {

// Three radio buttons, one per line: the current photo, the displayed photos and the tagged
// photos with their counts. A click sets `scope`. Each radio is noted as "scope/0" to "scope/2"
// and under its text.
void scope_selector(transfer::BatchScope& scope, std::size_t displayed_count, std::size_t tagged_count);

}  // namespace ui
}  // namespace app
