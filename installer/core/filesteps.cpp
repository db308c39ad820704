#include "filesteps.h"

namespace qi {

std::string InstallErrorText(const INSTALL_ERROR&) { return {}; }
APIRET CreateProductDirectory(const INSTALL_SETTINGS&) { return ERROR_INVALID_FUNCTION; }
APIRET CopyProductFiles(const INSTALL_SETTINGS&) { return ERROR_INVALID_FUNCTION; }
bool WriteObjectCmd(const INSTALL_SETTINGS&, INSTALL_ERROR&) { return false; }
bool UpdateStartupCmd(const INSTALL_SETTINGS&, INSTALL_ERROR&) { return false; }
bool WriteProfile(const INSTALL_SETTINGS&, INSTALL_ERROR&) { return false; }
bool RunFileSteps(const INSTALL_SETTINGS&, INSTALL_ERROR&) { return false; }
bool UpdateConfigSys(const INSTALL_SETTINGS&, INSTALL_ERROR&) { return false; }
bool ReadTextFile(const std::string&, std::vector<std::string>&, INSTALL_ERROR&) { return false; }
bool WriteTextFile(const std::string&, const std::vector<std::string>&, INSTALL_ERROR&) { return false; }
APIRET CopyFileReplacing(const std::string&, const std::string&) { return ERROR_INVALID_FUNCTION; }
bool FileExists(const std::string&) { return false; }
bool SameHostFile(const std::string&, const std::string&) { return false; }
bool IsExitLine(std::string_view) { return false; }
std::vector<std::string> ObjectCmdLines(const INSTALL_SETTINGS&) { return {}; }
std::vector<std::string> StartupBlockLines(const INSTALL_SETTINGS&) { return {}; }
std::string ConfigSysLine(std::string_view line, std::string_view) { return std::string(line); }

}  // namespace qi
