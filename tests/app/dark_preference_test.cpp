// The desktop's light or dark preference, followed by a window that idles: a change wakes it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app_ui.hpp"
#include "theme.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_dark_preference_test {

using namespace std::chrono_literals;

TEST(DarkPreference, ADesktopChangeIsFollowedWhileTheWindowIdles) {
    // The preference as the platform's watch would report it, changed from a thread of its own.
    std::atomic<bool> dark{false};
    std::mutex m;
    std::function<void()> on_change;
    app::Settings settings = app_ui::AppUi::about_closed();
    settings.appearance.theme = orva::ThemeChoice::System;
    app_ui::AppUi ui(std::nullopt, settings, [&](app::AppInit& init) {
        init.dark_preference = [&]() -> std::optional<bool> { return dark.load(); };
        init.watch_dark_preference = [&](std::function<void()> f) {
            std::lock_guard lock(m);
            on_change = std::move(f);
        };
    });
    ui.h.idle_for(300ms);
    const std::uint8_t light = orva::THEME_INDEX.load();

    std::thread([&] {
        dark = true;
        std::lock_guard lock(m);
        if (on_change) on_change();
    }).join();
    ui.h.idle_for(1000ms);
    EXPECT_NE(orva::THEME_INDEX.load(), light) << "the idle window did not follow the desktop";
    EXPECT_EQ(orva::THEME_INDEX.load(), orva::resolve_palette_index(orva::ThemeChoice::System, true));
}

}  // namespace app_dark_preference_test
