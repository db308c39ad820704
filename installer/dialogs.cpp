// The five dialogs: the notice, the paths, the configuration file question
// and the two closing notices.
#include <cstring>
#include <string>

#include "installer.h"

namespace qi {

namespace {

// Entry fields are read into this much room: wider than any field, so the
// terminator never lands in a setting and a long entry can be seen as such.
constexpr LONG FIELD_READ_ROOM = 64;

std::string ReadField(HWND hWndDlg, ULONG id) {
    char text[FIELD_READ_ROOM] = {};
    WinQueryDlgItemText(hWndDlg, id, sizeof text, text);
    return text;
}

// A field's text for an entry field: its width, up to a NUL.
std::string FieldText(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

// A message box with the title as caption, owned by the dialog.
void ShowText(HWND hWndDlg, const char* text) {
    char caption[81];
    WinLoadString(hAB, 0, STR_TITLE, sizeof caption, caption);
    WinMessageBox(HWND_DESKTOP, hWndDlg, text, caption, 0, MB_OK | MB_NOICON);
}

// The same for a string of the table.
void ShowString(HWND hWndDlg, ULONG id) {
    char text[100];
    std::memset(text, ' ', sizeof text);
    WinLoadString(hAB, 0, id, 81, text);
    ShowText(hWndDlg, text);
}

// What every dialog does with the messages it does not answer itself.
MRESULT Common(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
    case WM_CONTROL:
    case WM_COMMAND:
    case WM_CLOSE: return MRFROMLONG(0);
    default: return WinDefDlgProc(hWndDlg, msg, mp1, mp2);
    }
}

// OK and Cancel of the dialogs that may stop the installation.
MRESULT OkOrCancel(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND) {
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            Settings.StopFlag = 'N';
            WinDismissDlg(hWndDlg, 0);
            return MRFROMLONG(0);
        case DID_CANCEL:
            Settings.StopFlag = 'Y';
            WinDismissDlg(hWndDlg, 0);
            return MRFROMLONG(0);
        default: break;
        }
    }
    return Common(hWndDlg, msg, mp1, mp2);
}

// A path field holds a path: the file steps take it up to its first blank,
// so a field that is empty (or starts with a blank) names nothing.
template <std::size_t N>
bool PathGiven(const char (&field)[N]) {
    return !SettingText(field).empty();
}

// One drive check: the flag is blank while it runs and 'Y' when it fails.
bool CheckDrive(char letter) {
    Settings.StopFlag = ' ';
    if (DriveCheck(letter)) return true;
    Settings.StopFlag = 'Y';
    return false;
}

void InitPaths(HWND hWndDlg) {
    const struct {
        ULONG id;
        USHORT limit;
        std::string text;
    } fields[] = {
        {ID_SOURCE_DRIVE, 1, FieldText(Settings.SourceDrive, 1)},
        {ID_TARGET_DRIVE, 1, FieldText(Settings.TargetPath, 1)},
        {ID_TARGET_NAME, TargetNameWidth, FieldText(Settings.TargetPath + TargetNameOffset, TargetNameWidth)},
        {ID_STARTUP_PATH, sizeof Settings.StartupPath, FieldText(Settings.StartupPath, sizeof Settings.StartupPath)},
        {ID_STARTUP_BACKUP, sizeof Settings.StartupBackup,
         FieldText(Settings.StartupBackup, sizeof Settings.StartupBackup)},
    };
    for (const auto& f : fields) {
        WinSendDlgItemMsg(hWndDlg, f.id, EM_SETTEXTLIMIT, MPFROMSHORT(f.limit), MPVOID);
        WinSetDlgItemText(hWndDlg, f.id, f.text.c_str());
    }
}

