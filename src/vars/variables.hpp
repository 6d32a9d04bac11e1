#pragma once
// The reference table of the naming-pattern variables, for the lists shown beside the pattern
// fields. expand_pattern matches the names itself; this table only describes them.
#include <array>
#include <cstdint>
#include <filesystem>

#include "info/photo_info.hpp"

namespace vars {

struct NamingVariable {
    const char* variable;  // as the user types it, braces included
    const char* fr;        // description in French
    const char* en;        // description in English
    const char* example;   // what the variable gives for sample_photo(), as expanded
};

inline constexpr std::array<NamingVariable, 17> NAMING_VARIABLES{{
    {"{filename}", "nom d'origine sans extension", "original name without extension", "IMG_0042"},
    {"{ext}", "extension d'origine (minuscules)", "original extension (lower case)", "cr3"},
    {"{seq}", "numéro de séquence — {seq:4} = complété à 4 chiffres",
     "sequence number — {seq:4} = padded to 4 digits", "7"},
    {"{date}", "date de prise de vue AAAAMMJJ", "capture date YYYYMMDD", "20240309"},
    {"{time}", "heure de prise de vue HHMMSS", "capture time HHMMSS", "140533"},
    {"{year}", "année AAAA", "year YYYY", "2024"},
    {"{month}", "mois MM", "month MM", "03"},
    {"{day}", "jour JJ", "day DD", "09"},
    {"{iso}", "sensibilité ISO", "ISO sensitivity", "400"},
    {"{fnum}", "ouverture (ex. 2.8)", "aperture (e.g. 2.8)", "2.8"},
    {"{shutter}", "vitesse (ex. 1-250)", "shutter speed (e.g. 1-250)", "1-250"},
    {"{focal}", "focale en mm", "focal length in mm", "50"},
    {"{camera}", "boîtier", "camera body", "Maker Model 5"},
    {"{lens}", "objectif", "lens", "50mm F1.8"},
    {"{stars}", "note 0-5", "rating 0-5", "3"},
    {"{width}", "largeur px", "width px", "6000"},
    {"{height}", "hauteur px", "height px", "4000"},
}};

// The photo the examples describe: "IMG_0042.CR3" shot 2024-03-09 14:05:33 at ISO 400, f/2.8,
// 1/250 s and 50 mm, 6000 × 4000 px, with a "Maker Model 5" and a "50mm F1.8" lens; sequence
// number 7 and three stars.
struct SamplePhoto {
    std::filesystem::path path;
    info::PhotoInfo info;
    std::uint32_t seq = 0;
    std::uint8_t stars = 0;
};
const SamplePhoto& sample_photo();

}  // namespace vars
