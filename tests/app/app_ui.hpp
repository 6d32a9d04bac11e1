#pragma once
// An application driven through real headless frames with a settings folder of its own, for
// the tests of its bars and windows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include <string>

#include "base/language.hpp"
#include "app/app.hpp"
#include "app/core/app_init.hpp"
#include "app/core/settings.hpp"
#include "base/channel.hpp"
#include "ingest/card_watcher.hpp"
#include "i18n.hpp"
#include "shell/headless.hpp"
#include "support/closed_port.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace app_ui {

using CardSender = base::Sender<std::vector<ingest::CardEntry>>;

// The start-up record of a test: instead of the real memory-card watcher (which reads the
// host's mount table), the record's sender of card lists is handed to `cards`; the local model
// server is looked for on a port where nothing listens, whatever runs on this machine (a test
// that wants one points `ollama_endpoint` at its own stand-in).
inline app::AppInit test_init(const app::Settings& settings, std::shared_ptr<CardSender> cards) {
    app::AppInit init = app::make_app_init(settings);
    init.ollama_endpoint = {"127.0.0.1", testing_support::closed_loopback_port()};
    // Every test process starts an App with the same fonts: the first to build the atlas
    // keeps it for all the others, in the build's folder (never a user profile).
    init.font_cache_folder = VISTRELO_TEST_FONT_CACHE;
    init.card_watcher = [cards = std::move(cards)](CardSender tx) {
        if (cards) *cards = std::move(tx);
    };
    return init;
}

// Frames take in every decoded image they may (the per-frame counts still hold) however long the
// machine takes: what a test sees then does not depend on its speed. The tests of the frame's
// upload time set a budget and a clock of their own.
inline void unbounded_upload_time(app::App& a) {
    a.preview_upload_budget = std::chrono::microseconds::max();
    a.thumbnail_upload_budget = std::chrono::microseconds::max();
}

// Opens `folder` as a pick of the user does, then runs frames until it is open: the journals of a
// rename or a move cut short in it are settled off the UI thread first, over frames.
inline void open_settled(orva::shell::Headless& h, app::App& a, const std::filesystem::path& folder) {
    a.open_folder(folder);
    EXPECT_TRUE(testing_support::wait_until([&] {
        h.frame();
        return !a.folder_opening;
    })) << "the journals of " << folder << " are still being settled";
}

// Runs frames until the folder being opened shows: it is read (and its journals settled first)
// off the UI thread, over frames.
inline bool folder_shown(orva::shell::Headless& h, app::App& a) {
    return testing_support::wait_until([&] {
        h.frame();
        return !a.folder_opening;
    });
}

// Runs frames until the autosave written in the background (if one runs) has ended and been
// taken in: its end wakes the loop, and the frame after it knows what it wrote or not.
inline bool autosave_settled(orva::shell::Headless& h, app::App& a) {
    return testing_support::wait_until([&] {
        h.frame();
        return !a.background_save;
    });
}

// Runs frames until a close asked for has come to its end: the window closes, or the quit
// question stands with no save of it still being written (what is unsaved at the close is written
// in the background first). True when the window closes.
inline bool quit_settled(orva::shell::Headless& h, app::App& a) {
    bool closed = false;
    const bool settled = testing_support::wait_until([&] {
        h.frame();
        closed = h.context().close_window_asked();
        return closed || !a.background_save;
    });
    return settled && closed;
}

// The user closes the window and what follows runs its course: true once the application is
// gone (its end run, as the native loop runs it once the window has closed).
inline bool close_settled(orva::shell::Headless& h, app::App& a) {
    if (h.ask_to_close()) return true;
    if (!quit_settled(h, a)) return false;
    h.exit();
    return true;
}

class AppUi {
public:
    // Starts the application on `settings` (by default with the About window closed, so
    // that it covers nothing) and lets the layout settle.
    explicit AppUi(app::Settings settings = about_closed()) : AppUi(std::nullopt, std::move(settings)) {}
    // The same with the settings folder under `profile`, which outlives the application: what a
    // run leaves there for the next start.
    // `adjust` changes the start-up record before the application is made (its seams).
    explicit AppUi(const std::optional<std::filesystem::path>& profile, app::Settings settings = about_closed(),
                   const std::function<void(app::AppInit&)>& adjust = {})
        : env_("LOCALAPPDATA", profile.value_or(profile_.path()).c_str()) {
        orva::set_language(settings.lang);
        app_ = &static_cast<app::App&>(h.create([&](orva::shell::Context& ctx) {
            app::AppInit init = test_init(settings, cards_);
            if (adjust) adjust(init);
            return std::unique_ptr<orva::shell::Application>(app::App::create(ctx, std::move(init)));
        }));
        unbounded_upload_time(*app_);
        h.frames(3);
    }
    ~AppUi() {
        orva::set_language(orva::Language::Fr);
        base::set_english(false);
    }

    static app::Settings about_closed() {
        app::Settings s;
        s.hide_about_on_startup = true;
        return s;
    }

    app::App& app() { return *app_; }
    void open_settled(const std::filesystem::path& folder) { app_ui::open_settled(h, *app_, folder); }
    bool folder_shown() { return app_ui::folder_shown(h, *app_); }
    // Sends card lists to the application as the watcher would.
    CardSender& cards() { return *cards_; }

    // Clicks an item noted in the last frame; fails the test when there was none.
    void click(const std::string& key) {
        ASSERT_TRUE(h.click_item(key)) << "no item noted as " << key;
        h.frame();
    }
    bool noted(const std::string& key) { return h.context().noted_item(key).has_value(); }

    std::filesystem::path settings_file() const { return profile_.path() / "Vistrelo" / "settings.json"; }
    // What settings.json holds now, or nothing when it was not written.
    std::optional<app::Settings> saved() const {
        if (!std::filesystem::exists(settings_file())) return std::nullopt;
        return app::parse_settings_json(testing_support::read_file(settings_file()));
    }
    void forget_saved() { std::filesystem::remove(settings_file()); }

    orva::shell::Headless h{1400, 900};

private:
    testing_support::TempDir profile_;
    testing_support::ScopedEnv env_;
    app::App* app_ = nullptr;
    std::shared_ptr<CardSender> cards_ = std::make_shared<CardSender>();
};

}  // namespace app_ui
