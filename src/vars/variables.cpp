/*
 * Supplies the fixed photo behind the example column of NAMING_VARIABLES; a value changed here
 * needs its example changed there.
 */
#include "vars/variables.hpp"

#include <optional>

namespace vars {

const SamplePhoto& sample_photo() {
    // Built once, on the first call; later calls share it. Shutter "1/250" expands to "1-250".
    static const SamplePhoto photo{
        .path = "IMG_0042.CR3",
        .info =
            {
                .camera = "Maker Model 5",
                .lens = "50mm F1.8",
                .iso = 400,
                .f_number = 2.8,
                .shutter = "1/250",
                .focal_length = 50.0,
                .date_time = "2024-03-09 14:05:33",
                .width = 6000,
                .height = 4000,
                .captured_ms = std::nullopt,
            },
        .seq = 7,
        .stars = 3,
    };
    return photo;
}

}  // namespace vars
