// Country information: the date order and the separators of the current
// country, taken from the host locale's date and time formats (LC_TIME).
#pragma once
#include "os2def.h"

#pragma pack(push, 1)
struct COUNTRYCODE {
    ULONG country;   // 0: the current country
    ULONG codepage;  // 0: the current code page
};
typedef COUNTRYCODE* PCOUNTRYCODE;

struct COUNTRYINFO {
    ULONG country;
    ULONG codepage;
    ULONG fsDateFmt;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
    CHAR szCurrency[5];
    CHAR szThousandsSeparator[2];
    CHAR szDecimal[2];
    CHAR szDateSeparator[2];
    CHAR szTimeSeparator[2];
    UCHAR fsCurrencyFmt;
    UCHAR cDecimalPlace;
    UCHAR fsTimeFmt;  // 0 12-hour clock, 1 24-hour clock
    USHORT abReserved1[2];
    CHAR szDataSeparator[2];
    USHORT abReserved2[5];
};
#pragma pack(pop)
static_assert(sizeof(COUNTRYINFO) == 44, "COUNTRYINFO is 44 bytes");
typedef COUNTRYINFO* PCOUNTRYINFO;

// Fills at most cb bytes of *pci for the current country and sets *pcbActual
// to the bytes filled. Only the current country and code page (both 0) are
// known here; another, or a locale whose date format cannot be read, gives
// ERROR_NLS_NO_COUNTRY_FILE. A missing argument gives ERROR_INVALID_PARAMETER.
APIRET DosQueryCtryInfo(ULONG cb, PCOUNTRYCODE pcc, PCOUNTRYINFO pci, PULONG pcbActual);
