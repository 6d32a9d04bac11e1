// Font atlases kept on disk: read back whole for the same input, never used when damaged or
// made from other input, a few kept per folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "atlas_check.hpp"
#include "shell/font_builder.hpp"
#include "shell/font_cache.hpp"
#include "support/temp_dir.hpp"

using namespace atlas_check;
namespace fs = std::filesystem;
namespace font_cache = orva::shell::font_cache;
using testing_support::TempDir;

namespace {

std::vector<fs::path> atlas_files(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
    return out;
}

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(FontCache, AnAtlasBuiltOnceIsReadBackWholeForTheSameInput) {
    TempDir dir;
    auto built = built_with(4, 1.0f, dir.path());
    EXPECT_EQ(orva::shell::last_font_build_groups(), 4u);
    const std::vector<fs::path> files = atlas_files(dir.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".atlas");

    auto read_back = built_with(4, 1.0f, dir.path());
    EXPECT_EQ(orva::shell::last_font_build_groups(), 0u) << "read back, not built";
    expect_same_atlas(atlas_of(*built), atlas_of(*read_back));
    // The toolkit's mouse cursors come back with the pixels.
    ImVec2 offset, size, border[2], fill[2];
    EXPECT_TRUE(atlas_of(*read_back).GetMouseCursorTexData(ImGuiMouseCursor_Arrow, &offset, &size, border, fill));

    // Another scale is another input: built, and kept beside the first.
    auto zoomed = built_with(4, 2.0f, dir.path());
    EXPECT_EQ(orva::shell::last_font_build_groups(), 4u);
    EXPECT_EQ(atlas_files(dir.path()).size(), 2u);
    EXPECT_EQ(atlas_of(*zoomed).Fonts[0]->FontSize, 26.0f);
}

TEST(FontCache, ADamagedFileIsNeverUsedAndIsReplaced) {
    TempDir dir;
    auto reference = built_with(2, 1.0f, dir.path());
    const fs::path file = atlas_files(dir.path()).at(0);
    const std::string good = bytes_of(file);
    ASSERT_GT(good.size(), font_cache::kHeaderBytes);

    struct Damage {
        const char* name;
        std::string bytes;
    };
    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x40);
    std::string other_key = good;
    other_key[20] = other_key[20] == 'a' ? 'b' : 'a';
    std::string other_format = good;
    other_format[8] = static_cast<char>(other_format[8] + 1);
    const Damage damages[] = {
        {"empty", ""},
        {"cut in the header", good.substr(0, 30)},
        {"cut by one byte", good.substr(0, good.size() - 1)},
        {"a byte more", good + "x"},
        {"a payload byte changed", flipped},
        {"another key", other_key},
        {"another format", other_format},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        write_bytes(file, d.bytes);
        auto rebuilt = built_with(2, 1.0f, dir.path());
        EXPECT_EQ(orva::shell::last_font_build_groups(), 2u) << "built anew";
        expect_same_atlas(atlas_of(*reference), atlas_of(*rebuilt));
        EXPECT_EQ(bytes_of(file).size(), good.size()) << "a whole atlas kept again";
    }
    auto read_back = built_with(2, 1.0f, dir.path());
    EXPECT_EQ(orva::shell::last_font_build_groups(), 0u);
}

// A payload whose digest matches but whose values are out of bounds (a file written by some
// other program, or damaged before it was digested) leaves the atlas untouched.
TEST(FontCache, APayloadOutOfBoundsLeavesTheAtlasUntouched) {
    TempDir dir;
    auto built = built_with(2, 1.0f, dir.path());
    const std::string payload = bytes_of(atlas_files(dir.path()).at(0)).substr(font_cache::kHeaderBytes);
    ImFontAtlas& atlas = atlas_of(*built);
    const int height = atlas.TexHeight;
    const float first_advance = atlas.Fonts[0]->Glyphs[0].AdvanceX;

    auto with_int_at = [&](std::size_t at, int value) {
        std::string p = payload;
        std::memcpy(p.data() + at, &value, sizeof(value));
        return p;
    };
    // The payload begins with the texture's width and height, the white pixel, the line
    // coordinates, the two rectangle ids and the rectangles' count.
    const std::size_t rect_count_at = 4 + 4 + 8 + sizeof(atlas.TexUvLines) + 4 + 4;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no width", with_int_at(0, 0)},
        {"a huge width", with_int_at(0, 1 << 20)},
        {"a negative height", with_int_at(4, -5)},
        {"a white pixel outside", [&] {
             std::string p = payload;
             const float outside = 3.5f;
             std::memcpy(p.data() + 8, &outside, sizeof(outside));
             return p;
         }()},
        {"too many rectangles", with_int_at(rect_count_at, 1000)},
        {"cut short", payload.substr(0, payload.size() - 7)},
        {"a byte more", payload + "!"},
        {"nothing", std::string()},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(font_cache::load_payload(atlas, bytes));
        EXPECT_EQ(atlas.TexHeight, height);
        EXPECT_EQ(atlas.Fonts[0]->Glyphs[0].AdvanceX, first_advance);
    }
    EXPECT_TRUE(font_cache::load_payload(atlas, payload)) << "the payload as written loads";
}

TEST(FontCache, AFolderKeepsTheMostRecentlyUsedAtlases) {
    TempDir dir;
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 6; ++i) {
        const fs::path old = dir.path() / ("fonts-old" + std::to_string(i) + ".atlas");
        write_bytes(old, "old");
        fs::last_write_time(old, now - std::chrono::hours(10 - i));  // old5 the most recent
    }
    write_bytes(dir.path() / "notes.txt", "not an atlas");
    auto built = built_with(2, 1.0f, dir.path());
    std::vector<std::string> left;
    for (const fs::path& p : atlas_files(dir.path())) left.push_back(p.filename().string());
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), static_cast<std::size_t>(font_cache::kAtlasesKept) + 1);
    // The new atlas (its key is hexadecimal: it sorts first), the three most recent others,
    // and the file that is no atlas.
    EXPECT_EQ(left[0].rfind("fonts-", 0), 0u);
    EXPECT_EQ(left[0].find("old"), std::string::npos);
    EXPECT_EQ(std::vector<std::string>(left.begin() + 1, left.end()),
              (std::vector<std::string>{"fonts-old3.atlas", "fonts-old4.atlas", "fonts-old5.atlas", "notes.txt"}));
}
