/*
 * Turns the choice of current, displayed or tagged photos into a list with copied entries, into a
 * count, or into radio buttons. The list looks each photo up in `catalog_entries` as it goes,
 * while the tagged count is read from `folder_counts()`. The selector gets its counts from the
 * caller and writes the choice back through its reference, so the same value can then be given to
 * `collect_scope`.
 */
#include "app/ui/batch_scope.hpp"

#include <optional>
#include <string>

#include "app/app.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "shell/context.hpp"
#include "work/catalog.hpp"

namespace app {

namespace {

ScopeItem item_of(const App& app, const Path& photo) {
    const auto it = app.catalog_entries.find(photo);
    // The entry is cloned, so the item holds its own metadata and keeps no reference into the
    // catalogue map.
    return ScopeItem{photo, it != app.catalog_entries.end() ? work::clone_catalog_entry(it->second) : model::ImageMeta{}};
}

bool is_tagged(const App& app, const Path& photo) {
    const auto it = app.catalog_entries.find(photo);
    return it != app.catalog_entries.end() && it->second.tagged;
}

}  // namespace

std::vector<ScopeItem> collect_scope(const App& app, transfer::BatchScope scope) {
    std::vector<ScopeItem> items;
    switch (scope) {
        case transfer::BatchScope::Current:
            if (const std::optional<Path> photo = app.current_photo()) items.push_back(item_of(app, *photo));
            break;
        case transfer::BatchScope::Displayed:
            items.reserve(app.displayed.size());
            for (const Path& photo : app.displayed) items.push_back(item_of(app, photo));
            break;
        case transfer::BatchScope::Tagged:
            // Walks the whole folder rather than `displayed`, so a tagged photo missing from the
            // displayed list is still taken.
            for (const Path& photo : app.folder_photos)
                if (is_tagged(app, photo)) items.push_back(item_of(app, photo));
            break;
    }
    return items;
}

std::size_t scope_count(App& app, transfer::BatchScope scope) {
    switch (scope) {
        case transfer::BatchScope::Current: return app.current_photo() ? 1 : 0;
        case transfer::BatchScope::Displayed: return app.displayed.size();
        case transfer::BatchScope::Tagged: return tagged_photo_count(app);
    }
    // Reached for a value that matches no case; `collect_scope` gives an empty list for it too.
    return 0;
}

std::size_t tagged_photo_count(App& app) { return app.folder_counts().tagged; }

namespace ui {

void scope_selector(transfer::BatchScope& scope, std::size_t displayed_count, std::size_t tagged_count) {
    using transfer::BatchScope;
    struct Choice {
        BatchScope value;
        std::string text;
    };
    const Choice choices[] = {
        {BatchScope::Current, orva::tr("Photo courante", "Current photo")},
        {BatchScope::Displayed, orva::tr("Photos affichées ({})", "Displayed photos ({})")},
        {BatchScope::Tagged, orva::tr("Photos taguées ({})", "Tagged photos ({})")},
    };
    orva::shell::Context* ctx = orva::shell::Context::current();
    for (const Choice& choice : choices) {
        std::string text = choice.text;
        // The current-photo choice also gets the tagged count here, but its text has no {} and so
        // never shows it.
        const std::size_t count = choice.value == BatchScope::Displayed ? displayed_count : tagged_count;
        if (const std::size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, std::to_string(count));
        const int value = static_cast<int>(choice.value);
        // A fixed id under the text, so the radio keeps its identity while its count changes.
        const std::string label = text + "###vs_scope_" + std::to_string(value);
        // Radios drawn before the clicked one still show the old choice in this frame.
        if (ImGui::RadioButton(label.c_str(), scope == choice.value)) scope = choice.value;
        if (ctx) {
            ctx->note_item("scope/" + std::to_string(value));
            ctx->note_item(text);
        }
    }
}

}  // namespace ui
}  // namespace app
