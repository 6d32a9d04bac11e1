/*
 * Looks up the photo's info and catalog entry and hands them to the pattern expander; a missing
 * entry becomes a null `info` or zero stars.
 */
#include "app/views/caption.hpp"

#include "app/app.hpp"
#include "base/file_name_text.hpp"
#include "vars/naming.hpp"

namespace app {

std::string caption_file_name(const Path& photo) { return base::file_name_text(photo); }

std::string expand_caption(App& app, const Path& photo, std::size_t index) {
    auto info = app.photo_info.find(photo);
    auto entry = app.catalog_entries.find(photo);
    // `info` points into `photo_info`, so that element must stay in place until the expansion
    // below returns.
    const vars::NamingContext naming{
        .path = photo,
        .info = info != app.photo_info.end() ? &info->second : nullptr,
        .seq = static_cast<std::uint32_t>(index + 1),
        .stars = entry != app.catalog_entries.end() ? entry->second.stars : std::uint8_t{0},
    };
    return vars::expand_pattern(app.thumbnail_label_pattern, naming);
}

}  // namespace app
