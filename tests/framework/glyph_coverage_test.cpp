// Every character of every string literal of the program has a glyph in the baked font
// atlas: the sources under src/ and OrvaFramework/ are scanned, their literals decoded, and
// each code point looked up in every baked font (no ImGui fallback glyph allowed).
#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fonts.hpp"
#include "shell/headless.hpp"

#ifndef VISTRELO_SOURCE_DIR
#error "VISTRELO_SOURCE_DIR must name the source tree"
#endif

namespace fs = std::filesystem;

namespace {

struct CodePoint {
    int line = 0;
    char32_t cp = 0;
    bool operator==(const CodePoint&) const = default;
};

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends a code point as UTF-8; one that UTF-8 cannot hold (a surrogate, beyond U+10FFFF)
// adds nothing, as it is no text.
void append_utf8(std::string& out, char32_t cp) {
    std::uint8_t buf[U8_MAX_LENGTH];
    std::int32_t n = 0;
    UBool error = false;
    U8_APPEND(buf, n, U8_MAX_LENGTH, static_cast<UChar32>(cp), error);
    if (!error) out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Decodes UTF-8; bytes that form no valid sequence are byte data (file signatures and the
// like), not text, and are skipped.
void decode_utf8(const std::string& s, int line, std::vector<CodePoint>& out) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto length = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 cp;
        U8_NEXT(bytes, i, length, cp);
        if (cp >= 0) out.push_back({line, static_cast<char32_t>(cp)});
    }
}

// The code points of the string literals of a C++ source, with their lines. Comments and
// character literals are skipped; escapes are decoded (\x and octal as bytes, \u and \U as
// code points); raw strings are taken as written.
std::vector<CodePoint> literal_code_points(const std::string& src) {
    std::vector<CodePoint> out;
    int line = 1;
    const std::size_t n = src.size();
    std::size_t i = 0;
    auto advance_to = [&](std::size_t end) {
        line += static_cast<int>(std::count(src.begin() + i, src.begin() + std::min(end, n), '\n'));
        i = std::min(end, n);
    };
    auto skip_quoted = [&](char quote) {  // from the opening quote, past the closing one
        std::size_t j = i + 1;
        while (j < n && src[j] != quote && src[j] != '\n') j += src[j] == '\\' ? 2 : 1;
        advance_to(j + 1);
    };
    while (i < n) {
        char c = src[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            advance_to(src.find('\n', i));
        } else if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            std::size_t end = src.find("*/", i + 2);
            advance_to(end == std::string::npos ? n : end + 2);
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // A number, with its digit separators (1'000) and exponent signs.
            std::size_t j = i + 1;
            while (j < n && (ident_char(src[j]) || src[j] == '.' || src[j] == '\'' ||
                             ((src[j] == '+' || src[j] == '-') && std::strchr("eEpP", src[j - 1]))))
                ++j;
            i = j;
        } else if (ident_char(c)) {
            std::size_t j = i;
            while (j < n && ident_char(src[j])) ++j;
            std::string word = src.substr(i, j - i);
            i = j;
            bool prefix = word == "u8" || word == "L" || word == "u" || word == "U";
            bool raw_prefix = word == "R" || word == "u8R" || word == "LR" || word == "uR" || word == "UR";
            if (raw_prefix && i < n && src[i] == '"') {
                std::size_t open = src.find('(', i);
                if (open == std::string::npos) break;
                std::string close = ")" + src.substr(i + 1, open - i - 1) + "\"";
                std::size_t end = src.find(close, open);
                if (end == std::string::npos) end = n;
                int start_line = line;
                std::string body = src.substr(open + 1, end - open - 1);
                // Lines of a raw string are counted from its first line.
                std::size_t pos = 0;
                for (std::size_t nl; (nl = body.find('\n', pos)) != std::string::npos; pos = nl + 1)
                    decode_utf8(body.substr(pos, nl - pos), start_line++, out);
                decode_utf8(body.substr(pos), start_line, out);
                advance_to(end + close.size());
            } else if (prefix && i < n && src[i] == '\'') {
                skip_quoted('\'');
            }
            // A prefix before '"' is handled by the next turn of the loop.
        } else if (c == '\'') {
            skip_quoted('\'');
        } else if (c == '"') {
            std::string bytes;
            std::size_t j = i + 1;
            while (j < n && src[j] != '"' && src[j] != '\n') {
                if (src[j] != '\\' || j + 1 >= n) {
                    bytes += src[j++];
                    continue;
                }
                char e = src[j + 1];
                j += 2;
                if (e == 'x') {
                    unsigned v = 0;
                    while (j < n && hex_value(src[j]) >= 0) v = (v << 4) | static_cast<unsigned>(hex_value(src[j++]));
                    bytes += static_cast<char>(v & 0xFF);
                } else if (e >= '0' && e <= '7') {
                    unsigned v = static_cast<unsigned>(e - '0');
                    for (int k = 0; k < 2 && j < n && src[j] >= '0' && src[j] <= '7'; ++k) v = v * 8 + (src[j++] - '0');
                    bytes += static_cast<char>(v & 0xFF);
                } else if (e == 'u' || e == 'U') {
                    char32_t v = 0;
                    for (int k = 0; k < (e == 'u' ? 4 : 8) && j < n && hex_value(src[j]) >= 0; ++k)
                        v = (v << 4) | static_cast<char32_t>(hex_value(src[j++]));
                    append_utf8(bytes, v);
                } else if (e == '\n') {
                    ++line;  // a line continuation inside the literal
                } else {
                    static const std::string simple = "abfnrtv";
                    auto k = simple.find(e);
                    bytes += k == std::string::npos ? e : "\a\b\f\n\r\t\v"[k];
                }
            }
            decode_utf8(bytes, line, out);
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// Characters that draw nothing and need no glyph: controls and invisible format characters.
bool needs_glyph(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
    if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) ||
        cp == 0xFEFF)
        return false;
    return true;
}

// The code points among `points` that some baked font cannot draw with a glyph of its own.
std::vector<CodePoint> missing_glyphs(const std::vector<CodePoint>& points) {
    std::vector<CodePoint> missing;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    for (const CodePoint& p : points) {
        if (!needs_glyph(p.cp)) continue;
        bool ok = p.cp <= IM_UNICODE_CODEPOINT_MAX && !atlas->Fonts.empty();
        for (int k = 0; ok && k < atlas->Fonts.Size; ++k)
            ok = atlas->Fonts[k]->FindGlyphNoFallback(static_cast<ImWchar>(p.cp)) != nullptr;
        if (!ok) missing.push_back(p);
    }
    return missing;
}

std::string describe(const CodePoint& p) {
    std::string utf8;
    append_utf8(utf8, p.cp);
    char buf[32];
    std::snprintf(buf, sizeof(buf), "U+%04X", static_cast<unsigned>(p.cp));
    return "line " + std::to_string(p.line) + ": " + buf + " \"" + utf8 + "\"";
}

struct GlyphCoverage : ::testing::Test {
    orva::shell::Headless h;
    GlyphCoverage() {
        orva::register_fonts(h.context());
        h.frame();
    }
};

}  // namespace

