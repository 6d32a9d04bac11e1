#pragma once
#include <string_view>

namespace platform {

// Opens an http(s) address in the default web browser without going through a shell.
// Returns false when the address is not http(s) or the browser could not be started.
bool open_url(std::string_view url);

// The address check of open_url: an http:// or https:// address (scheme in any letter case)
// with something after the scheme, and no control character, space or backslash.
bool is_openable_url(std::string_view url);

}  // namespace platform
