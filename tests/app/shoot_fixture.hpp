#pragma once
// A folder of eleven photos held in memory (no files, no workers), with ratings, labels,
// flags and bursts chosen so that every filter and counter of the browsing panels gives a
// different answer; and a look into the draw lists of the last frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_ui.hpp"
#include "imgui.h"

namespace shoot {

using Path = std::filesystem::path;

// Photos "IMG_0001.JPG" to "IMG_0011.JPG", called a to k:
//   a no entry          b 5★ red, tagged   c 0★ rejected   d 4★          e 3★ rejected
//   f 2★ yellow          g 0★ green         h 4★            i no entry    j 1★ yellow   k 2★
// Bursts {a b} {c d} {e f} {g h} {i j} {k}. Every photo has its (empty) EXIF summary, so
// nothing is read from disk and the bursts are not regrouped.
struct Shoot {
    app_ui::AppUi ui;
    app::App& a = ui.app();

    Shoot() {
        a.current_folder = "/shoot";
        for (char c = 'a'; c <= 'k'; ++c) a.folder_photos.push_back(photo(c));
        auto entry = [&](char c, std::uint8_t stars, std::optional<std::uint8_t> colour, bool reject, bool tagged) {
            model::ImageMeta& e = a.catalog_entries[photo(c)];
            e.stars = stars;
            e.color = colour;
            e.reject = reject;
            e.tagged = tagged;
        };
        entry('b', 5, 1, false, true);
        entry('c', 0, std::nullopt, true, false);
        entry('d', 4, std::nullopt, false, false);
        entry('e', 3, std::nullopt, true, false);
        entry('f', 2, 2, false, false);
        entry('g', 0, 3, false, false);
        entry('h', 4, std::nullopt, false, false);
        entry('j', 1, 2, false, false);
        entry('k', 2, std::nullopt, false, false);
        for (const Path& p : a.folder_photos) a.photo_info[p] = {};
        for (std::string_view group : {"ab", "cd", "ef", "gh", "ij", "k"}) {
            std::vector<Path> members;
            for (char c : group) {
                members.push_back(photo(c));
                a.burst_index[photo(c)] = a.bursts.size();
            }
            a.bursts.push_back(std::move(members));
        }
        a.rebuild_displayed();
        ui.h.frames(2);
    }

    static Path photo(char c) {
        const int n = c - 'a' + 1;
        return Path("/shoot") / ((n < 10 ? "IMG_000" : "IMG_00") + std::to_string(n) + ".JPG");
    }
    // The photos named by their letters, in that order.
    static std::vector<Path> photos(std::string_view letters) {
        std::vector<Path> out;
        for (char c : letters) out.push_back(photo(c));
        return out;
    }

    // Sets the filter as if it had been chosen earlier, with the displayed list following,
    // and lets the bars settle (a new item is placed by its size of the frame before).
    void use_filter(const model::PhotoFilter& f) {
        a.filter = f;
        a.rebuild_displayed();
        ui.h.frames(2);
    }
    orva::shell::Rect item(const std::string& key) {
        auto r = ui.h.context().noted_item(key);
        EXPECT_TRUE(r.has_value()) << "no item noted as " << key;
        return r.value_or(orva::shell::Rect{});
    }
};

// Filters of one criterion.
inline model::PhotoFilter min_rating(std::uint8_t n) {
    model::PhotoFilter f;
    f.min_rating = n;
    return f;
}
inline model::PhotoFilter label(std::uint8_t n) {
    model::PhotoFilter f;
    f.label = n;
    return f;
}
inline model::PhotoFilter rejects(model::RejectMode m) {
    model::PhotoFilter f;
    f.reject_mode = m;
    return f;
}
inline model::PhotoFilter tagged() {
    model::PhotoFilter f;
    f.tagged_only = true;
    return f;
}

// Some vertex of the last frame in exactly `colour` lies inside `r`.
inline bool drawn_in(const orva::shell::Headless& h, orva::shell::Rect r, ImU32 colour) {
    const ImDrawData* d = h.draw_data();
    if (!d) return false;
    for (int l = 0; l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
            if (v.col == colour && v.pos.x >= r.x - 0.5f && v.pos.x <= r.right() + 0.5f && v.pos.y >= r.y - 0.5f &&
                v.pos.y <= r.bottom() + 0.5f)
                return true;
    return false;
}

}  // namespace shoot