TEST(LiteralScanner, FindsTheCharactersOfLiteralsOnly) {
    const std::string src =
        "// \"★ in a comment\"\n"                    // 1
        "/* \"✓\n also a comment */ int n = 1'000;\n"  // 2-3
        "char q = '\"'; auto a = \"é—\";\n"           // 4
        "auto b = u8\"\\u2605\\xE2\\x9C\\x93\";\n"    // 5: ★ and ✓ by escapes
        "auto c = R\"x(→ \"quoted\" )x\";\n"          // 6
        "auto d = \"\\xFF\\xD8\\xFF\";\n"              // 7: byte data, not text
        "auto e = \"\\U0001F642\";\n";                 // 8
    std::vector<CodePoint> cps;
    for (const CodePoint& p : literal_code_points(src))
        if (p.cp > 0x7F) cps.push_back(p);
    const std::vector<CodePoint> expected = {{4, U'é'}, {4, U'—'}, {5, 0x2605}, {5, 0x2713}, {6, 0x2192}, {8, 0x1F642}};
    EXPECT_EQ(cps, expected);
}

TEST_F(GlyphCoverage, TheCheckFailsForCharactersOutsideTheFontSet) {
    // The check must be able to fail: an emoji outside the 16-bit range, code points outside
    // the baked ranges and one inside them that neither font has (U+2072 is unassigned) have
    // no glyph; the symbols Geist lacks have one.
    std::vector<CodePoint> missing = missing_glyphs(
        literal_code_points("auto s = \"★ ✓ → ⚠ − … \\U0001F642 \\uE000 \\u4E2D \\u2072\";"));
    std::vector<char32_t> cps;
    for (const CodePoint& p : missing) cps.push_back(p.cp);
    EXPECT_EQ(cps, (std::vector<char32_t>{0x1F642, 0xE000, 0x4E2D, 0x2072}));
}

TEST_F(GlyphCoverage, EveryLiteralOfTheProgramDraws) {
    const fs::path root = VISTRELO_SOURCE_DIR;
    std::size_t files = 0, non_ascii = 0;
    std::string report;
    for (const char* dir : {"src", "OrvaFramework"}) {
        ASSERT_TRUE(fs::is_directory(root / dir)) << root / dir;
        for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            std::vector<CodePoint> points = literal_code_points(text.str());
            ++files;
            non_ascii += std::count_if(points.begin(), points.end(), [](const CodePoint& p) { return p.cp > 0x7F; });
            for (const CodePoint& p : missing_glyphs(points))
                report += fs::relative(entry.path(), root).string() + " " + describe(p) + "\n";
        }
    }
    EXPECT_GT(files, 10u);
    EXPECT_GT(non_ascii, 0u);  // the program has non-ASCII texts: the scan did read them
    EXPECT_TRUE(report.empty()) << "characters without a glyph:\n" << report;
}
