// engine::breakIntoLines on a monospaced measure: every code point below
// U+0800 one unit wide, every other two (a CJK character is as wide as two
// Latin letters, as in the fixed-metrics stand-in).

#include "engine/render/LineBreaking.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Walks UTF-8 text one sequence at a time and adds a width for each, so "要 50 Nubi" measures 2 + 1
// + 2 + 1 + 4 = 10. The text must be well-formed and start on a character boundary, because only
// lead bytes are examined. Empty text measures 0.
float monospaced(const std::string& text) {
    float width = 0.0f;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        width += length <= 2 ? 1.0f : 2.0f;
        i += length;
    }
    return width;
}

// One row of the table: text is UTF-8, maxWidth is in the units of monospaced, and lines holds the
// expected pieces in order, without the newlines or the spaces dropped at a break.
struct BreakCase {
    const char* name;
    std::string text;
    float maxWidth;
    std::vector<std::string> lines;
};

// gtest names the case instead of dumping its bytes.
void PrintTo(const BreakCase& c, std::ostream* os) {
    *os << c.name;
}

class LineBreakingTest : public testing::TestWithParam<BreakCase> {};

TEST_P(LineBreakingTest, BreaksWhereTheLanguageAllows) {
    const BreakCase& c = GetParam();
    EXPECT_EQ(engine::breakIntoLines(c.text, c.maxWidth, monospaced), c.lines);
    // The temporary vector lives until the loop ends, so line stays a valid reference throughout.
    for (const std::string& line : engine::breakIntoLines(c.text, c.maxWidth, monospaced)) {
        // Only a single character may be wider than the line.
        if (c.maxWidth > 0.0f && monospaced(line) > c.maxWidth) {
            // Two units is the widest one character can measure. "中文" at width 1 gives two lines
            // of 2 each, over the limit but accepted here. A maxWidth of 0 means no limit and
            // skips this check.
            EXPECT_LE(monospaced(line), 2.0f) << line;
        }
    }
}

// In "他说「你好」" at 6, "他说「" would fit exactly, yet the opening bracket moves down because it may not
// end a line. "「你好" would fit as well, but then the closing bracket would start a line, so "好"
// goes down with it. The lambda turns each name into part of a test name, so names must be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineBreakingTest,
    testing::Values(BreakCase{"ShortTextStaysWhole", "Hi there", 20, {"Hi there"}},
                    BreakCase{"ExactFitStaysWhole", "Hi there", 8, {"Hi there"}},
                    BreakCase{"LongEnglishAtSpaces",
                              "The connection to the server was lost",
                              12,
                              {"The", "connection", "to the", "server was", "lost"}},
                    BreakCase{"LongChineseBetweenCharacters",
                              "与服务器的连接断开了",
                              8,
                              {"与服务器", "的连接断", "开了"}},
                    BreakCase{"ClosingPunctuationStaysWithItsCharacter",
                              "确定要离开这局对战吗？离开后",
                              18,
                              {"确定要离开这局对战", "吗？离开后"}},
                    BreakCase{"OpeningPunctuationStaysWithTheNext",
                              "他说「你好」",
                              6,
                              {"他说", "「你", "好」"}},
                    BreakCase{"MixedChineseAndLatin",
                              "抽一次萌娘卡需要 50 Nubi",
                              14,
                              {"抽一次萌娘卡需", "要 50 Nubi"}},
                    BreakCase{"LatinRightAfterChinese", "你好world", 6, {"你好", "world"}},
                    BreakCase{"AWordLongerThanTheLineIsCutBetweenCharacters",
                              "a supercalifragilistic b",
                              8,
                              {"a", "supercal", "ifragili", "stic b"}},
                    BreakCase{"ACharacterWiderThanTheLineIsALine", "中文", 1, {"中", "文"}},
                    BreakCase{"ExplicitNewlinesAlwaysBreak",
                              "one two\n\nthree four five",
                              9,
                              {"one two", "", "three", "four five"}},
                    BreakCase{"SpacesAtABreakAreDropped", "aaa   bbb", 4, {"aaa", "bbb"}},
                    BreakCase{"NoWidthBreaksOnlyAtNewlines", "a b c\nd", 0, {"a b c", "d"}},
                    BreakCase{"EmptyTextIsOneEmptyLine", "", 5, {""}}),
    [](const testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

TEST(WrapText, JoinsTheLinesWithNewlines) {
    EXPECT_EQ(engine::wrapText("The connection to the server was lost", 12, monospaced),
              "The\nconnection\nto the\nserver was\nlost");
    // A final newline leaves an empty last line, so joining "one" and "" gives the newline back.
    EXPECT_EQ(engine::wrapText("one\n", 9, monospaced), "one\n");
}

}  // namespace
