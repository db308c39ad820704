// Fixed-width text field routines: all in place, within the sizes given.
#include "textutil.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Edits text inside byte fields owned by the caller: numbers gain commas or leading zeros, texts
// are centred, justified, padded or trimmed, and a name is laid out over the lines of a box. No
// state is kept between calls, and the buffers must be as long as the sizes claim. A fixed field
// may lack a NUL, so lengths there come from BoundedLength, while RemoveChar and RemoveLF run
// until a NUL and need one. Blank and NUL count alike as filler at the end of a field for
// FillWithSpaces, RightJustify and TrimSpaces.
bool IsBlankOrNul(std::uint8_t c) { return c == ' ' || c == '\0'; }

// Length of a NUL-terminated text, reading at most `limit` bytes.
std::size_t BoundedLength(const std::uint8_t* text, std::size_t limit) {
    const void* nul = std::memchr(text, '\0', limit);
    // Without a NUL the result is limit itself, so callers take a length below the limit to mean
    // that the NUL lies inside the field.
    return nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - text) : limit;
}

}  // namespace

void W57607_AddCommas(std::uint8_t* String, std::uint16_t size) {
    const std::size_t digits = BoundedLength(String, size);
    const void* point = std::memchr(String, '.', digits);
    std::size_t boundary = point ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(point) - String)
                                 : size;
    auto isSign = [](std::uint8_t c) { return c == '-' || c == '+'; };
    // Goes left one group at a time, from the decimal point or the end of the field. "   1234567"
    // with size 10: boundary 6 gives "  1234,567", then boundary 2 gives " 1,234,567" and the loop
    // ends.
    while (boundary > 3) {
        // The byte at the end of the field is not the field's: it is never a sign.
        const bool signAtBoundary = boundary < size && isSign(String[boundary]);
        if (String[0] != ' ' && !signAtBoundary) return;
        boundary -= 4;
        const std::uint8_t lead = String[boundary];
        // No digit stands left of the group, so a comma here would lead the number: "       123"
        // stops at once.
        if (lead == ' ' || isSign(lead)) return;
        // Drops the first byte and moves the rest left, which frees the place for the comma
        // without changing the field's length.
        std::memmove(String, String + 1, boundary);
        String[boundary] = ',';
    }
}

void W57607_CenterText(std::uint8_t* pszText, std::int16_t sTextLen) {
    if (sTextLen <= 0) return;
    const std::size_t width = static_cast<std::size_t>(sTextLen);
    const std::size_t length = BoundedLength(pszText, width);
    if (length >= width) return;  // no room to move, and no NUL within the field
    const std::size_t shift = (width - length) / 2;
    if (shift == 0) return;
    // The extra byte is the NUL. It still fits, as a shift of at least 1 means two or more spare
    // bytes.
    std::memmove(pszText + shift, pszText, length + 1);
    std::memset(pszText, ' ', shift);
}

