// % expansion of a command file's lines.
#pragma once
#include <string>
#include <vector>

namespace cmd {

// %0..%9 (the words as written), %%, and %NAME% from the environment
// (empty when unset), in one pass over the line.
std::string Expand(const std::string& line, const std::vector<std::string>& args);

}  // namespace cmd
