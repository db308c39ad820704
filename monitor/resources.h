// QD4006's resources: menu bar, accelerator table and icon of the main window
// (id 1), dialog 102, the string table and help table 1, all as data.
#pragma once

#include "pm.h"

namespace qd {

// The id of the main window's frame resources and of the help table.
inline constexpr ULONG ID_RESOURCES = 1;
inline constexpr USHORT ID_HELP_TABLE = 1;
inline constexpr USHORT ID_HELP_SUBTABLE = 1;

// Controls of dialog 102, the job-end notice.
enum : USHORT {
    ID_NOTICE_QUEUE_LABEL = 101,
    ID_NOTICE_JOBID_LABEL = 103,
    ID_NOTICE_NAME_LABEL = 105,
    ID_NOTICE_QUEUE = 270,
    ID_NOTICE_JOBID = 261,
    ID_NOTICE_NAME = 262,
    ID_NOTICE_MESSAGE = 272,
    ID_NOTICE_HELP = 251,
    ID_SUBMIT_HELP = 273,  // the submission dialog's Help button
};

// Dialog 101, the job details: the value controls.
enum : USHORT {
    ID_DETAIL_JOBID = 261,
    ID_DETAIL_NAME = 262,
    ID_DETAIL_TIME = 263,
    ID_DETAIL_DATE = 264,
    ID_DETAIL_SINGLE_RECUR = 265,
    ID_DETAIL_STATUS = 266,
    ID_DETAIL_ELAPSED = 267,
    ID_DETAIL_CMDFILE = 268,
    ID_DETAIL_PERIOD = 269,
    ID_DETAIL_QUEUE = 270,
    ID_DETAIL_PRIORITY = 271,
    ID_DETAIL_HELP = 251,
};

// Dialog 104, the job log, and its action bar (menu 6000).
enum : USHORT {
    ID_LOG_EDIT = 101,
    ID_LOG_HELP = 104,
    ID_LOG_CLEAR = 108,
    ID_LOG_HEADING = 109,
    ID_LOG_MENU = 6000,
    IDM_LOG_COPY = 6100,
};

// Dialog 107, the job-end options: one button for each pair of flags.
enum : USHORT {
    ID_END_BEEP_ONLY = 101,
    ID_END_DISPLAY_ONLY = 102,
    ID_END_NOTHING = 103,
    ID_END_DISPLAY_AND_BEEP = 104,
    ID_END_HELP = 105,
};

// The product's version, shown in the about box.
inline constexpr const char* ProductVersion = ZQ_VERSION;

// The panel of keys help.
inline constexpr ULONG KEYS_HELP_PANEL = 999;

const PMRESOURCES& MonitorResources();

// The help source shipped beside the program as QD4006.HLP, built in too, so
// that a program copied without it still has its panels.
extern const char* const BuiltInHelpText;

}  // namespace qd