int W57607_ctoi(std::uint8_t c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

void W57607_ConvCharToChar(std::uint8_t* Block, std::uint8_t OldChar, std::uint8_t NewChar,
                           std::int16_t Len) {
    for (std::int16_t i = 0; i < Len; ++i)
        if (Block[i] == OldChar) Block[i] = NewChar;
}

void W57607_FillWithSpaces(std::uint8_t* String, std::uint16_t size) {
    // Tests before it decrements, so i runs from size - 1 down to 1 and a size of 0 does not wrap.
    for (std::size_t i = size; i-- > 1;) {
        if (!IsBlankOrNul(String[i])) return;
        String[i] = ' ';
    }
}

namespace {

// One word of a name, or the rest of a word broken over a line.
using Word = std::string_view;

int SplitWords(const std::uint8_t* name, Word (&words)[W57607_WORD_MAX]) {
    const std::string_view text(reinterpret_cast<const char*>(name));
    int count = 0;
    std::size_t pos = 0;
    while (count < W57607_WORD_MAX) {
        pos = text.find_first_not_of(' ', pos);
        if (pos == std::string_view::npos) break;
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        // The words are views into name, which has to outlive them. Characters beyond the limit
        // are lost, since pos moves on to the end of the whole word.
        words[count++] = text.substr(pos, std::min<std::size_t>(end - pos, W57607_WORD_LEN_MAX));
        pos = end;
    }
    return count;
}

}  // namespace

void W57607_FitNameIntoBox(const std::uint8_t* Name, std::uint8_t (*BoxTbl)[W57607_BOX_LINE_SIZE],
                           std::uint16_t BoxMax, const std::uint16_t* BoxLineLen,
                           std::uint16_t* BoxLineCnt) {
    Word words[W57607_WORD_MAX];
    const int wordCount = SplitWords(Name, words);
    int next = 0;        // next word to place
    Word current;        // the word being placed (or the rest of a broken one)
    bool haveCurrent = false;
    bool centre = true;  // the line after a broken word is not centred
    std::uint16_t lines = 0;

    auto takeWord = [&]() {
        // Fetches a word only when none is pending, so one that did not fit, or the rest of a
        // broken one, comes first on the next line.
        if (!haveCurrent && next < wordCount) {
            current = words[next++];
            haveCurrent = true;
        }
        return haveCurrent;
    };

    while (lines < BoxMax && takeWord()) {
        const std::size_t width = std::min<std::size_t>(BoxLineLen[lines], W57607_BOX_WIDTH_MAX);
        std::uint8_t* line = BoxTbl[lines];
        if (current.size() > width) {
            // Break the word: its first `width` characters and a NUL.
            std::memcpy(line, current.data(), width);
            line[width] = '\0';
            current.remove_prefix(width);
            centre = false;
        } else {
            char text[W57607_BOX_LINE_SIZE];
            std::size_t offset = 0;
            // The first word fits by the test above, so offset is at least 2 afterwards. For "WEEK
            // 1 REPORT" and width 6, WEEK leaves offset 5, 1 just fits, and REPORT stays pending.
            while (takeWord() && offset + current.size() <= width) {
                std::memcpy(text + offset, current.data(), current.size());
                offset += current.size();
                text[offset++] = ' ';
                haveCurrent = false;
            }
            const std::size_t length = offset - 1;  // without the separator blank
            const std::size_t lead = centre ? (width - length) / 2 : 0;
            std::memset(line, '\0', W57607_BOX_LINE_SIZE);
            std::memset(line, ' ', lead);
            std::memcpy(line + lead, text, length);
            centre = true;
        }
        ++lines;
    }
    *BoxLineCnt = lines;
}

void W57607_InitBuf(std::uint8_t* Buf, std::uint8_t Filler, std::uint16_t Length) {
    std::memset(Buf, Filler, Length);
}

void W57607_PadWithChar(std::uint8_t* String, std::uint16_t size, std::uint8_t PadValue) {
    const std::size_t length = BoundedLength(String, size);
    // The padding overwrites the NUL as well, so a padded field ends without one.
    if (length < size) std::memset(String + length, PadValue, size - length);
}

void W57607_PadWithZeros(std::uint8_t* Num, std::uint16_t Len) {
    constexpr std::size_t workSize = 81;
    const std::size_t length = BoundedLength(Num, workSize);
    if (length >= workSize) return;  // longer than the work area holds
    std::uint8_t work[workSize];
    // Works from a copy, because Num is overwritten with zeros before the digits go back in.
    std::memcpy(work, Num, length + 1);
    std::uint8_t* sign = static_cast<std::uint8_t*>(std::memchr(work, '-', length));
    // The sign becomes a digit and returns at the front: "-42" with Len 6 turns into "042",
    // "000042" and then "-00042".
    if (sign) *sign = '0';
    if (length < Len) {
        W57607_InitBuf(Num, '0', Len);
        // Num needs room for Len + 1 bytes whenever it is padded.
        Num[Len] = '\0';
        std::memcpy(Num + Len - length, work, length);
    }
    if (sign) Num[0] = '-';
}

void W57607_PadWithSpaces(std::uint8_t* String, std::uint16_t size) {
    W57607_PadWithChar(String, size, ' ');
}

void W57607_RemoveChar(char* Str, std::uint8_t Ch) {
    if (Ch == '\0') return;
    char* out = Str;
    // out never gets ahead of in, so the text can be packed in its own buffer.
    for (const char* in = Str; *in; ++in)
        if (static_cast<std::uint8_t>(*in) != Ch) *out++ = *in;
    *out = '\0';
}

void W57607_RemoveLF(char* Str) {
    if (char* lf = std::strchr(Str, '\n')) *lf = '\0';
}

void W57607_RightJustify(std::uint8_t* achString, std::uint16_t usSize) {
    std::size_t used = usSize;
    while (used > 0 && IsBlankOrNul(achString[used - 1])) --used;
    const std::size_t gap = usSize - used;
    // The two ranges may overlap, so this has to be memmove, and it must come before the blanks
    // overwrite the start.
    std::memmove(achString + gap, achString, used);
    std::memset(achString, ' ', gap);
}

void W57607_StrToUpper(char* pszBuff, std::uint16_t usMaxCnt) {
    // Position usMaxCnt is included. The wider index matters at 65535, where a 16-bit one would
    // wrap and never exceed the limit.
    for (std::size_t i = 0; i <= usMaxCnt && pszBuff[i] != '\0'; ++i)
        if (pszBuff[i] >= 'a' && pszBuff[i] <= 'z') pszBuff[i] = static_cast<char>(pszBuff[i] - 'a' + 'A');
}

void W57607_TrimSpaces(std::uint8_t* String, std::uint16_t size) {
    for (std::size_t i = size; i-- > 0;) {
        if (!IsBlankOrNul(String[i])) return;
        String[i] = '\0';
    }
}

std::uint8_t* W57607_ultoa(std::uint32_t ulValue, std::uint8_t* String, std::uint32_t Radix) {
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (Radix < 2 || Radix > 36) {
        String[0] = '\0';
        return String;
    }
    // Enough for 32 binary digits, the longest case; String needs one byte more for the NUL.
    char reversed[32];
    std::size_t n = 0;
    // Runs at least once, so 0 gives "0". Digits come out lowest first: 0x1A2 in radix 16 gives 2,
    // a, 1, which the copy below turns round.
    do {
        reversed[n++] = digits[ulValue % Radix];
        ulValue /= Radix;
    } while (ulValue != 0);
    for (std::size_t i = 0; i < n; ++i) String[i] = static_cast<std::uint8_t>(reversed[n - 1 - i]);
    String[n] = '\0';
    return String;
}
