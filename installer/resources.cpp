// QD4019's resources as data: the empty action bar of the main window, the
// five dialogs (positions in dialog units, lower-left origin) and the string
// table.
#include "installer.h"

namespace qi {

namespace {

// Describes the installer's dialogs, menu and strings as data, which start-up hands to PM before
// it loads the first string. The style constants and titles feed five functions, each laying out
// one dialog through a shared helper; their results join the menu and strings in one object, built
// on first request. Control ids tie the layouts to the dialog procedures, which fill and read
// fields by id, so both sides must agree on them.
constexpr ULONG DIALOG_STYLE = WS_VISIBLE | WS_SAVEBITS | FS_DLGBORDER;
constexpr ULONG DIALOG_FLAGS = FCF_TITLEBAR | FCF_DLGBORDER;
constexpr ULONG TEXT = WS_VISIBLE | SS_TEXT | DT_LEFT | DT_TOP;
constexpr ULONG WRAPPED = TEXT | DT_WORDBREAK;
constexpr ULONG CENTRED = WS_VISIBLE | SS_TEXT | DT_CENTER | DT_TOP | DT_WORDBREAK;
constexpr ULONG FIELD = WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_MARGIN | ES_AUTOSCROLL;
// BS_DEFAULT lets Enter press Ok. WS_GROUP opens a group that a Cancel listed after it joins, so
// Ok stays ahead of Cancel in the item lists.
constexpr ULONG OK_BUTTON = WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_DEFAULT;
constexpr ULONG BUTTON = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// The box toggles itself when clicked; the dialog procedure only queries its state on Ok.
constexpr ULONG CHECK_BOX = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;

// Must stay above the dialog caption, which is built from it: strings of one source file are
// initialised in order of definition.
const std::string Title = "\"ZORQUEL\" Installation";
const std::string DialogTitle = "QOR " + Title;

// Items read text, id, x, y, width, height, class, style, with x and y counted from the dialog's
// lower-left corner.
DLGTEMPLATEDEF Dialog(ULONG id, SHORT x, SHORT y, SHORT cx, SHORT cy, std::vector<DLGITEMDEF> items) {
    return DLGTEMPLATEDEF{DialogTitle, id, x, y, cx, cy, DIALOG_STYLE, DIALOG_FLAGS, "", std::move(items)};
}

DLGTEMPLATEDEF Notice() {
    return Dialog(DLG_NOTICE, 50, 31, 238, 166,
                  {
                      {"Welcome to the installation of \"ZORQUEL\", the batch job scheduler.", 256, 8, 140, 222, 18,
                       WC_STATIC, WRAPPED},
                      {"The next window asks for the drive that holds the installation files, the drive and "
                       "directory to install into, and the start-up command file to extend. Nothing is written "
                       "before you have answered it.",
                       257, 8, 84, 222, 50, WC_STATIC, WRAPPED},
                      {"Select Ok to go on, or Cancel to end the installation without changing anything.", 258, 8,
                       24, 222, 26, WC_STATIC, WRAPPED},
                      {"Ok", DID_OK, 64, 3, 38, 13, WC_BUTTON, OK_BUTTON},
                      {"Cancel", DID_CANCEL, 114, 3, 38, 13, WC_BUTTON, BUTTON},
                  });
}

// The field texts here are only placeholders: InitPaths overwrites them from Settings when the
// dialog opens. Tab follows the item order, source drive first. The 8 in the directory label is
// plain text, while the real limit is TargetNameWidth, so the two have to change together.
DLGTEMPLATEDEF Paths() {
    return Dialog(DLG_PATHS, 6, 34, 377, 167,
                  {
                      {"Enter the source path for the \"ZORQUEL\" files:", 256, 7, 151, 239, 8, WC_STATIC, TEXT},
                      {"A", ID_SOURCE_DRIVE, 285, 154, 11, 7, WC_ENTRYFIELD, FIELD},
                      {"Enter the drive where \"ZORQUEL\" is to be installed:", 258, 7, 136, 263, 8, WC_STATIC,
                       WRAPPED},
                      {"C", ID_TARGET_DRIVE, 285, 138, 12, 7, WC_ENTRYFIELD, FIELD},
                      {"Enter the Directory Name (maximum 8 characters):", 261, 7, 119, 221, 8, WC_STATIC, TEXT},
                      {"KELVANTO", ID_TARGET_NAME, 286, 120, 52, 8, WC_ENTRYFIELD, FIELD},
                      {"NOTE: The installation process will create/update \"STARTUP.CMD.\"  If the file already "
                       "exists it will be copied to a backup before being changed.  The path to the file is:",
                       263, 5, 82, 268, 25, WC_STATIC, WRAPPED},
                      {"C:\\STARTUP.CMD", ID_STARTUP_PATH, 287, 86, 78, 8, WC_ENTRYFIELD, FIELD},
                      {"The backup file name is:", 265, 5, 67, 121, 8, WC_STATIC, TEXT},
                      {"C:\\STARTUP.BAK", ID_STARTUP_BACKUP, 287, 68, 80, 8, WC_ENTRYFIELD, FIELD},
                      {"Ok", DID_OK, 81, 40, 38, 13, WC_BUTTON, OK_BUTTON},
                      {"Cancel", DID_CANCEL, 150, 39, 38, 13, WC_BUTTON, BUTTON},
                  });
}

// There is no Cancel button because this dialog's procedure closes it on an accepted Ok alone. Ids
// need be unique only within a dialog: 258 is a label in the paths dialog and the check box here.
DLGTEMPLATEDEF Config() {
    return Dialog(DLG_CONFIG, 21, 79, 307, 132,
                  {
                      {"NOTE:  The path to the \"ZORQUEL\" directory must be added to the 'LIBPATH', 'PATH', "
                       "'DPATH' and 'HELP' statements in 'CONFIG.SYS'.  You can have the installation program "
                       "update the file, or you can update the file manually.",
                       257, 13, 95, 268, 34, WC_STATIC, WRAPPED},
                      {"Update 'CONFIG.SYS'?", 259, 24, 76, 97, 8, WC_STATIC, TEXT},
                      {"Text", ID_UPDATE_CONFIG, 129, 76, 12, 10, WC_BUTTON, CHECK_BOX},
                      {"'CONFIG.SYS' will be copied to a backup before being changed.  The backup file name is:",
                       260, 17, 42, 176, 24, WC_STATIC, WRAPPED},
                      {"C:\\CONFIG.BAK ", ID_CONFIG_BACKUP, 197, 44, 99, 8, WC_ENTRYFIELD, FIELD},
                      {"Ok", DID_OK, 113, 16, 38, 13, WC_BUTTON, OK_BUTTON},
                  });
}

// The text's rectangle ends below the dialog's top edge: placed higher (its
// top at 84 in a dialog 75 high), its first line would be cut off.
DLGTEMPLATEDEF DoneUpdated() {
    // The text spans y 24 to 72 (24 + 48), inside the height of 75 and clear of the button, whose
    // top is at 7 + 13 = 20.
    return Dialog(DLG_DONE_UPDATED, 11, 118, 238, 75,
                  {
                      {"Stage 1 of installation is now complete.  Next the files will be unpacked to the target "
                       "directory.  After that the computer must be rebooted to activate \"ZORQUEL\".",
                       256, 3, 24, 174, 48, WC_STATIC, WRAPPED},
                      {"Ok", DID_OK, 86, 7, 38, 13, WC_BUTTON, OK_BUTTON},
                  });
}

// Position, not item order, places the controls: the button ends at 24, the second text spans 34
// to 66 and the first 73 to 106, under the height of 109.
DLGTEMPLATEDEF DoneManual() {
    return Dialog(DLG_DONE_MANUAL, 11, 90, 238, 109,
                  {
                      {"Stage 1 of the installation is now complete.  Next the files will be unpacked to the "
                       "target directory. ",
                       256, 5, 73, 221, 33, WC_STATIC, CENTRED},
                      {"Ok", DID_OK, 85, 11, 38, 13, WC_BUTTON, OK_BUTTON},
                      {"Edit the 'CONFIG.SYS' file and add the path to the 'KELVANTO' directory to the 'LIBPATH', "
                       "'PATH' 'DPATH' and 'HELP' statements.  Reboot the computer to activate \"ZORQUEL.\"",
                       259, 6, 34, 221, 32, WC_STATIC, CENTRED},
                  });
}

PMRESOURCES Build() {
    PMRESOURCES r;
    // The main frame is created with FCF_MENU and this id, hence an entry without items.
    r.menus.push_back(MENUDEF{ID_RESOURCES, {}});
    // Elements of an initializer list are const, so each is copied into d first and the copy is
    // moved on.
    for (auto d : {Notice(), Paths(), Config(), DoneUpdated(), DoneManual()}) r.dialogs.push_back(std::move(d));
    // The numbers repeat the STR_ values of installer.h and must follow any change there. String
    // 10 also serves as window class name and is loaded into 81 bytes, terminator included.
    r.strings = {
        {1, "Window creation failed!"},
        {2, "Window positioning failed!"},
        {3, "Required field not complete."},
        {4, "No help is available."},
        {5, "Help Terminated Due to Error"},
        {6, "Help Error Occurred"},
        {7, "Help Error"},
        {8, "QD4019.EXE"},
        {9, "QD4019"},
        {10, Title},
        {11, "Invalid drive entered!  Retry."},
    };
    return r;
}

}  // namespace

const PMRESOURCES& InstallerResources() {
    // Built on the first call only; later calls return the same object, which lives until the
    // program exits.
    static const PMRESOURCES resources = Build();
    return resources;
}

}  // namespace qi