// OK in the paths dialog: true when it may close.
bool AcceptPaths(HWND hWndDlg) {
    const std::string name = ReadField(hWndDlg, ID_TARGET_NAME);
    SetSettingField(Settings.SourceDrive, ReadField(hWndDlg, ID_SOURCE_DRIVE));
    SetSettingField(Settings.TargetPath, 1, ReadField(hWndDlg, ID_TARGET_DRIVE));
    SetSettingField(Settings.TargetPath + TargetNameOffset, TargetNameWidth, name);
    SetSettingField(Settings.StartupPath, ReadField(hWndDlg, ID_STARTUP_PATH));
    SetSettingField(Settings.StartupBackup, ReadField(hWndDlg, ID_STARTUP_BACKUP));
    Settings.ConfigPath[0] = Settings.StartupPath[0];

    // The target letter is examined only when the source letter passes.
    if (!CheckDrive(Settings.SourceDrive[0]) || !CheckDrive(Settings.TargetPath[0])) {
        ShowString(hWndDlg, STR_INVALID_DRIVE);
        return false;
    }
    // An empty field, the name's or a path's, names nothing: not complete.
    // A name that is there but cannot be a directory's is told what is wrong.
    if (name.empty() || !PathGiven(Settings.StartupPath) || !PathGiven(Settings.StartupBackup)) {
        Settings.StopFlag = 'Y';
        ShowString(hWndDlg, STR_FIELD_NOT_COMPLETE);
        return false;
    }
    if (const std::string fault = DirectoryNameFault(name); !fault.empty()) {
        Settings.StopFlag = 'Y';
        ShowText(hWndDlg, fault.c_str());
        return false;
    }
    return true;
}

// OK in the configuration file dialog: true when it may close. The backup is
// needed only when the file is to be updated.
bool AcceptConfig(HWND hWndDlg) {
    const ULONG checked = SHORT1FROMMR(WinSendDlgItemMsg(hWndDlg, ID_UPDATE_CONFIG, BM_QUERYCHECK, MPVOID, MPVOID));
    Settings.UpdateConfig = checked == 1 ? 'Y' : 'N';
    SetSettingField(Settings.ConfigBackup, ReadField(hWndDlg, ID_CONFIG_BACKUP));
    if (Settings.UpdateConfig == 'Y' && !PathGiven(Settings.ConfigBackup)) {
        ShowString(hWndDlg, STR_FIELD_NOT_COMPLETE);
        return false;
    }
    return true;
}

}  // namespace

MRESULT QD4007S1MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return OkOrCancel(hWndDlg, msg, mp1, mp2);
}

MRESULT QD4007S2MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_INITDLG) {
        InitPaths(hWndDlg);
        return MRFROMLONG(0);
    }
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == DID_OK) {
        Settings.StopFlag = 'N';
        if (AcceptPaths(hWndDlg)) WinDismissDlg(hWndDlg, 0);
        return MRFROMLONG(0);
    }
    return OkOrCancel(hWndDlg, msg, mp1, mp2);
}

MRESULT QD4007S3MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_INITDLG) {
        // Ticked at every start, whatever the setting holds.
        WinSendDlgItemMsg(hWndDlg, ID_UPDATE_CONFIG, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
        // The setting's width, so nothing typed is cut off silently.
        WinSendDlgItemMsg(hWndDlg, ID_CONFIG_BACKUP, EM_SETTEXTLIMIT, MPFROMSHORT(sizeof Settings.ConfigBackup),
                          MPVOID);
        WinSetDlgItemText(hWndDlg, ID_CONFIG_BACKUP,
                          FieldText(Settings.ConfigBackup, sizeof Settings.ConfigBackup).c_str());
        return MRFROMLONG(0);
    }
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == DID_OK) {
        if (AcceptConfig(hWndDlg)) WinDismissDlg(hWndDlg, 0);
        return MRFROMLONG(0);
    }
    // Neither Cancel nor Esc ends this one.
    return Common(hWndDlg, msg, mp1, mp2);
}

MRESULT QD4007S4MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return OkOrCancel(hWndDlg, msg, mp1, mp2);
}

MRESULT QD4007S5MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return OkOrCancel(hWndDlg, msg, mp1, mp2);
}

}  // namespace qi
