// The palette table in code against the table text kept beside the framework's assets.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "theme.hpp"

namespace {

// Reads the palette text table row by row and checks that the palettes in code hold the same
// colours. Each row is split at its bars, each colour cell is parsed into an Rgba, and both sides
// are printed as hex so that a mismatch shows readable colours. The row number is also the index
// into the colours, so rows must come in order from 0. A second test pins the family and darkness
// of the five palettes by index.
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string cell;
    std::getline(in, cell, '|');  // before the first bar
    while (std::getline(in, cell, '|')) {
        auto b = cell.find_first_not_of(' ');
        auto e = cell.find_last_not_of(' ');
        out.push_back(b == std::string::npos ? std::string() : cell.substr(b, e - b + 1));
    }
    // Only text after the last bar makes an extra cell: "| a | b | " gives "a", "b" and "", and
    // the empty one goes.
    if (!out.empty() && out.back().empty()) out.pop_back();  // after the last bar
    return out;
}

std::optional<orva::Rgba> parse_colour(const std::string& text) {
    if (text.size() != 9 || text[0] != '#') return std::nullopt;
    std::uint32_t v = 0;
    auto r = std::from_chars(text.data() + 1, text.data() + text.size(), v, 16);
    // from_chars stops at the first character that is not a hex digit, so "#12G45678" is caught
    // only by the end check.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return orva::Rgba{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

std::string hex(orva::Rgba c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", c.r, c.g, c.b, c.a);
    return buf;
}

}  // namespace

TEST(Palettes, EveryColourMatchesTheTableText) {
    // Not beside __FILE__: a compiler cache may make that name relative to the build folder.
    const auto path = std::filesystem::path(VISTRELO_SOURCE_DIR) / "OrvaFramework/assets/palettes.txt";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;

    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(cells(line), (std::vector<std::string>{"Slot", "Role", "Paper", "Night", "Oscilloscope", "Lab", "Draft"}));

    int next_slot = 0;
    while (std::getline(in, line)) {
        auto row = cells(line);
        // An empty first cell must be skipped before std::stoi, which throws on it.
        if (row.empty() || row[0].empty() || row[0].find_first_not_of("0123456789") != std::string::npos)
            continue;  // the separator line
        // Slot, role and five colours; the loop below reads up to row[6].
        ASSERT_EQ(row.size(), 7u) << line;
        ASSERT_EQ(std::stoi(row[0]), next_slot) << line;
        for (std::size_t p = 0; p < 5; ++p) {
            auto colour = parse_colour(row[2 + p]);
            ASSERT_TRUE(colour) << line;
            EXPECT_EQ(hex(orva::PALETTES[p].colours[next_slot]), hex(*colour))
                << "slot " << next_slot << " (" << row[1] << ") of palette " << p;
        }
        ++next_slot;
    }
    // Without this count a table with no rows would pass.
    EXPECT_EQ(next_slot, 48);
}

TEST(Palettes, FamiliesAndDarkFlags) {
    using F = orva::PaletteFamily;
    const std::pair<F, bool> expected[] = {
        {F::Plain, false}, {F::Plain, true}, {F::Oscilloscope, true}, {F::GraphPaper, false}, {F::Handwritten, false}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(orva::PALETTES[i].family, expected[i].first) << i;
        EXPECT_EQ(orva::PALETTES[i].dark, expected[i].second) << i;
    }
}
