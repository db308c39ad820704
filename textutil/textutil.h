// Routines for the fixed-width text fields of the system's records and screens.
//
// Two kinds of text are handled: NUL-terminated texts, and fixed fields of an
// exact size padded with blanks or NULs (not necessarily terminated). Every
// routine works in place on the caller's memory; none allocates, keeps state or
// reports an error. Inputs beyond a routine's stated limits are refused or cut
// to the limit, never allowed to write outside the caller's area.
#pragma once

#include <cstdint>

// Limits of W57607_FitNameIntoBox.
inline constexpr int W57607_WORD_MAX = 10;       // words taken from the name
inline constexpr int W57607_WORD_LEN_MAX = 30;   // characters kept of one word
inline constexpr int W57607_BOX_LINE_SIZE = 20;  // bytes of one output line
inline constexpr int W57607_BOX_WIDTH_MAX = W57607_BOX_LINE_SIZE - 1;

// C linkage: the routines keep their names in the programs and the library
// that carry them.
extern "C" {

// Inserts ',' between groups of three digits left of the decimal point of a
// right-aligned number in a field of `size` bytes; each separator takes one
// leading blank, so a field without leading blanks stays as it is.
void W57607_AddCommas(std::uint8_t* String, std::uint16_t size);

// Centres a NUL-terminated text in a field of `sTextLen` bytes: moves it right
// by floor((sTextLen - length) / 2), NUL included, blanking the places in front.
// A text as long as the field or longer is left alone.
void W57607_CenterText(std::uint8_t* pszText, std::int16_t sTextLen);

// '0'..'9' give 0..9, every other character 0.
int W57607_ctoi(std::uint8_t c);

// Replaces OldChar by NewChar in bytes 0..Len-1 (NULs included).
void W57607_ConvCharToChar(std::uint8_t* Block, std::uint8_t OldChar, std::uint8_t NewChar,
                           std::int16_t Len);

// From byte size-1 down to byte 1, NULs and blanks become blanks up to the first
// other byte; byte 0 is never changed.
void W57607_FillWithSpaces(std::uint8_t* String, std::uint16_t size);

// Lays the words of `Name` over at most `BoxMax` lines of 20 bytes whose widths
// are BoxLineLen[0..BoxMax-1] (at most 19): whole-word lines are centred, a word
// longer than its line is broken and the line after a break is not centred.
// *BoxLineCnt receives the number of lines written.
void W57607_FitNameIntoBox(const std::uint8_t* Name, std::uint8_t (*BoxTbl)[W57607_BOX_LINE_SIZE],
                           std::uint16_t BoxMax, const std::uint16_t* BoxLineLen,
                           std::uint16_t* BoxLineCnt);

// Sets bytes 0..Length-1 to Filler.
void W57607_InitBuf(std::uint8_t* Buf, std::uint8_t Filler, std::uint16_t Length);

// A text shorter than `size` is padded from its NUL to byte size-1 with
// PadValue; no NUL is written, the result is a fixed field.
void W57607_PadWithChar(std::uint8_t* String, std::uint16_t size, std::uint8_t PadValue);

// Right-justifies a number in `Len` digits with leading '0's; a '-' anywhere
// counts as the sign and goes to the first place. `Num` must have room for
// Len + 1 bytes; a number of more than 80 characters is left alone.
void W57607_PadWithZeros(std::uint8_t* Num, std::uint16_t Len);

// W57607_PadWithChar with a blank.
void W57607_PadWithSpaces(std::uint8_t* String, std::uint16_t size);

// Removes every occurrence of Ch, closing the gaps; NUL removes nothing.
void W57607_RemoveChar(char* Str, std::uint8_t Ch);

// Cuts the text at its first line feed.
void W57607_RemoveLF(char* Str);

// Drops the field's trailing blanks and NULs and moves the rest to the right
// end of the `usSize` bytes, blanks in front; no NUL is written.
void W57607_RightJustify(std::uint8_t* achString, std::uint16_t usSize);

// Upper-cases 'a'..'z' at positions 0 to min(usMaxCnt, length), both included:
// a text longer than usMaxCnt gets usMaxCnt + 1 characters converted, so the
// area must hold usMaxCnt + 1 bytes or end sooner.
void W57607_StrToUpper(char* pszBuff, std::uint16_t usMaxCnt);

// From byte size-1 down to byte 0, blanks and NULs become NULs up to the first
// other byte.
void W57607_TrimSpaces(std::uint8_t* String, std::uint16_t size);

// ulValue as a NUL-terminated text in Radix (2..36, lower-case letters, no
// leading zeros); the area needs 33 bytes for radix 2. Another radix gives "".
std::uint8_t* W57607_ultoa(std::uint32_t ulValue, std::uint8_t* String, std::uint32_t Radix);

}  // extern "C"
