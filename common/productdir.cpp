/*
 * Gives a host absolute path its OS/2 form if Os2Path finds one.
 */
#include "productdir.h"

#include "os2.h"

namespace zq {

std::string ProductDirArgument(const char* arg) {
    if (arg == nullptr) return "";
    if (arg[0] == '/') {
        if (std::string os2Form = os2::Os2Path(arg); !os2Form.empty()) return os2Form;
    }
    return arg;
}

}  // namespace zq
