// The installation settings: one set of fixed-width text fields, filled with
// defaults at start, edited by the dialogs and read by the file steps. A value
// shorter than its field ends at its first NUL or blank; fields are not
// terminated when full.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qi {

#pragma pack(push, 1)
struct INSTALL_SETTINGS_STRUCT {
    // SOURCE-DRIVE: drive letter of the installation medium (README.DOC,
    // UNZIP.EXE and ZQFILES.ZIP at its root; OBJECT.CMD in its current directory).
    char SourceDrive[1];
    // TARGET-PATH: the product directory, "T:\" and a name of at most 8
    // characters (the drive letter is character 0, the name characters 3 to 10).
    char TargetPath[11];
    // STARTUP-PATH: the start-up command file to create or extend.
    char StartupPath[14];
    // STARTUP-BACKUP: where an existing start-up command file is copied first.
    char StartupBackup[14];
    // CONFIG-PATH: the system configuration file; its drive letter follows
    // STARTUP-PATH's when the second dialog ends with OK.
    char ConfigPath[14];
    // CONFIG-BACKUP: where the configuration file is copied first.
    char ConfigBackup[14];
    // UPDATE-CONFIG: 'Y' update the configuration file, 'N' leave it to the user.
    char UpdateConfig;
    // STOP-FLAG: 'Y' stops the installation; any other value goes on.
    char StopFlag;
};
#pragma pack(pop)
typedef INSTALL_SETTINGS_STRUCT INSTALL_SETTINGS;
static_assert(sizeof(INSTALL_SETTINGS) == 70);

// Width of the directory name inside TargetPath and where it starts.
inline constexpr std::size_t TargetNameOffset = 3;
inline constexpr std::size_t TargetNameWidth = 8;

// Fills every field with its default: "A", "C:\KELVANTO", "C:\STARTUP.CMD",
// "C:\STARTUP.BAK", "C:\CONFIG.SYS", "C:\CONFIG.BAK" (and a blank), 'Y', blank.
void InitInstallSettings(INSTALL_SETTINGS& s);

// Stores text into a field of `width` characters: at most `width` characters
// are copied and the rest is filled with blanks, so nothing ever lands on the
// next field.
void SetSettingField(char* field, std::size_t width, std::string_view text);

// The field's text as it is handed to the system: up to its first blank or NUL.
std::string SettingText(const char* field, std::size_t width);

template <std::size_t N>
void SetSettingField(char (&field)[N], std::string_view text) {
    SetSettingField(field, N, text);
}
template <std::size_t N>
std::string SettingText(const char (&field)[N]) {
    return SettingText(field, N);
}

// What keeps `name` from being the product directory's name, as a sentence
// for the user ("" when nothing does): it becomes a directory and a word of
// command lines, so it takes 1 to 8 characters from A-Z, a-z, 0-9, '_' and
// '-', nothing that a file system or the command processor would read
// otherwise.
std::string DirectoryNameFault(std::string_view name);

}  // namespace qi
