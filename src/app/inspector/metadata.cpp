// The inspector's metadata section: ten read-only facts about the current photo, eight from its
// EXIF summary, then its file's size on disk and its format, as label and value rows. The size
// is read on the pool (never on the UI thread, where a slow or hung network folder would freeze
// the window), and only when it may have changed: when the photo is shown, when the window gains
// the focus (what changed outside while it was away shows then) and after the program's own
// file jobs. No timer reads it, so an idle window draws nothing.
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/app.hpp"
#include "app/inspector/sections.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/layout.hpp"
#include "base/os_file.hpp"
#include "base/utf8.hpp"
#include "fonts.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "theme.hpp"
#include "widgets.hpp"
#include "work/pool.hpp"

namespace app {

using orva::shell::Context;

namespace {

constexpr std::string_view kMissing = "—";
constexpr float kValueSize = 12.0f;

// `value` with a fixed number of decimals and a decimal point in every language.
std::string fixed(double value, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return std::string(kMissing);
    return std::string(buf, r.ptr);
}

// The size in bytes in units of 1024: "{:.2} GB", "{:.1} MB", "{:.1} KB" or "{} B".
std::string size_text(std::uintmax_t bytes) {
    constexpr std::uintmax_t kKib = 1024, kMib = kKib * 1024, kGib = kMib * 1024;
    const double b = static_cast<double>(bytes);
    if (bytes >= kGib) return fixed(b / static_cast<double>(kGib), 2) + " GB";
    if (bytes >= kMib) return fixed(b / static_cast<double>(kMib), 1) + " MB";
    if (bytes >= kKib) return fixed(b / static_cast<double>(kKib), 1) + " KB";
    return std::to_string(bytes) + " B";
}

// The file name's part after its last ".", upper-cased; none when the name has no ".", its only
// "." is its first character, nothing follows it, or the name is not valid text.
std::optional<std::string> format_text(const Path& photo) {
    const std::string name = base::os::name_bytes(photo.filename());
    if (!base::valid_utf8(name)) return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    return orva::upper_case(std::string_view(name).substr(dot + 1));
}

std::optional<std::uintmax_t> size_on_disk(const Path& photo) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(photo, ec);
    if (ec) return std::nullopt;
    return size;
}

// Starts the read of the photo's size on a thread of its own, not on the pool: a read that
// hangs (a network folder gone away) then holds only its own thread, where on a small machine
// it could take the pool's one worker and with it every preview and other read. Its answer
// wakes the run loop.
void start_size_read(App& app, const Path& photo) {
    FileSizeWatch& watch = app.file_size_watch;
    const std::uint64_t number = ++watch.started;
    watch.reading.insert_or_assign(photo, number);
    if (watch.shown == photo) watch.wanted = number;
    auto job = [tx = watch.tx, photo, number, read = app.file_size_reader] {
        std::optional<std::uintmax_t> size;
        try {
            size = read ? read(photo) : size_on_disk(photo);
        } catch (...) {
            size.reset();
        }
        tx.send(FileSizeRead{photo, number, size});
    };
    try {
        std::thread(job).detach();
    } catch (...) {
        work::spawn(std::move(job));  // no thread to be had: the pool reads it
    }
}

// Takes in the answers of the size reads and starts a read when the shown size may have
// changed: a photo newly shown, the window's focus gained, the program's own file jobs. A
// photo whose read has not answered gets no second one (it is read again once it answers).
void watch_file_size(App& app, Context& ctx, const std::optional<Path>& photo) {
    FileSizeWatch& watch = app.file_size_watch;
    if (!watch.rx) {
        const orva::shell::Waker waker = ctx.waker();
        auto [tx, rx] = base::channel<FileSizeRead>([waker] { waker.wake(); });
        watch.tx = std::move(tx);
        watch.rx = std::move(rx);
    }
    bool read = false;
    while (std::optional<FileSizeRead> answer = watch.rx->try_recv()) {
        if (auto it = watch.reading.find(answer->path); it != watch.reading.end() && it->second == answer->number)
            watch.reading.erase(it);
        if (!watch.shown || answer->path != *watch.shown) continue;
        if (answer->number == watch.wanted) watch.size = answer->size;
        if (std::exchange(watch.again, false)) read = true;
    }
    bool newly_shown = false;
    if (photo != watch.shown) {
        watch.shown = photo;
        watch.size.reset();
        watch.wanted = 0;
        watch.again = false;
        newly_shown = true;
    }
    if (ctx.focus_gains() != watch.focus_gains) {
        watch.focus_gains = ctx.focus_gains();
        read = true;
    }
    if (std::exchange(watch.stale, false)) read = true;
    if (!photo || (!read && !newly_shown)) return;
    if (auto running = watch.reading.find(*photo); running != watch.reading.end()) {
        // Shown again while its read runs: that read's answer is shown; anything that may have
        // changed the file since it started asks for one more.
        if (newly_shown) watch.wanted = running->second;
        watch.again = watch.again || read;
        return;
    }
    start_size_read(app, *photo);
}

struct MetadataRow {
    const char* label;
    std::string value;
};

template <class T, class F>
std::string or_missing(const std::optional<T>& value, F&& text) {
    return value ? text(*value) : std::string(kMissing);
}

std::array<MetadataRow, 10> metadata_values(const App& app, const std::optional<Path>& photo) {
    using orva::tr;
    const info::PhotoInfo none;
    const info::PhotoInfo* info = &none;
    if (photo)
        if (auto it = app.photo_info.find(*photo); it != app.photo_info.end()) info = &it->second;
    const auto as_is = [](const std::string& s) { return s; };
    std::string dimensions(kMissing);
    if (info->width && info->height)
        dimensions = std::to_string(*info->width) + " \u00D7 " + std::to_string(*info->height);
    std::string size(kMissing), format(kMissing);
    if (photo) {
        if (app.file_size_watch.shown == photo && app.file_size_watch.size) size = size_text(*app.file_size_watch.size);
        format = or_missing(format_text(*photo), as_is);
    }
    return {{
        {tr("Appareil", "Camera"), or_missing(info->camera, as_is)},
        {tr("Objectif", "Lens"), or_missing(info->lens, as_is)},
        {tr("Ouverture", "Aperture"), or_missing(info->f_number, [](double f) { return "f/" + orva::format_decimals(f, 1); })},
        {tr("Vitesse", "Shutter"), or_missing(info->shutter, as_is)},
        {"ISO", or_missing(info->iso, [](std::uint32_t iso) { return std::to_string(iso); })},
        {tr("Focale", "Focal length"), or_missing(info->focal_length, [](double mm) { return fixed(mm, 0) + " mm"; })},
        {"Date", or_missing(info->date_time, as_is)},
        {"Dimensions", std::move(dimensions)},
        {tr("Taille", "Size"), std::move(size)},
        {"Format", std::move(format)},
    }};
}

// One row: the label at the left in the body style (secondary text), the value right-aligned in
// the monospace font at 12 (text). Values come from the file and are drawn as they are.
void metadata_row(Context& ctx, int index, const MetadataRow& row) {
    ImGui::PushID(index);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const float height = ImGui::GetFrameHeight();
    ui::Row line(start.x, start.y + height * 0.5f, ImGui::GetStyle().ItemSpacing.x);
    line.item("label", [&] {
        orva::FontScope font(orva::TextStyle::Body);
        ui::label(row.label, orva::slot_color(ui::kSecondaryText));
    });
    line.right_aligned("value", right, [&](ui::Row& tail) {
        tail.item("text", [&] {
            ui::label(row.value, orva::slot_color(ui::kText), orva::text_style_family(orva::TextStyle::Monospace),
                      kValueSize);
        });
        ctx.note_item(std::string("metadonnees/") + row.label + "/" + row.value);
    });
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(std::max(0.0f, right - start.x), height));
    ImGui::PopID();
}

}  // namespace

void metadata_section(App& app, Context& ctx) {
    const std::optional<Path> photo = app.current_photo();
    watch_file_size(app, ctx, photo);
    const std::array<MetadataRow, 10> rows = metadata_values(app, photo);
    ui::gap(4);
    for (std::size_t i = 0; i < rows.size(); ++i) metadata_row(ctx, static_cast<int>(i), rows[i]);
    ui::gap(4);
}

}  // namespace app
