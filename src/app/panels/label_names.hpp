#pragma once
// The names of the five colour labels, in the interface language.
#include <cstdint>

#include "i18n.hpp"

namespace app {

// "Rouge"/"Red" … "Violet"/"Purple" for 1 to 5; nullptr for any other value.
inline const char* label_name(std::uint8_t label) {
    switch (label) {
        case 1: return orva::tr("Rouge", "Red");
        case 2: return orva::tr("Jaune", "Yellow");
        case 3: return orva::tr("Vert", "Green");
        case 4: return orva::tr("Bleu", "Blue");
        case 5: return orva::tr("Violet", "Purple");
        default: return nullptr;
    }
}

}  // namespace app
