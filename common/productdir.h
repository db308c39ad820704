// The product directory as every program of the system takes it from its
// command line.
#pragma once

#include <cstddef>
#include <string>

namespace zq {

// The longest product directory the service and the monitor take
// ("C:\KELVANTO" is 11 characters).
inline constexpr std::size_t MAX_PRODUCT_DIR = 11;

// CMD hands a program an "X:\..." argument as its host path, which can be
// longer than a product directory may be: a host absolute path that lies on
// a drive is taken in its OS/2 form ("C:\KELVANTO"). Anything else, a host
// path on no drive included, is taken as given.
std::string ProductDirArgument(const char* arg);

}  // namespace zq
