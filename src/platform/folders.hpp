#pragma once
// Per-user folders of the program. Each returns the base folder (without the product's own
// sub-folder), or nothing when no suitable folder can be determined.
//
// Linux: LOCALAPPDATA when set; else the XDG folders (absolute values only), else under $HOME.
// Windows: %LOCALAPPDATA% when set (tests point it at a temporary folder), else the Local
// AppData known folder, for all three.
#include <filesystem>
#include <optional>

namespace platform {

// Base of the settings folder: $LOCALAPPDATA, else $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> settings_base_dir();
// Base of the crash log: $LOCALAPPDATA, else $XDG_STATE_HOME, else ~/.local/state.
std::optional<std::filesystem::path> state_base_dir();
// Base of the thumbnail cache: $LOCALAPPDATA, else $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::filesystem::path> cache_base_dir();

}  // namespace platform
