/*
 * Turns one job list record into the texts of the details dialog, without asking the service.
 * Values outside the known ranges leave their text empty, except an unknown status, which shows
 * its letter.
 */
#include "details.h"

#include "joblist.h"
#include "monstrings.h"

namespace qd {

namespace {

std::string Text(std::uint16_t id) {
    const char* s = MonitorString(id);
    return s ? s : "";
}

}  // namespace

JobDetailTexts ListLineDetails(const zq::D_LIST& line) {
    JobDetailTexts t;
    t.JobId = std::to_string(line.JobID);
    t.JobName = zq::FieldText(line.JobName);
    // The priority strings have consecutive ids: priority 3 is STR_FIRST_PRIORITY + 2.
    if (line.JobPriority >= 1 && line.JobPriority <= 4)
        t.Priority = Text(static_cast<std::uint16_t>(STR_FIRST_PRIORITY + line.JobPriority - 1));
    t.Queue = zq::FieldText(line.QueueName);
    const char* d = line.StartDate;
    // "20240315" gives "03/15/24", whatever the country's date order.
    t.StartDate = {d[4], d[5], '/', d[6], d[7], '/', d[2], d[3]};
    t.StartTime = {line.StartTime[0], line.StartTime[1], ':', line.StartTime[2], line.StartTime[3]};
    const char* word = StatusWord(line.JobStatus);
    t.Status = *word ? word : std::string(1, line.JobStatus);
    if (line.RecurFlag == zq::SINGLE_JOB) t.SingleRecur = Text(STR_SINGLE);
    if (line.RecurFlag == zq::RECURRING_JOB) {
        t.SingleRecur = Text(STR_RECURRING);
        t.ShowsPeriod = true;
        const unsigned long n = zq::LeadingNumber(line.RecurPeriod);
        // Outside 1-40 the text stays empty although ShowsPeriod is set.
        if (n >= 1 && n <= 40) t.Period = Text(static_cast<std::uint16_t>(STR_FIRST_PERIOD + n - 1));
    }
    return t;
}

}  // namespace qd
