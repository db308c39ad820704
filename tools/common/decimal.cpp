/*
 * Parses a number in one pass over blanks, sign and digits, remembering overflow in a flag that
 * decides the result at the end.
 */
#include "decimal.h"

#include <climits>

namespace zqt {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

long ReadDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate on the negative side, which holds one value more than the positive.
    long value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying, since signed overflow is undefined: with a 32-bit long,
        // -214748364 still takes an 8 but not a 9.
        if (value < (LONG_MIN + digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (saturated) return negative ? LONG_MIN : LONG_MAX;
    if (negative) return value;
    // LONG_MIN has no positive counterpart, so negating it would overflow.
    return value == LONG_MIN ? LONG_MAX : -value;
}

}  // namespace zqt
