// Country information from the host locale: the order of the day, month and
// year in LC_TIME's date format, and the first separator of its date and time
// formats.
#include "os2/nls.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

// "%D" and "%F" stand for whole dates; spelled out, the order is visible.
std::string Expand(std::string fmt) {
    for (auto [from, to] : {std::pair{"%D", "%m/%d/%y"}, std::pair{"%F", "%Y-%m-%d"}, std::pair{"%T", "%H:%M:%S"},
                            std::pair{"%R", "%H:%M"}}) {
        for (auto at = fmt.find(from); at != std::string::npos; at = fmt.find(from)) fmt.replace(at, 2, to);
    }
    return fmt;
}

// The first character after the first conversion, when it is no conversion.
char SeparatorOf(const std::string& fmt, char fallback) {
    const auto i = fmt.find('%');
    if (i == std::string::npos || i + 2 >= fmt.size() || fmt[i + 2] == '%') return fallback;
    return fmt[i + 2];
}

bool DateOrderOf(const std::string& fmt, ULONG& order) {
    const auto d = fmt.find("%d") != std::string::npos ? fmt.find("%d") : fmt.find("%e");
    const auto m = fmt.find("%m");
    const auto y = fmt.find("%Y") != std::string::npos ? fmt.find("%Y") : fmt.find("%y");
    if (d == std::string::npos || m == std::string::npos || y == std::string::npos) return false;
    if (m < d && d < y) order = 0;
    else if (d < m && m < y) order = 1;
    else if (y < m && m < d) order = 2;
    else return false;
    return true;
}

}  // namespace

APIRET DosQueryCtryInfo(ULONG cb, PCOUNTRYCODE pcc, PCOUNTRYINFO pci, PULONG pcbActual) {
    if (!pcc || !pci || !pcbActual) return ERROR_INVALID_PARAMETER;
    if (pcc->country != 0 || pcc->codepage != 0) return ERROR_NLS_NO_COUNTRY_FILE;
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return ERROR_NLS_NO_COUNTRY_FILE;
    const std::string date = Expand(nl_langinfo_l(D_FMT, loc));
    const std::string time = Expand(nl_langinfo_l(T_FMT, loc));
    const bool clock24 = time.find("%H") != std::string::npos;
    freelocale(loc);

    COUNTRYINFO info{};
    if (!DateOrderOf(date, info.fsDateFmt)) return ERROR_NLS_NO_COUNTRY_FILE;
    info.szDateSeparator[0] = SeparatorOf(date, '/');
    info.szTimeSeparator[0] = SeparatorOf(time, ':');
    info.fsTimeFmt = clock24 ? 1 : 0;
    info.szDecimal[0] = '.';
    info.szThousandsSeparator[0] = ',';
    info.szDataSeparator[0] = ',';
    *pcbActual = std::min<ULONG>(cb, sizeof info);
    std::memcpy(pci, &info, *pcbActual);
    return NO_ERROR;
}
