// The parts of the calling-format texts that ZQSUBMIT and ZQCHST32 print alike.
#pragma once

namespace zqt {

// Under the first line of the calling format.
inline constexpr const char* FORMAT_CONTINUATION =
    "                    [/SingleRecurring] [/RecurringPeriod]\n"
    "                    [/QueueNumber] [/JobPriority]\n"
    "                    [+CMDArgument]\n";

// What the options mean, from /JobStatus to the priority classes.
inline constexpr const char* OPTION_HELP =
    "/JobStatus        : /Tx - x is(P pending - default), D (delayed), H (hold)\n"
    "StartDate StartTime: YYYYMMDD HHMM, the default is current time\n"
    "/SingleRecurring  : /S (single is the default), /R (recurring)\n"
    "/RecurringPeriod  : /nn (1 thru 40 refer to the documentation)\n"
    "/QueueNumber      : /Qn (n is 1, 2 or 3 respectively - 1 is default)\n"
    "/JobPriority      : /Jn (n is 1 thru 4 - 2 is default)\n"
    "                  :     (/J1 is Idle Time Priority)\n"
    "                  :     (/J2 is Regular Priority)\n"
    "                  :     (/J3 is Time Critical Priority)\n"
    "                  :     (/J4 is Foreground Server Priority)\n";

}  // namespace zqt
