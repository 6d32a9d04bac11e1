#pragma once
// The About window's content: the product's header, the framework's About body and the
// start-up option.
#include <cstddef>
#include <string>

#include "about.hpp"

namespace app {

// Third-party components the program is built from: the rows of licences/THIRD-PARTY.md,
// counted when the program is built.
std::size_t third_party_count();
// The licence identifiers those rows use, comma-separated.
const char* third_party_licences();

// The record handed to the About body, in the current language.
orva::AboutInfo about_info();

// Product name, version, framework and tagline.
void about_header(const orva::AboutInfo& info);

}  // namespace app
