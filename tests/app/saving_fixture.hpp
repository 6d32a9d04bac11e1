#pragma once
// A small folder opened in a headless application for the tests of saving: its photos are
// bytes that decode to an error at once (nothing is left to load), the first one is selected,
// and the folder can be replaced by a file, as a card taken out leaves it, so that every save
// fails until it is back.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_ui.hpp"
#include "work/catalog.hpp"

namespace saving {

namespace fs = std::filesystem;

struct SavingFolder {
    testing_support::TempDir dir;
    fs::path shoot = dir / "shoot";
    fs::path A = shoot / "A.JPG";
    fs::path B = shoot / "B.JPG";
    app_ui::AppUi ui;
    app::App& a = ui.app();

    explicit SavingFolder(const std::optional<fs::path>& profile = std::nullopt) : ui(profile) {
        write_photos();
        ui.open_settled(shoot);
        a.current_index = 0;
        ui.h.frames(2);
    }
    void write_photos() {
        dir.write("shoot/A.JPG", "not a jpeg");
        dir.write("shoot/B.JPG", "not a jpeg");
    }
    void replace_folder_by_file() {
        testing_support::remove_all_once_closed(shoot);
        dir.write("shoot", "a file where the folder was");
    }
    void bring_folder_back() {
        fs::remove(shoot);
        write_photos();
    }
    // The photo's rating in the catalogue file; none without an entry.
    std::optional<std::uint8_t> saved_stars(const fs::path& photo) const {
        const auto entries = work::load_catalog(shoot);
        const auto it = entries.find(photo);
        if (it == entries.end()) return std::nullopt;
        return it->second.stars;
    }
    void press(orva::shell::Key key) {
        ui.h.press(key);
        ui.h.frames_until_input_taken();
    }
};

}  // namespace saving
