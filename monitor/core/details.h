// The texts of the job details dialog that come from the job's list line.
#pragma once

#include <string>

#include "zqrecords.h"

namespace qd {

struct JobDetailTexts {
    std::string JobId;        // decimal
    std::string JobName;      // up to its NUL, at most 32 characters
    std::string Priority;     // the priority's text, "" for a value outside 1-4
    std::string Queue;
    std::string StartDate;    // MM/DD/YY
    std::string StartTime;    // HH:MM
    std::string Status;       // the status word, or the letter itself when unknown
    std::string SingleRecur;  // "Single", "Recurring" or ""
    bool ShowsPeriod = false; // only a recurring line sets the period field
    std::string Period;       // the period's text, "" outside 1-40
};

JobDetailTexts ListLineDetails(const zq::D_LIST& line);

}  // namespace qd
