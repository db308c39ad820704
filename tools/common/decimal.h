// Reading numbers from the command line, the one rule every tool uses.
#pragma once

#include <string_view>

namespace zqt {

// The decimal value of the leading digits of text: leading blanks and one sign
// are allowed, text without leading digits gives 0 ("0x1F" gives 0, "3x" 3).
// Read at full width; a value beyond the range of long saturates rather than
// wraps, so an overlong number never turns into a small valid one.
long ReadDecimal(std::string_view text);

}  // namespace zqt
