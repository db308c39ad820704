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

// The panel of keys help.
inline constexpr ULONG KEYS_HELP_PANEL = 999;

const PMRESOURCES& MonitorResources();

// The help source shipped beside the program as QD4006.HLP, built in too, so
// that a program copied without it still has its panels.
extern const char* const BuiltInHelpText;

}  // namespace qd
