// The country's date order and separators. The control-program layer has no
// country call yet, so they are read here from the host locale's date and
// time formats (LC_TIME as the environment sets it).
#include <langinfo.h>
#include <locale.h>

#include <mutex>
#include <optional>
#include <string>

#include "joblist.h"

namespace qd {

namespace {

std::mutex OverrideLock;
std::optional<CountrySettings> Override;

// "%D" and "%F" stand for whole dates; spelled out, the order is visible.
std::string Expand(std::string fmt) {
    for (auto [from, to] : {std::pair{"%D", "%m/%d/%y"}, std::pair{"%F", "%Y-%m-%d"}, std::pair{"%T", "%H:%M:%S"},
                            std::pair{"%R", "%H:%M"}}) {
        for (auto at = fmt.find(from); at != std::string::npos; at = fmt.find(from)) fmt.replace(at, 2, to);
    }
    return fmt;
}

// The first character after the first conversion that is no conversion.
char SeparatorOf(const std::string& fmt, char fallback) {
    for (std::size_t i = 0; i + 2 < fmt.size(); ++i) {
        if (fmt[i] != '%') continue;
        std::size_t j = i + 2;
        if (j < fmt.size() && fmt[j] != '%') return fmt[j];
        break;
    }
    return fallback;
}

bool DateOrderOf(const std::string& fmt, ULONG& order) {
    const auto d = fmt.find("%d") != std::string::npos ? fmt.find("%d") : fmt.find("%e");
    const auto m = fmt.find("%m");
    auto y = fmt.find("%Y");
    if (y == std::string::npos) y = fmt.find("%y");
    if (d == std::string::npos || m == std::string::npos || y == std::string::npos) return false;
    if (m < d && d < y) order = 0;
    else if (d < m && m < y) order = 1;
    else if (y < m && m < d) order = 2;
    else return false;
    return true;
}

}  // namespace

void OverrideCountrySettings(std::optional<CountrySettings> settings) {
    std::lock_guard lock(OverrideLock);
    Override = settings;
}

CountrySettings QueryCountrySettings() {
    {
        std::lock_guard lock(OverrideLock);
        if (Override) return *Override;
    }
    CountrySettings c;  // the defaults when the locale cannot be read
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return c;
    const std::string date = Expand(nl_langinfo_l(D_FMT, loc));
    const std::string time = Expand(nl_langinfo_l(T_FMT, loc));
    freelocale(loc);
    ULONG order = 0;
    if (!DateOrderOf(date, order)) return c;
    c.DateOrder = order;
    c.DateSeparator = SeparatorOf(date, c.DateSeparator);
    c.TimeSeparator = SeparatorOf(time, c.TimeSeparator);
    return c;
}

}  // namespace qd
