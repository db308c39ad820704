/*
 * Writes and reads the blank-padded settings fields and judges a proposed directory name.
 * InitInstallSettings sets each text field through SetSettingField, which pads to the full width;
 * SettingText undoes the padding by stopping at the first blank or NUL. DirectoryNameFault touches
 * no field and only builds the sentence to show.
 */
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
    // A text that is too long is cut without a report: "bx" put into the one-character SourceDrive
    // stores 'b'.
    const std::size_t n = std::min(width, text.size());
    std::memcpy(field, text.data(), n);
    std::memset(field + n, ' ', width - n);
}

std::string SettingText(const char* field, std::size_t width) {
    // The width test comes first because a full field has no terminator to stop at.
    std::size_t n = 0;
    while (n < width && field[n] != '\0' && field[n] != ' ') ++n;
    return std::string(field, n);
}

std::string DirectoryNameFault(std::string_view name) {
    const std::string rule = "Use 1 to 8 characters from A-Z, a-z, 0-9, _ and -.";
    const std::string quoted = "\"" + std::string(name) + "\"";
    if (name.empty()) return "The directory name is empty. " + rule;
    if (name.size() > TargetNameWidth)
        return "The directory name " + quoted + " has " + std::to_string(name.size()) + " characters. " + rule;
    const auto bad = std::find_if_not(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    if (bad == name.end()) return "";
    // Unsigned, so that bytes from 0x80 up are quoted as they are and not taken for control
    // characters.
    const unsigned char c = static_cast<unsigned char>(*bad);
    const std::string what = c == ' '               ? "a blank"
                             : c < ' ' || c == 0x7F ? "a control character"
                                                    : "\"" + std::string(1, *bad) + "\"";
    return "The directory name " + quoted + " holds " + what + ". " + rule;
}

}  // namespace qi
