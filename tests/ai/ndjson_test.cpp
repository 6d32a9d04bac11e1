/*
 * Feeds text to ai::NdjsonReader in chosen pieces and compares the lines that reach the sink, then
 * checks ai::parse_json_line on single lines. The reader joins pieces until a line feed, and
 * finish hands over what is left without one. Lines that are too long or not valid UTF-8 are
 * counted as dropped and reading goes on, whereas a sink that returns false ends it for good.
 */
#include "ai/ndjson.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace ai_ndjson_test {

namespace {

std::vector<std::string> lines_of(const std::vector<std::string>& pieces, std::size_t max_line = ai::NdjsonReader::kDefaultMaxLine,
                                  std::size_t* dropped = nullptr) {
    ai::NdjsonReader reader(max_line);
    std::vector<std::string> out;
    const auto sink = [&](std::string_view line) {
        // Copies the text, so the result does not depend on the reader's buffer.
        out.emplace_back(line);
        return true;
    };
    for (const auto& p : pieces) reader.feed(p, sink);
    reader.finish(sink);
    // Read after finish, because an unfinished last line can still be dropped there, as in the
    // case of UTF-8 cut at the end.
    if (dropped != nullptr) *dropped = reader.dropped_lines();
    return out;
}

// The pieces are fed in order, one feed call each; lines and dropped are what the whole sequence
// must give.
struct LineCase {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
    std::size_t dropped;
};

TEST(NdjsonReader, CutsPiecesIntoLines) {
    const std::vector<LineCase> cases = {
        {"one piece", {"{\"a\":1}\n{\"b\":2}\n"}, {"{\"a\":1}", "{\"b\":2}"}, 0},
        {"split inside a line", {"{\"a\"", ":1}\n{\"b", "\":2}\n"}, {"{\"a\":1}", "{\"b\":2}"}, 0},
        {"byte by byte", {"a", "b", "\n", "c", "\n"}, {"ab", "c"}, 0},
        {"CR LF", {"x\r\ny\r\n"}, {"x", "y"}, 0},
        {"CR and LF in two pieces", {"x\r", "\ny\r\n"}, {"x", "y"}, 0},
        {"CR inside a line is kept", {"a\rb\n"}, {"a\rb"}, 0},
        {"only one CR removed", {"a\r\r\n"}, {"a\r"}, 0},
        {"no final line feed", {"x\n", "tail"}, {"x", "tail"}, 0},
        {"no final line feed after CR", {"tail\r"}, {"tail"}, 0},
        {"empty lines delivered", {"\n\nx\n"}, {"", "", "x"}, 0},
        {"two objects on one line", {"{\"a\":1}{\"b\":2}\n"}, {"{\"a\":1}{\"b\":2}"}, 0},
        {"invalid UTF-8 dropped", {"ok\n\xff\xfe\nnext\n"}, {"ok", "next"}, 1},
        {"UTF-8 split across pieces", {"caf\xc3", "\xa9\n"}, {"caf\xc3\xa9"}, 0},
        {"cut UTF-8 at the end", {"ok\nab\xc3"}, {"ok"}, 1},
        {"nothing", {}, {}, 0},
        {"empty pieces", {"", "", "z", ""}, {"z"}, 0},
    };
    for (const auto& c : cases) {
        // Starts at a number no case expects, so a count that was not written shows up.
        std::size_t dropped = 99;
        EXPECT_EQ(lines_of(c.pieces, ai::NdjsonReader::kDefaultMaxLine, &dropped), c.lines) << c.name;
        EXPECT_EQ(dropped, c.dropped) << c.name;
    }
}

// The limit of 10 applies to the joined line, not to a piece: six x and six y make 12 and are
// dropped though each piece fits. The 12 letters at the end have no line feed and are dropped too,
// which makes two.
TEST(NdjsonReader, DropsLinesOverTheLimitAndGoesOn) {
    std::size_t dropped = 0;
    const auto lines = lines_of({"short\n", std::string(6, 'x'), std::string(6, 'y') + "\nafter\n", "abcdefghijkl"}, 10, &dropped);
    EXPECT_EQ(lines, (std::vector<std::string>{"short", "after"}));
    EXPECT_EQ(dropped, 2u);
}

// The line that makes the sink return false is still delivered, but "b" from the same piece is
// not. The stop is lasting: later feed and finish calls return false and leave the sink alone.
TEST(NdjsonReader, StopsWhenTheSinkSaysSo) {
    ai::NdjsonReader reader;
    std::vector<std::string> seen;
    const auto sink = [&](std::string_view line) {
        seen.emplace_back(line);
        return line != "stop";
    };
    EXPECT_FALSE(reader.feed("a\nstop\nb\n", sink));
    EXPECT_FALSE(reader.feed("c\n", sink));
    EXPECT_FALSE(reader.finish(sink));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "stop"}));
    EXPECT_TRUE(reader.stopped());
}

// Blanks, tabs and a CR around the value are accepted, a second value or other text after it is
// not. The vertical tab in the last case is not JSON whitespace. A bare scalar such as true counts
// as a value, so callers cannot assume an object.
TEST(ParseJsonLine, TakesExactlyOneValue) {
    struct Case {
        const char* line;
        bool parses;
    };
    const Case cases[] = {
        {"{\"a\":1}", true},
        {"{\"a\":1}  \t\r", true},
        {"  {\"a\":1}", true},
        {"{\"a\":1}{\"b\":2}", false},
        {"{\"a\":1} x", false},
        {"", false},
        {"   ", false},
        {"{\"a\":", false},
        {"true", true},
        {"{\"a\":1}\x0b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ai::parse_json_line(c.line).has_value(), c.parses) << c.line;
    }
    EXPECT_EQ((*ai::parse_json_line("{\"k\":\"v\"}"))["k"], "v");
}

}  // namespace

}  // namespace ai_ndjson_test
