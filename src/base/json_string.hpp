#pragma once
// Text written as a JSON string, as every file of the program's own writes it (the catalogue,
// the file jobs' journals).
#include <string>
#include <string_view>

namespace base::json {

// Appends `text` as a JSON string: the quotation mark and the backslash escaped, \b \t \n \f \r
// for those control characters and \u00 with two lower-case hexadecimal digits for the others
// below 0x20; every other character as it stands, in UTF-8. Ill-formed UTF-8 would make the whole
// file unreadable: each stray byte goes in as U+FFFD.
void put_string(std::string& out, std::string_view text);

}  // namespace base::json
