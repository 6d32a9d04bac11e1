#pragma once
// The body of an application's About window: the rights notice and the maker's link, the
// experimental-software warning, the list of shipped components and their licences, and the
// card of the publisher's sibling product. The window itself, its title area and its
// start-up option belong to the application.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/context.hpp"

namespace orva {

inline constexpr const char* FRAMEWORK_NAME = "OrvaFramework";
inline constexpr const char* FRAMEWORK_VERSION = "0.4.0";

struct AboutRow {
    std::string component;  // or the service
    std::string licence;    // or the terms
};

struct AboutInfo {
    std::string product_name;
    std::string version;
    std::string tagline;
    std::string notice;              // rights line: year and holder
    std::string maker_link_text;     // the maker's address without its scheme
    std::string maker_link_address;
    std::string sibling_link_text;   // the sibling product's web domain
    std::string sibling_link_address;
    std::vector<AboutRow> extra_shipped_rows;   // after the built-in rows
    std::vector<AboutRow> online_service_rows;  // no section when empty
};

// The components every application of the framework ships with, in the order shown.
std::span<const AboutRow> builtin_shipped_rows();

// Name of the texture holding the sibling product's logo.
inline constexpr const char* ABOUT_LOGO_TEXTURE = "orva_kartovelle_logo";

// The logo texture: when `slot` is empty, decodes the embedded logo (a transparent pixel when
// it does not decode) and loads it into `slot`; afterwards returns what the slot holds.
const shell::Texture& about_logo(shell::Context& ctx, std::optional<shell::Texture>& slot);

// Draws the body into the current window, top to bottom. Returns the address of the
// hyperlink clicked in this frame, for the caller to open.
std::optional<std::string> about_window(shell::Context& ctx, const AboutInfo& info,
                                        std::optional<shell::Texture>& logo_slot);

}  // namespace orva
