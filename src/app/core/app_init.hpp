#pragma once
// What `main` hands to the application creator, and the seams tests replace.
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "ai/ollama_client.hpp"
#include "app/core/settings.hpp"
#include "base/channel.hpp"
#include "ingest/card_watcher.hpp"
#include "platform/folders.hpp"

namespace app {

// Starts the memory-card watcher that sends its lists on the sender; throws when it cannot.
using CardWatcherStart = std::function<void(base::Sender<std::vector<ingest::CardEntry>>)>;

// What `main` hands to the application creator: the look to apply as soon as the UI context
// exists, then the whole record (whose `appearance` equals the first member).
struct AppInit {
    orva::ThemeSettings appearance;
    Settings settings;
    // Empty: the real watcher over the host's mount table (ingest::start_card_watcher).
    CardWatcherStart card_watcher;
    // Where the local model server is looked for from the first frame on (tests give a port of
    // their own).
    ai::OllamaEndpoint ollama_endpoint;
    // Where built font atlases are kept for the next start; empty: none kept.
    std::filesystem::path font_cache_folder;
    // The desktop's light/dark preference and the start of its watch, which calls the function
    // it is given (from any thread) on each change. Empty: the platform's.
    std::function<std::optional<bool>()> dark_preference;
    std::function<void(std::function<void()>)> watch_dark_preference;
};

// The record of a start with these settings: the font atlases are kept in the user's cache
// folder, beside the thumbnails.
inline AppInit make_app_init(const Settings& s) {
    AppInit init{s.appearance, s, {}, {}, {}};
    if (const auto base = platform::cache_base_dir()) init.font_cache_folder = *base / "vistrelo" / "fonts";
    return init;
}

}  // namespace app
