#pragma once
// The product's own configuration values, kept here and nowhere else: its name and version,
// the rights line, the maker's web address and the sibling product's web address.
//
// The web addresses are placeholders under the domains reserved for documentation
// (example.com, example.org) until the real ones are decided.

namespace app::product {

inline constexpr const char* kName = "Vistrelo";
inline constexpr const char* kVersion = VISTRELO_VERSION;

inline constexpr const char* kNotice = "\u00A9 2026 Vistrelo";
inline constexpr const char* kMakerLinkText = "vistrelo.example.com";
inline constexpr const char* kMakerLinkAddress = "https://vistrelo.example.com";

inline constexpr const char* kSiblingLinkText = "kartovelle.example.org";
inline constexpr const char* kSiblingLinkAddress = "https://kartovelle.example.org";

}  // namespace app::product
