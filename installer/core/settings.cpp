#include "settings.h"

#include <algorithm>
#include <cstring>

namespace qi {

void InitInstallSettings(INSTALL_SETTINGS& s) {
    SetSettingField(s.SourceDrive, "A");
    SetSettingField(s.TargetPath, "C:\\KELVANTO");
    SetSettingField(s.StartupPath, "C:\\STARTUP.CMD");
    SetSettingField(s.StartupBackup, "C:\\STARTUP.BAK");
    SetSettingField(s.ConfigPath, "C:\\CONFIG.SYS");
    SetSettingField(s.ConfigBackup, "C:\\CONFIG.BAK");
    s.UpdateConfig = 'Y';
    s.StopFlag = ' ';
}

void SetSettingField(char* field, std::size_t width, std::string_view text) {
    const std::size_t n = std::min(width, text.size());
    std::memcpy(field, text.data(), n);
    std::memset(field + n, ' ', width - n);
}

std::string SettingText(const char* field, std::size_t width) {
    std::size_t n = 0;
    while (n < width && field[n] != '\0' && field[n] != ' ') ++n;
    return std::string(field, n);
}

bool IsValidDirectoryName(std::string_view name) {
    if (name.empty() || name.size() > TargetNameWidth) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

}  // namespace qi
