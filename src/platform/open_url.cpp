/*
 * Judges by the text alone whether an address may be opened: first the scheme, then the character
 * that starts the host, then every byte of the whole address.
 */
#include "platform/open_url.hpp"

namespace platform {

namespace {

// The prefix must be given in lower case, since only s is folded.
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool is_openable_url(std::string_view url) {
    std::size_t scheme_len = 0;
    if (starts_with_ascii_ci(url, "https://")) scheme_len = 8;
    else if (starts_with_ascii_ci(url, "http://")) scheme_len = 7;
    else return false;
    if (url.size() == scheme_len) return false;
    // The first character after "//" starts the host: a further slash, '?' or '#' means none.
    const char first = url[scheme_len];
    if (first == '/' || first == '?' || first == '#') return false;
    // Unsigned, so that UTF-8 bytes from 0x80 up do not count as below 0x20.
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F || c == ' ' || c == '\\') return false;
    }
    return true;
}

}  // namespace platform
