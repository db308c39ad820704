// Date and time (local, TZ holds) and one-shot timers.
#pragma once
#include "os2def.h"

#pragma pack(push, 1)
struct DATETIME {
    UCHAR hours;
    UCHAR minutes;
    UCHAR seconds;
    UCHAR hundredths;
    UCHAR day;
    UCHAR month;
    USHORT year;
    SHORT timezone;
    UCHAR weekday;  // 0 = Sunday
};
#pragma pack(pop)
typedef DATETIME* PDATETIME;

APIRET DosGetDateTime(PDATETIME pdt);

// One-shot timer: posts hev after msec milliseconds unless stopped first. The
// milliseconds count by the monotonic clock or by the wall clock, whichever
// passes them first (within about a second for the wall clock), so a clock
// set forward or a resume from a suspend brings the post forward.
APIRET DosAsyncTimer(ULONG msec, HSEM hsem, PHTIMER phtimer);
APIRET DosStopTimer(HTIMER htimer);
