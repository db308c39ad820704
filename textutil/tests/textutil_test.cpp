// Each routine against a table of fields: the field before, the size handed in,
// the field after. Every field sits in a buffer with guard bytes behind it, so a
// write past the given size shows up as a changed guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "textutil.h"

using namespace std::string_literals;

namespace {

// Runs the W57607 text routines on small table rows and compares the bytes they leave behind. A
// row is normally copied into a fresh Field, the routine works on its buffer through data() or
// chars(), and the result is read back with field() when the exact bytes count, or with text()
// when only the characters up to the NUL do. Four routines that take just a pointer and a 16-bit
// size share CheckFieldCases; where the arguments differ, a test makes its own calls. The box test
// uses a plain two-dimensional array instead and also looks for lines that must stay untouched.
constexpr char kGuard = '#';
constexpr std::size_t kGuardLen = 8;

// A field of the given bytes followed by guard bytes.
struct Field {
    std::vector<std::uint8_t> bytes;
    // Length without the guard; the constructor makes bytes kGuardLen longer than this.
    std::size_t size;

    // Takes the text's own length as the size, so a NUL inside or appended to the string is part
    // of the field.
    explicit Field(const std::string& text) : Field(text, text.size()) {}
    Field(const std::string& text, std::size_t fieldSize) : size(fieldSize) {
        // Filling everything first leaves '#', not NUL, in field bytes the text does not reach:
        // "AB\0" in a field of 5 becomes A, B, NUL, '#', '#', and padding has to overwrite the
        // last two.
        bytes.assign(size + kGuardLen, kGuard);
        // A longer text is cut, so "ABCDEFG" with size 5 gives "ABCDE" and no NUL; uncut it would
        // run over the guard.
        std::copy(text.begin(), text.begin() + std::min(text.size(), size), bytes.begin());
    }
    std::uint8_t* data() { return bytes.data(); }
    char* chars() { return reinterpret_cast<char*>(bytes.data()); }
    // Returns embedded NULs too, so the bytes behind a terminator are compared as well.
    std::string field() const { return std::string(bytes.begin(), bytes.begin() + size); }
    // Needs a NUL inside the field: the guard bytes hold none, so without one the read would run
    // past the vector.
    std::string text() const { return std::string(reinterpret_cast<const char*>(bytes.data())); }
    bool guardIntact() const {
        // A stray write shows only when it changes a byte, so a filler of '#' would hide an
        // overrun; the padding rows use other characters.
        return std::all_of(bytes.begin() + size, bytes.end(), [](std::uint8_t c) { return c == kGuard; });
    }
};

struct FieldCase {
    // Rows with NULs need the s suffix, as a plain literal would end at its first NUL.
    std::string before;
    std::uint16_t size;
    // Has to be exactly size bytes long, since it is compared with the entire field.
    std::string after;
};

void CheckFieldCases(const std::vector<FieldCase>& cases, void (*routine)(std::uint8_t*, std::uint16_t)) {
    for (const auto& c : cases) {
        Field f(c.before, c.size);
        // With size 0, data() already points at the first guard byte, so even a one-byte write is
        // noticed.
        routine(f.data(), c.size);
        EXPECT_EQ(f.field(), c.after) << "before [" << c.before << "] size " << c.size;
        EXPECT_TRUE(f.guardIntact()) << "before [" << c.before << "]";
    }
}

TEST(TextUtil, AddCommas) {
    // Each comma uses up one leading blank and the length stays the same: two commas turn the
    // three blanks of "   1234567" into one.
    CheckFieldCases(
        {
            {"   1234567", 10, " 1,234,567"},
            {"  -1234567", 10, "-1,234,567"},
            {"   1234.56", 10, "  1,234.56"},
            {"1234567", 7, "1234567"},            // no leading blank: unchanged
            {"  +1234567", 10, "+1,234,567"},
            {"       123", 10, "       123"},       // one group: nothing to separate
            {"      1234", 10, "     1,234"},
            {"    -12345", 10, "   -12,345"},
            {"", 0, ""},
        },
        W57607_AddCommas);
}

TEST(TextUtil, CenterText) {
    struct Case { std::string before; std::int16_t width; std::string after; };
    // An odd spare blank stays on the right: "ABC" in 6 has three bytes spare and gets one blank
    // in front.
    for (const Case& c : std::vector<Case>{
             {"AB\0\0\0\0"s, 6, "  AB\0\0"s},
             {"ABC\0\0\0"s, 6, " ABC\0\0"s},
             {"ABCDE\0"s, 6, "ABCDE\0"s},     // one shorter than the width: unchanged
             {"ABCDEF"s, 6, "ABCDEF"s},       // as long as the width, no NUL: unchanged
             {"\0\0\0\0"s, 4, "  \0\0"s},      // empty text: the NUL moves
             {"AB"s, 0, "AB"s},               // width 0: unchanged
         }) {
        Field f(c.before);
        W57607_CenterText(f.data(), c.width);
        EXPECT_EQ(f.field(), c.after) << "[" << c.before << "] width " << c.width;
        EXPECT_TRUE(f.guardIntact());
    }
}

TEST(TextUtil, Ctoi) {
    EXPECT_EQ(W57607_ctoi('7'), 7);
    EXPECT_EQ(W57607_ctoi('0'), 0);
    EXPECT_EQ(W57607_ctoi('9'), 9);
    // Anything but a digit also gives 0, so the result alone cannot tell 'x' from '0'.
    EXPECT_EQ(W57607_ctoi('x'), 0);
    EXPECT_EQ(W57607_ctoi(' '), 0);
    EXPECT_EQ(W57607_ctoi('\0'), 0);
}

TEST(TextUtil, ConvCharToChar) {
    struct Case { std::string before; char oldChar, newChar; std::int16_t len; std::string after; };
    for (const Case& c : std::vector<Case>{
             {"A\0B\0"s, '\0', ' ', 4, "A B "s},   // NULs are bytes like any other
             {"a-b-c"s, '-', '+', 3, "a+b-c"s},   // only the first Len bytes
             {"a-b"s, '-', '+', 0, "a-b"s},
             {"a-b"s, '-', '+', -1, "a-b"s},
         }) {
        Field f(c.before);
        W57607_ConvCharToChar(f.data(), c.oldChar, c.newChar, c.len);
        EXPECT_EQ(f.field(), c.after);
        EXPECT_TRUE(f.guardIntact());
    }
}

TEST(TextUtil, FillWithSpaces) {
    // The work runs from the end of the field, so the X in the last place stops it at once and the
    // NULs before it stay.
    CheckFieldCases(
        {
            {"AB\0\0\0\0"s, 6, "AB    "},
            {"\0\0\0\0\0\0"s, 6, "\0     "s},   // byte 0 is never changed
            {"AB\0 \0X"s, 6, "AB\0 \0X"s},      // stops at the first other byte
            {"ABCDEF", 6, "ABCDEF"},
            {"", 0, ""},
        },
        W57607_FillWithSpaces);
}

TEST(TextUtil, FitNameIntoBox) {
    struct Case {
        std::string name;
        // One entry for each box line; the number of entries is passed as BoxMax, so it may not
        // exceed the 8 lines of box.
        std::vector<std::uint16_t> widths;
        std::vector<std::string> lines;  // each line's text up to its NUL
    };
    // With widths of 8, the 14 letters of RECONCILIATION break into 8 and 6; REPORT would need 7 +
    // 6 = 13 columns beside the rest, so it takes the third line, centred again.
    for (const Case& c : std::vector<Case>{
             {"AB CD", {7}, {" AB CD"}},
             {"RECONCILIATION REPORT", {8, 8, 8}, {"RECONCIL", "IATION", " REPORT"}},
             {"WEEK 1 REPORT", {6, 10}, {"WEEK 1", "  REPORT"}},
             {"ABCDEFGHIJKLMN OP", {5, 5, 5, 5}, {"ABCDE", "FGHIJ", "KLMN", " OP"}},
             {"AAAA BBBB CCCC", {4, 4}, {"AAAA", "BBBB"}},
             {"  AB   CD  ", {19}, {"       AB CD"}},
             {"", {5}, {}},
             {"   ", {5}, {}},
             {"AB", {}, {}},                                          // BoxMax 0
             {"A B C D E F G H I J K", {19, 19}, {"A B C D E F G H I J"}},  // ten words only
             {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", {30, 30}, {"ABCDEFGHIJKLMNOPQRS", "TUVWXYZ"}},  // width cut to 19
             {std::string(35, 'W'), {19, 19, 19}, {std::string(19, 'W'), std::string(11, 'W')}},  // word cut to 30
         }) {
        std::uint8_t box[8][W57607_BOX_LINE_SIZE];
        // Marks the lines so that one the routine never wrote can be told from one it cleared.
        std::memset(box, '#', sizeof box);
        // Starts at a value no row expects, so a routine that leaves the count unset for an empty
        // name fails.
        std::uint16_t count = 99;
        W57607_FitNameIntoBox(reinterpret_cast<const std::uint8_t*>(c.name.c_str()), box,
                              static_cast<std::uint16_t>(c.widths.size()), c.widths.data(), &count);
        // Ends the whole test on a wrong count, because the loop below would otherwise compare
        // lines that were never filled.
        ASSERT_EQ(count, c.lines.size()) << c.name;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const auto* line = reinterpret_cast<const char*>(box[i]);
            // Bounded, so a line without a NUL cannot lead the comparison into the next line.
            EXPECT_EQ(std::string(line, strnlen(line, W57607_BOX_LINE_SIZE)), c.lines[i])
                << c.name << " line " << i;
        }
        for (std::size_t i = c.lines.size(); i < 8; ++i)
            EXPECT_EQ(box[i][0], '#') << c.name << ": line " << i << " written";
    }
}

TEST(TextUtil, InitBuf) {
    for (std::uint16_t len : {0, 1, 5}) {
        Field f("abcde", 5);
        W57607_InitBuf(f.data(), '*', len);
        // For length 1 this is "*bcde". The lengths may not exceed 5, or substr would throw.
        EXPECT_EQ(f.field(), std::string(len, '*') + std::string("abcde").substr(len));
        EXPECT_TRUE(f.guardIntact());
    }
}

TEST(TextUtil, PadWithCharAndSpaces) {
    struct Case { std::string before; std::uint16_t size; std::string after; };
    for (const Case& c : std::vector<Case>{
             {"AB\0"s, 5, "AB***"},
             {"ABCDE\0"s, 5, "ABCDE"},     // as long as the field: left alone
             {"ABCDEFG"s, 5, "ABCDE"},     // longer, no NUL inside the field: left alone
             {"\0"s, 3, "***"},            // empty text
             {"AB\0"s, 0, ""},             // size 0
         }) {
        Field f(c.before, c.size);
        // The field is made with the row's size rather than the text's, so the expected text has
        // no NUL left in it.
        W57607_PadWithChar(f.data(), c.size, '*');
        EXPECT_EQ(f.field(), c.after) << "[" << c.before << "] size " << c.size;
        EXPECT_TRUE(f.guardIntact()) << "[" << c.before << "] size " << c.size;
    }
    Field blanks("AB\0"s, 4);
    W57607_PadWithSpaces(blanks.data(), 4);
    EXPECT_EQ(blanks.field(), "AB  ");
    EXPECT_TRUE(blanks.guardIntact());
}

TEST(TextUtil, PadWithZeros) {
    struct Case { std::string before; std::uint16_t len; std::string after; };
    for (const Case& c : std::vector<Case>{
             {"-42", 6, "-00042"},
             {"42", 6, "000042"},
             {"12345", 3, "12345"},
             {"42-", 6, "-00420"},
             {"-42", 2, "-42"},           // the sign stays also when nothing is padded
             {"", 3, "000"},
             {"7", 0, "7"},
             {std::string(81, '9'), 90, std::string(81, '9')},  // beyond the work area: left alone
         }) {
        // The field holds the longer of text and padded length plus a NUL. The 'x' bytes lie where
        // the new NUL belongs: for "42" and length 6, byte 6 is 'x' until the routine terminates
        // the text.
        Field f(c.before + '\0' + std::string(100, 'x'), std::max<std::size_t>(c.len, c.before.size()) + 1);
        W57607_PadWithZeros(f.data(), c.len);
        EXPECT_EQ(f.text(), c.after) << "[" << c.before << "] len " << c.len;
        EXPECT_TRUE(f.guardIntact()) << "[" << c.before << "] len " << c.len;
    }
}

TEST(TextUtil, RemoveChar) {
    struct Case { std::string before; char ch; std::string after; };
    for (const Case& c : std::vector<Case>{
             {"a--b-c", '-', "abc"},
             {"---", '-', ""},
             {"abc", '-', "abc"},
             {"abc", '\0', "abc"},
             {"", '-', ""},
         }) {
        // The NUL is added inside the field, since the routine gets no size and runs until it
        // finds one.
        Field f(c.before + '\0');
        W57607_RemoveChar(f.chars(), static_cast<std::uint8_t>(c.ch));
        EXPECT_EQ(f.text(), c.after) << c.before;
        EXPECT_TRUE(f.guardIntact());
    }
}

TEST(TextUtil, RemoveLF) {
    struct Case { std::string before; std::string after; };
    // The text is cut at the first line feed, whatever follows it; a carriage return before it
    // stays.
    for (const Case& c : std::vector<Case>{
             {"abc\n", "abc"}, {"a\nb\n", "a"}, {"abc", "abc"}, {"\n", ""}, {"", ""}, {"a\r\n", "a\r"}}) {
        Field f(c.before + '\0');
        W57607_RemoveLF(f.chars());
        EXPECT_EQ(f.text(), c.after);
        EXPECT_TRUE(f.guardIntact());
    }
}

TEST(TextUtil, RightJustify) {
    // Blanks and NULs at the end count alike as unused, in any mixture, and come back as blanks in
    // front.
    CheckFieldCases(
        {
            {"AB    ", 6, "    AB"},
            {"AB\0\0 \0"s, 6, "    AB"},
            {" A B\0\0"s, 6, "   A B"},   // inner and leading blanks are text
            {"ABCDEF", 6, "ABCDEF"},
            {"\0\0\0"s, 3, "   "},
            {"", 0, ""},
        },
        W57607_RightJustify);
}

TEST(TextUtil, StrToUpper) {
    struct Case { std::string before; std::uint16_t maxCnt; std::string after; };
    // The count is the last position, not a number of characters. The '{' comes right after 'z' in
    // ASCII and checks the upper end of the range.
    for (const Case& c : std::vector<Case>{
             {"abcdef", 3, "ABCDef"},      // positions 0 to 3: four characters
             {"abcdef", 10, "ABCDEF"},
             {"abcdef", 0, "Abcdef"},
             {"a1-z{", 10, "A1-Z{"},
             {"", 5, ""},
         }) {
        Field f(c.before + '\0');
        W57607_StrToUpper(f.chars(), c.maxCnt);
        EXPECT_EQ(f.text(), c.after) << c.before << " " << c.maxCnt;
        EXPECT_TRUE(f.guardIntact());
    }
}

TEST(TextUtil, TrimSpaces) {
    // Trimming stops at the last byte that is neither blank nor NUL, so the inner blank of "A B"
    // survives.
    CheckFieldCases(
        {
            {"AB    ", 6, "AB\0\0\0\0"s},
            {"A B \0 "s, 6, "A B\0\0\0"s},
            {"      ", 6, "\0\0\0\0\0\0"s},
            {"ABCDEF", 6, "ABCDEF"},      // a full field gets no NUL
            {"", 0, ""},
        },
        W57607_TrimSpaces);
}

TEST(TextUtil, Ultoa) {
    struct Case { std::uint32_t value; std::uint32_t radix; std::string text; };
    for (const Case& c : std::vector<Case>{
             {255, 16, "ff"},
             {0, 16, "0"},
             {5, 2, "101"},
             {0xFFFFFFFFu, 2, std::string(32, '1')},
             {0xFFFFFFFFu, 16, "ffffffff"},
             {0x1A2, 16, "1a2"},
             {35, 36, "z"},
             {1234567890, 10, "1234567890"},
             {5, 1, ""},                   // radix outside 2..36
             {5, 37, ""},
         }) {
        // 33 bytes are the longest result, 32 binary digits and a NUL; the 'x' filling shows a
        // missing terminator.
        Field f(std::string(33, 'x'));
        // The routine hands back the buffer it was given, for a radix out of range too.
        EXPECT_EQ(W57607_ultoa(c.value, f.data(), c.radix), f.data());
        EXPECT_EQ(f.text(), c.text) << c.value << " radix " << c.radix;
        EXPECT_TRUE(f.guardIntact());
    }
}

}  // namespace
