#include "platform/folders.hpp"

#include <cstdlib>
#include <string>

namespace platform {

namespace {

// The variable's value, or nothing when it is unset or empty.
std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// LOCALAPPDATA wins; then the XDG variable, which counts only when absolute (relative values
// are invalid by the XDG rules and are ignored); then the fallback below $HOME.
std::optional<std::filesystem::path> base_dir(const char* xdg_variable, const char* home_relative) {
    if (auto local = env_value("LOCALAPPDATA")) return std::filesystem::path(*local);
    if (auto xdg = env_value(xdg_variable)) {
        std::filesystem::path p(*xdg);
        if (p.is_absolute()) return p;
    }
    if (auto home = env_value("HOME")) return std::filesystem::path(*home) / home_relative;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> settings_base_dir() { return base_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> state_base_dir() { return base_dir("XDG_STATE_HOME", ".local/state"); }

std::optional<std::filesystem::path> cache_base_dir() { return base_dir("XDG_CACHE_HOME", ".cache"); }

}  // namespace platform
