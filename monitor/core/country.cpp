// The country's date order and separators, from the control program's
// country information (the current country and code page).
#include <mutex>
#include <optional>

#include "joblist.h"

namespace qd {

namespace {

std::mutex OverrideLock;
std::optional<CountrySettings> Override;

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
    CountrySettings c;  // the defaults when the country cannot be read
    COUNTRYCODE code{0, 0};
    COUNTRYINFO info{};
    ULONG got = 0;
    if (DosQueryCtryInfo(sizeof info, &code, &info, &got) != NO_ERROR || got != sizeof info) return c;
    c.DateOrder = info.fsDateFmt;
    if (info.szDateSeparator[0]) c.DateSeparator = info.szDateSeparator[0];
    if (info.szTimeSeparator[0]) c.TimeSeparator = info.szTimeSeparator[0];
    return c;
}

}  // namespace qd
