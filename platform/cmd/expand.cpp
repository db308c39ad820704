// % expansion of a command file's lines.
#include "expand.h"

#include <cstdlib>

#include "common.h"

namespace cmd {

// %0..%9 (the words as written), %%, and %NAME% from the environment
// (empty when unset). One pass: each character is looked at a bounded
// number of times, so a long line costs its length.
std::string Expand(const std::string& line, const std::vector<std::string>& args) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '%' || i + 1 >= line.size()) {
            out += line[i];
            continue;
        }
        const char n = line[i + 1];
        if (n == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (n >= '0' && n <= '9') {
            const std::size_t k = std::size_t(n - '0');
            if (k < args.size()) out += args[k];
            ++i;
            continue;
        }
        // A name runs to the next '%' and holds no blank.
        std::size_t end = i + 1;
        while (end < line.size() && line[end] != '%' && line[end] != ' ' && line[end] != '\t') ++end;
        if (end < line.size() && line[end] == '%' && end > i + 1) {
            const std::string name = line.substr(i + 1, end - i - 1);
            // SET keeps names in upper case; the host's own may be in any.
            if (const char* v = std::getenv(name.c_str()))
                out += v;
            else if (const char* u = std::getenv(Upper(name).c_str()))
                out += u;
            i = end;
        } else {
            out += '%';
        }
    }
    return out;
}

}  // namespace cmd
