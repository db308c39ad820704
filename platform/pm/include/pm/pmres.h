// Resources: menus, accelerator tables, icons, dialog templates, string
// tables and help tables are data in the program, handed to the layer once
// (before the windows that use them are made) as one PMRESOURCES. The layer
// keeps its own copy. Module 0 is the program's own resources.
#pragma once

#include <string>
#include <vector>

#include "pmctl.h"

// A menu item; text marks its mnemonic with '~' ("~Hold queue"). A submenu
// is an item with items (style MIS_SUBMENU is implied); a separator is
// {"", 0, MIS_SEPARATOR}.
struct MENUITEMDEF {
    std::string text;
    USHORT id = 0;
    USHORT style = MIS_TEXT;
    USHORT attr = 0;                  // MIA_DISABLED, MIA_CHECKED
    std::vector<MENUITEMDEF> items = {};
};
struct MENUDEF {
    ULONG id;
    std::vector<MENUITEMDEF> items = {};   // the menu bar's items
};

// An accelerator: fs AF_* flags, key a VK_* (with AF_VIRTUALKEY) or a
// character, cmd the WM_COMMAND id posted to the client (AF_SYSCOMMAND:
// WM_SYSCOMMAND, AF_HELP: WM_HELP).
inline constexpr USHORT AF_CHAR = 0x0001;
inline constexpr USHORT AF_VIRTUALKEY = 0x0002;
inline constexpr USHORT AF_SHIFT = 0x0008;
inline constexpr USHORT AF_CONTROL = 0x0010;
inline constexpr USHORT AF_ALT = 0x0020;
inline constexpr USHORT AF_HELP = 0x0080;
inline constexpr USHORT AF_SYSCOMMAND = 0x0100;
inline constexpr USHORT VK_BACKSPACE = 0x05;
inline constexpr USHORT VK_TAB = 0x06;
inline constexpr USHORT VK_NEWLINE = 0x08;
inline constexpr USHORT VK_ESC = 0x0F;
inline constexpr USHORT VK_SPACE = 0x10;
inline constexpr USHORT VK_INSERT = 0x1A;
inline constexpr USHORT VK_DELETE = 0x1B;
inline constexpr USHORT VK_ENTER = 0x1E;
inline constexpr USHORT VK_F1 = 0x20;
inline constexpr USHORT VK_F2 = 0x21;
inline constexpr USHORT VK_F3 = 0x22;
inline constexpr USHORT VK_F4 = 0x23;
inline constexpr USHORT VK_F5 = 0x24;
inline constexpr USHORT VK_F6 = 0x25;
inline constexpr USHORT VK_F7 = 0x26;
inline constexpr USHORT VK_F8 = 0x27;
inline constexpr USHORT VK_F9 = 0x28;
inline constexpr USHORT VK_F10 = 0x29;
inline constexpr USHORT VK_F11 = 0x2A;
inline constexpr USHORT VK_F12 = 0x2B;
struct ACCEL {
    USHORT fs;
    USHORT key;
    USHORT cmd;
};
struct ACCELTABLEDEF {
    ULONG id;
    std::vector<ACCEL> accels;
};

// An icon as the lines of an XPM image.
struct ICONDEF {
    ULONG id;
    std::vector<std::string> xpm;
};

// A dialog control, in the order of a resource script's CONTROL statement:
// text, id, position and size in dialog units (lower-left origin within the
// dialog), class (WC_* or a registered class), style (WS_*, and the class's
// own: ES_*, BS_*, SS_* with DT_*, LS_*).
struct DLGITEMDEF {
    std::string text;
    USHORT id;
    SHORT x, y, cx, cy;
    std::string cls;
    ULONG style;
};
// A dialog: title, id, position (relative to the parent given to WinDlgBox)
// and size in dialog units, frame style (FS_*, WS_*), frame creation flags
// (FCF_TITLEBAR, FCF_SYSMENU, ...), an optional PP_FONTNAMESIZE font
// ("8.Helv"; empty: the system font) and the controls in tab order.
struct DLGTEMPLATEDEF {
    std::string title;
    ULONG id;
    SHORT x, y, cx, cy;
    ULONG style;
    ULONG flCreateFlags;
    std::string font;
    std::vector<DLGITEMDEF> items;
};

struct STRINGDEF {
    ULONG id;
    std::string text;
};

// Help table: for each application window id its subtable and its
// extended-help panel. Subtable: item id to panel id.
struct HELPTABLEITEMDEF {
    USHORT idAppWindow;
    USHORT idSubTable;
    USHORT idExtPanel;
};
struct HELPTABLE {
    USHORT id;
    std::vector<HELPTABLEITEMDEF> items;
};
struct HELPSUBITEMDEF {
    USHORT idItem;
    USHORT idPanel;
};
struct HELPSUBTABLEDEF {
    USHORT id;
    std::vector<HELPSUBITEMDEF> items;
};

struct PMRESOURCES {
    std::vector<MENUDEF> menus;
    std::vector<ACCELTABLEDEF> accelTables;
    std::vector<ICONDEF> icons;
    std::vector<DLGTEMPLATEDEF> dialogs;
    std::vector<STRINGDEF> strings;
    std::vector<HELPTABLE> helpTables;
    std::vector<HELPSUBTABLEDEF> helpSubTables;
};

// Sets (replaces) the resources of module hmod (0: the program).
BOOL PmSetResources(HMODULE hmod, const PMRESOURCES& resources);

// Registers help library text under a name, ahead of any file of that name.
BOOL PmRegisterHelpLibrary(PCSZ pszName, const std::string& text);
