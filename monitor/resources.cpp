/*
 * Builds the monitor's menus, accelerator, icon, dialogs, strings and help tables in memory as PM
 * resource definitions. Small functions make the single definitions from ids, styles and item
 * lists; Build gathers them, and MonitorResources runs Build on its first call and hands out the
 * same object from then on. The control and command ids tie this data to the dialog procedures and
 * the help tables, so an id changed in one place must change in the others. Dialog positions count
 * upwards from the lower edge, which is why rows laid out in a loop start at a high y and step
 * down.
 */
#include "resources.h"

#include <initializer_list>
#include <string>

#include "monglobals.h"
#include "monstrings.h"
#include "submitdlg.h"

namespace qd {

namespace {

// The style is left to the structure's default; an item that needs another, such as a separator or
// a help item, has a helper of its own.
MENUITEMDEF Item(const char* text, USHORT id) { return MENUITEMDEF{text, id}; }
MENUITEMDEF Separator() { return MENUITEMDEF{"", 0, MIS_SEPARATOR}; }
// The help manager's own items arrive as system commands.
MENUITEMDEF HelpItem(const char* text, USHORT id) { return MENUITEMDEF{text, id, MIS_TEXT | MIS_SYSCOMMAND}; }

// The tilde marks the letter that picks an item, and within each pull-down the letters differ. In
// the Job menu "Hold job" has H, so "Hold all jobs" takes O and "Release all jobs" takes E; a new
// item needs a letter still free in its pull-down.
MENUDEF MainMenu() {
    return MENUDEF{ID_RESOURCES,
                   {
                       {"~Queue", IDM_QUEUE, MIS_TEXT | MIS_SUBMENU, 0,
                        {Item("~Hold queue", IDM_HOLD_QUEUE), Item("~Release queue", IDM_RELEASE_QUEUE), Separator(),
                         Item("Hold ~all queues", IDM_HOLD_ALL_QUEUES),
                         Item("Release all ~queues", IDM_RELEASE_ALL_QUEUES)}},
                       {"~Job", IDM_JOB, MIS_TEXT | MIS_SUBMENU, 0,
                        {Item("~Submit new job...", IDM_SUBMIT_JOB), Item("~Update/requeue job...", IDM_UPDATE_JOB),
                         Separator(), Item("~Job details...", IDM_JOB_DETAILS), Item("~Hold job", IDM_HOLD_JOB),
                         Item("~Release job", IDM_RELEASE_JOB), Item("~Cancel job", IDM_CANCEL_JOB), Separator(),
                         Item("H~old all jobs", IDM_HOLD_ALL_JOBS), Item("R~elease all jobs", IDM_RELEASE_ALL_JOBS),
                         Item("C~ancel all jobs", IDM_CANCEL_ALL_JOBS)}},
                       {"~Options", IDM_OPTIONS, MIS_TEXT | MIS_SUBMENU, 0,
                        {Item("~Display log...", IDM_DISPLAY_LOG),
                         Item("~Job end options...", IDM_JOB_END_OPTIONS)}},
                       {"~Help", IDM_HELP, MIS_TEXT | MIS_SUBMENU, 0,
                        {HelpItem("Help ~index...", IDM_HELP_INDEX), HelpItem("~General help...", IDM_HELP_GENERAL),
                         Item("~Using help...", IDM_USING_HELP), HelpItem("~Keys help...", IDM_HELP_KEYS),
                         Separator(), Item("~About...", IDM_ABOUT)}},
                   }};
}

// Dialog units, origin at the dialog's lower-left corner.
DLGTEMPLATEDEF NoticeDialog() {
    const ULONG text = WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER;
    const ULONG field = WS_VISIBLE | ES_LEFT | ES_MARGIN | ES_READONLY;
    // The numbers of an item are x, y, width and height, after its text and id. The labelled rows
    // go down in steps of 16, from 96 to 64, and the outcome stands alone at 40 over the full
    // width. Only Ok among the buttons has WS_GROUP, which makes the three one group for the arrow
    // keys.
    return DLGTEMPLATEDEF{
        "ZORQUEL Job Termination Details",
        DLG_JOB_END_NOTICE,
        40, 40, 236, 118,
        WS_VISIBLE | FS_DLGBORDER | WS_SAVEBITS,
        FCF_TITLEBAR | FCF_SYSMENU,
        "",
        {
            {"Queue Name:", ID_NOTICE_QUEUE_LABEL, 8, 96, 58, 10, WC_STATIC, text},
            {"", ID_NOTICE_QUEUE, 70, 96, 60, 10, WC_ENTRYFIELD, field},
            {"Job ID:", ID_NOTICE_JOBID_LABEL, 8, 80, 58, 10, WC_STATIC, text},
            {"", ID_NOTICE_JOBID, 70, 80, 40, 10, WC_ENTRYFIELD, field},
            {"Job Name:", ID_NOTICE_NAME_LABEL, 8, 64, 58, 10, WC_STATIC, text},
            {"", ID_NOTICE_NAME, 70, 64, 158, 10, WC_ENTRYFIELD, field},
            {"", ID_NOTICE_MESSAGE, 8, 40, 220, 10, WC_ENTRYFIELD, field},
            {"Ok", DID_OK, 8, 8, 50, 14, WC_BUTTON, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_DEFAULT},
            {"Cancel", DID_CANCEL, 64, 8, 50, 14, WC_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
            {"Help", ID_NOTICE_HELP, 120, 8, 50, 14, WC_BUTTON,
             WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_HELP | BS_NOPOINTERFOCUS},
        }};
}

const ULONG LabelStyle = WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER;
// WS_GROUP opens the button group here, so this button must come before the plain and help buttons
// of its dialog; BS_DEFAULT makes Enter press it.
const ULONG DefaultButton = WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_DEFAULT;
const ULONG PlainButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// BS_HELP makes the button send WM_HELP in place of WM_COMMAND, so the command branch of a dialog
// procedure does not see it. BS_NOPOINTERFOCUS leaves the focus on the control in use when the
// button is clicked.
const ULONG HelpButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_HELP | BS_NOPOINTERFOCUS;

// Dialog 101: a label and a value on each row, the command file last in an
// entry field (read-only once filled) so a long path can be scrolled.
DLGTEMPLATEDEF DetailsDialog() {
    // The order of this table is the order on the screen, from the top. It does not follow the
    // ids: the date, 264, stands above the time, 263.
    const struct {
        const char* label;
        USHORT id;
    } rows[] = {
        {"Job Id:", ID_DETAIL_JOBID},         {"Job Name:", ID_DETAIL_NAME},
        {"Job Queue:", ID_DETAIL_QUEUE},      {"Job Priority:", ID_DETAIL_PRIORITY},
        {"Start Date:", ID_DETAIL_DATE},      {"Start Time:", ID_DETAIL_TIME},
        {"Status:", ID_DETAIL_STATUS},        {"Single/Recurring:", ID_DETAIL_SINGLE_RECUR},
        {"Recurring Period:", ID_DETAIL_PERIOD}, {"Elapsed Time:", ID_DETAIL_ELAPSED},
    };
    DLGTEMPLATEDEF d{"Job Details", DLG_JOB_DETAILS, 30, 20, 264, 196,
                     WS_VISIBLE | FS_DLGBORDER | WS_SAVEBITS, FCF_TITLEBAR | FCF_SYSMENU, "", {}};
    // Labels are numbered apart from the values, which have ids from 261 up. The ten rows take 301
    // to 310, and the command file's label gets 311, the value left after the loop.
    USHORT labelId = 301;
    // The ten rows run from 174 down to 57 in steps of 13, which leaves 44 for the command file.
    // The buttons reach up to 22, so one more row still fits, with the command file at 31; a
    // second would push it to 18, into the buttons.
    SHORT y = 174;
    for (const auto& r : rows) {
        d.items.push_back({r.label, labelId++, 8, y, 84, 10, WC_STATIC, LabelStyle});
        d.items.push_back({"", r.id, 96, y, 160, 10, WC_STATIC, LabelStyle});
        y = static_cast<SHORT>(y - 13);
    }
    d.items.push_back({"Command File:", labelId, 8, y, 84, 10, WC_STATIC, LabelStyle});
    d.items.push_back({"", ID_DETAIL_CMDFILE, 96, y, 160, 10, WC_ENTRYFIELD,
                       WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_MARGIN | ES_AUTOSCROLL});
    d.items.push_back({"Ok", DID_OK, 8, 8, 50, 14, WC_BUTTON, DefaultButton});
    d.items.push_back({"Cancel", DID_CANCEL, 64, 8, 50, 14, WC_BUTTON, PlainButton});
    d.items.push_back({"Help", ID_DETAIL_HELP, 120, 8, 50, 14, WC_BUTTON, HelpButton});
    return d;
}

// Dialog 103: the product, its version and what it does.
DLGTEMPLATEDEF AboutDialog() {
    // The version comes from the ZQ_VERSION macro given to the build, and appears both in the
    // title and in the second line.
    const std::string version = ProductVersion;
    // Each string is one centred line on the screen, broken by hand to fit the width of 192 units,
    // as a static text control with DT_CENTER and no DT_WORDBREAK does not wrap.
    const std::string lines[] = {
        "Zorquel batch job scheduler",
        "Version " + version,
        "Runs command files unattended at a chosen",
        "date and time, once or on one of forty",
        "recurring schedules, in three job queues.",
        "The service ZQSched keeps the queues and",
        "the job log; this monitor shows and",
        "changes them and announces each job's end.",
        "Made by the Zorquel project.",
    };
    DLGTEMPLATEDEF d{"Zorquel " + version, DLG_ABOUT, 40, 40, 200, 146,
                     WS_VISIBLE | FS_DLGBORDER | WS_SAVEBITS, FCF_TITLEBAR | FCF_SYSMENU, "", {}};
    const ULONG centred = WS_VISIBLE | SS_TEXT | DT_CENTER | DT_VCENTER;
    USHORT id = 201;
    // Nine lines from 126 down in steps of 11 end at 38, and the blank line below them stands at
    // 27. The Ok button reaches up to 20, so a tenth line would move the blank one to 16, over the
    // button.
    SHORT y = 126;
    for (const std::string& text : lines) {
        d.items.push_back({text, id++, 4, y, 192, 10, WC_STATIC, centred});
        y = static_cast<SHORT>(y - 11);
    }
    // The blank last line takes the next free id, 210, since the nine lines used 201 to 209.
    d.items.push_back({"", id, 4, y, 192, 10, WC_STATIC, centred});
    d.items.push_back({"~Ok", DID_OK, 75, 6, 50, 14, WC_BUTTON, DefaultButton});
    return d;
}

// Dialog 104: the log in a monospaced font, so the heading stands over its
// columns; the action bar (menu 6000) sits above it.
DLGTEMPLATEDEF LogDialog() {
    // The spaces in the heading set the column widths: 11 characters for the date, 9 for the time,
    // 8 for the queue and 6 for the job number. They match the log only while its lines keep that
    // layout and both controls use the same monospaced font, so change the two together. The log
    // field is read-only to the user; Clear is a button with an id of its own, and copying is a
    // menu command.
    return DLGTEMPLATEDEF{
        "Zorquel Job Log Display",
        DLG_DISPLAY_LOG,
        10, 10, 380, 200,
        WS_VISIBLE | FS_DLGBORDER | WS_SAVEBITS,
        FCF_TITLEBAR | FCF_SYSMENU,
        "10.System Monospaced",
        {
            {"Date       Time     Queue   JobID Name/Details", ID_LOG_HEADING, 10, 182, 362, 10, WC_STATIC, LabelStyle},
            {"", ID_LOG_EDIT, 8, 28, 364, 152, WC_MLE,
             WS_VISIBLE | WS_TABSTOP | MLS_BORDER | MLS_VSCROLL | MLS_HSCROLL | MLS_READONLY},
            {"Ok", DID_OK, 8, 6, 50, 14, WC_BUTTON, DefaultButton},
            {"Cancel", DID_CANCEL, 64, 6, 50, 14, WC_BUTTON, PlainButton},
            {"Clear", ID_LOG_CLEAR, 120, 6, 50, 14, WC_BUTTON, PlainButton},
            {"Help", ID_LOG_HELP, 176, 6, 50, 14, WC_BUTTON, HelpButton},
        }};
}

// The action bar holds the command itself, with no pull-down under it, so choosing Copy sends
// IDM_LOG_COPY at once.
MENUDEF LogMenu() { return MENUDEF{ID_LOG_MENU, {Item("~Copy", IDM_LOG_COPY)}}; }

// Dialog 107: four radio buttons that the dialog checks itself.
DLGTEMPLATEDEF OptionsDialog() {
    // With BS_RADIOBUTTON a click only notifies the dialog; the mark moves when the dialog
    // procedure sets it. The submission dialog's two buttons are of the automatic kind, which move
    // it themselves.
    const ULONG radio = WS_VISIBLE | WS_TABSTOP | BS_RADIOBUTTON;
    // WS_GROUP on the first button, and again on Ok, bounds the four choices for the arrow keys.
    // From the top their ids are 104, 102, 101 and 103, so neither the order nor the meaning of a
    // choice can be worked out by counting ids.
    return DLGTEMPLATEDEF{
        "Zorquel Job End Options",
        DLG_JOB_END_OPTIONS,
        40, 40, 196, 100,
        WS_VISIBLE | FS_DLGBORDER | WS_SAVEBITS,
        FCF_TITLEBAR | FCF_SYSMENU,
        "",
        {
            {" End of job display and beep", ID_END_DISPLAY_AND_BEEP, 12, 78, 172, 12, WC_BUTTON, radio | WS_GROUP},
            {" End of job display only", ID_END_DISPLAY_ONLY, 12, 64, 172, 12, WC_BUTTON, radio},
            {" End of job beep only", ID_END_BEEP_ONLY, 12, 50, 172, 12, WC_BUTTON, radio},
            {" No display or beep", ID_END_NOTHING, 12, 36, 172, 12, WC_BUTTON, radio},
            {"Ok", DID_OK, 8, 8, 50, 14, WC_BUTTON, DefaultButton},
            {"Cancel", DID_CANCEL, 64, 8, 50, 14, WC_BUTTON, PlainButton},
            {"Help", ID_END_HELP, 120, 8, 50, 14, WC_BUTTON, HelpButton},
        }};
}

// Dialog 100, the submission and update dialog: the job, its command file and
// the browse lists on the left and right, the start below, the buttons last.
DLGTEMPLATEDEF SubmitDialog() {
    const ULONG text = WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER;
    const ULONG field = WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_MARGIN;
    // The command file and the parameters can be longer than their boxes, so these two fields
    // scroll as the text grows; the name, date and time do without.
    const ULONG scrolling = field | ES_AUTOSCROLL;
    // A drop-down list takes no typed text, so what the dialog reads back is a row of the list or
    // no selection.
    const ULONG dropDown = WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST;
    // The order of the items is also the order of the Tab key. WS_GROUP on the single-job button
    // opens the pair of radio buttons, and WS_GROUP on the "START DATE:" label closes it; without
    // the second, later controls would belong to the pair's group. The list of periods has
    // LS_MULTIPLESEL because one submission may name several periods, each of which becomes a job.
    return DLGTEMPLATEDEF{
        "Zorquel Job Submission/Update/Requeue",
        DLG_SUBMIT,
        20, 10, 324, 230,
        WS_VISIBLE | FS_DLGBORDER | WS_SAVEBITS,
        FCF_TITLEBAR | FCF_SYSMENU,
        "",
        {
            {"ENTER JOB NAME:", ID_SUB_NAME_LABEL, 8, 212, 122, 8, WC_STATIC, text},
            {"", ID_SUB_JOBNAME, 132, 212, 140, 8, WC_ENTRYFIELD, field},
            {"ENTER COMMAND FILE NAME:", ID_SUB_CMD_LABEL, 8, 198, 122, 8, WC_STATIC, text},
            {"", ID_SUB_CMDFILE, 132, 198, 184, 8, WC_ENTRYFIELD, scrolling},
            {"OPTIONAL PARAMETERS:", ID_SUB_ARGS_LABEL, 8, 184, 122, 8, WC_STATIC, text},
            {"", ID_SUB_ARGS, 132, 184, 184, 8, WC_ENTRYFIELD, scrolling},
            {"Current Directory:", ID_SUB_CURDIR_LABEL, 8, 170, 76, 8, WC_STATIC, text},
            {"", ID_SUB_CURDIR, 86, 170, 230, 8, WC_STATIC, text},
            {"FILE", ID_SUB_FILE_LABEL, 8, 156, 150, 8, WC_STATIC, text},
            {"DIRECTORY", ID_SUB_DIR_LABEL, 166, 156, 150, 8, WC_STATIC, text},
            {"", ID_SUB_FILELIST, 8, 142, 150, 12, WC_COMBOBOX, dropDown | WS_GROUP},
            {"", ID_SUB_DIRLIST, 166, 142, 150, 12, WC_COMBOBOX, dropDown},
            {"QUEUE", ID_SUB_QUEUE_LABEL, 8, 128, 150, 8, WC_STATIC, text},
            {"", ID_SUB_QUEUE, 8, 114, 150, 12, WC_COMBOBOX, dropDown | WS_GROUP},
            {"JOB PRIORITY", ID_SUB_PRIORITY_LABEL, 166, 128, 150, 8, WC_STATIC, text},
            {"", ID_SUB_PRIORITY, 166, 114, 150, 12, WC_COMBOBOX, dropDown},
            {"SINGLE JOB SUBMISSION", ID_SUB_SINGLE, 8, 96, 150, 10, WC_BUTTON,
             WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON},
            {"RECURRING JOB SUBMISSION", ID_SUB_RECUR, 166, 96, 150, 10, WC_BUTTON,
             WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON},
            {"START DATE:", ID_SUB_DATE_LABEL, 8, 78, 60, 8, WC_STATIC, text | WS_GROUP},
            {"", ID_SUB_DATE, 72, 78, 60, 8, WC_ENTRYFIELD, field},
            {"START TIME:", ID_SUB_TIME_LABEL, 8, 62, 60, 8, WC_STATIC, text},
            {"", ID_SUB_TIME, 72, 62, 40, 8, WC_ENTRYFIELD, field},
            {"", ID_SUB_PERIODS, 166, 28, 150, 64, WC_LISTBOX, WS_VISIBLE | WS_TABSTOP | LS_MULTIPLESEL},
            {"Ok", DID_OK, 8, 6, 50, 14, WC_BUTTON, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_DEFAULT},
            {"Cancel", DID_CANCEL, 64, 6, 50, 14, WC_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
            {"Help", ID_SUBMIT_HELP, 120, 6, 50, 14, WC_BUTTON,
             WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_HELP | BS_NOPOINTERFOCUS},
        }};
}

// A clock face in two colours.
ICONDEF Icon() {
    // This is XPM text: the first string says 16 columns, 16 rows, 3 colours and 1 character for
    // each pixel, and the next three give the colours, with the space as transparent. The 16 rows
    // after them must each stay 16 characters long. The hands meet in the eighth row and show
    // three o'clock.
    return ICONDEF{ID_RESOURCES,
                   {"16 16 3 1", "  c None", ". c #000080", "x c #FFFFFF",
                    "     ......     ",
                    "   ..xxxxxx..   ",
                    "  .xxxxx.xxxx.  ",
                    " .xxxxxx.xxxxx. ",
                    " .xxxxxx.xxxxx. ",
                    ".xxxxxxx.xxxxxx.",
                    ".xxxxxxx.xxxxxx.",
                    ".xxxxxxx......x.",
                    ".xxxxxxxxxxxxxx.",
                    ".xxxxxxxxxxxxxx.",
                    ".xxxxxxxxxxxxxx.",
                    " .xxxxxxxxxxxx. ",
                    " .xxxxxxxxxxxx. ",
                    "  .xxxxxxxxxx.  ",
                    "   ..xxxxxx..   ",
                    "     ......     "}};
}

// Each entry joins a window's id, the subtable for its controls and the panel for help on the
// window as a whole. The panel has the window's own number, so a dialog or message box added here
// needs a help panel numbered like it. The 1 is the main window's frame, ID_RESOURCES.
HELPTABLE HelpTable() {
    HELPTABLE t{ID_HELP_TABLE, {}};
    // The element type is written out, so that the literal 1 and the named ids need not have one
    // type for the list to compile.
    for (USHORT w : std::initializer_list<USHORT>{1, DLG_SUBMIT, DLG_JOB_DETAILS, DLG_JOB_END_NOTICE, DLG_ABOUT, DLG_DISPLAY_LOG,
                     DLG_JOB_END_OPTIONS, MSG_CANCEL_ALL, MSG_CANCEL_JOB, MSG_NO_JOB, MSG_CLOSE_REFUSED, MSG_CLEAR_LOG,
                     MSG_CLOSE})
        t.items.push_back({w, ID_HELP_SUBTABLE, w});
    return t;
}

// Maps the id of a menu item, message box or control to its help panel. All windows of the help
// table share this one subtable, so an id used in two dialogs leads to the same panel from both.
HELPSUBTABLEDEF HelpSubTable() {
    HELPSUBTABLEDEF t{ID_HELP_SUBTABLE, {}};
    for (USHORT id : std::initializer_list<USHORT>{IDM_QUEUE, IDM_HOLD_QUEUE, IDM_RELEASE_QUEUE, IDM_HOLD_ALL_QUEUES, IDM_RELEASE_ALL_QUEUES,
                      IDM_HOLD_ALL_JOBS, IDM_RELEASE_ALL_JOBS, IDM_CANCEL_ALL_JOBS, IDM_JOB, IDM_JOB_DETAILS,
                      IDM_CANCEL_JOB, IDM_HOLD_JOB, IDM_RELEASE_JOB, IDM_SUBMIT_JOB, IDM_UPDATE_JOB, IDM_OPTIONS,
                      IDM_DISPLAY_LOG, IDM_JOB_END_OPTIONS, IDM_HELP, IDM_USING_HELP, IDM_ABOUT, MSG_CANCEL_ALL,
                      MSG_CANCEL_JOB, MSG_NO_JOB, MSG_CLOSE_REFUSED, MSG_CLEAR_LOG, MSG_CLOSE})
        t.items.push_back({id, id});
    // From here on the panel's number differs from the id. 251 is the Help button of the notice
    // and of the job details alike, so this entry sends both to the job details panel.
    t.items.push_back({ID_NOTICE_HELP, DLG_JOB_DETAILS});
    t.items.push_back({ID_SUBMIT_HELP, DLG_SUBMIT});
    // The help manager's own menu items lead to panels with numbers of their own, which the help
    // source must define.
    t.items.push_back({IDM_HELP_GENERAL, 3100});
    t.items.push_back({IDM_HELP_KEYS, 3150});
    t.items.push_back({IDM_HELP_INDEX, 3200});
    return t;
}

// Puts all the definitions into one object by value, so nothing in it depends on the temporaries
// that the functions above return.
PMRESOURCES Build() {
    PMRESOURCES r;
    r.menus.push_back(MainMenu());
    // AF_VIRTUALKEY makes the entry match the F7 key itself and not a character code; the key then
    // arrives as the command CMD_FOCUS_LIST, like a menu choice.
    r.accelTables.push_back(ACCELTABLEDEF{ID_RESOURCES, {{AF_VIRTUALKEY, VK_F7, CMD_FOCUS_LIST}}});
    r.icons.push_back(Icon());
    r.dialogs.push_back(NoticeDialog());
    r.dialogs.push_back(DetailsDialog());
    r.dialogs.push_back(AboutDialog());
    r.dialogs.push_back(LogDialog());
    r.menus.push_back(LogMenu());
    r.dialogs.push_back(OptionsDialog());
    r.dialogs.push_back(SubmitDialog());
    // The end pointer is one past the last entry, so the table needs no closing entry and an empty
    // one adds nothing.
    for (const StringEntry* s = StringTableBegin(); s != StringTableEnd(); ++s) r.strings.push_back({s->Id, s->Text});
    r.helpTables.push_back(HelpTable());
    r.helpSubTables.push_back(HelpSubTable());
    return r;
}

}  // namespace

// The object is made on the first call and lives until the program ends, so callers may keep the
// reference. Making it this late also means that no other file's start-up order matters to the
// strings it gathers, and C++ lets one thread build it while others wait.
const PMRESOURCES& MonitorResources() {
    static const PMRESOURCES resources = Build();
    return resources;
}

}  // namespace qd
