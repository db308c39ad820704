/*
 * Fetches the service's job records, lays them out as list lines and finds the user's chosen line
 * again after a refill. FetchJobList gets the records and WalkJobList makes headings and job lines
 * of them, in three vectors that share one index. ChosenOf must be asked about the old lines
 * before they are replaced; FindChosen then searches the new ones.
 */
#include "joblist.h"

#include <cstdio>
#include <cstring>

#include "zqclient.h"

namespace qd {

// WalkJobList stops at this same size, so its records fit here.
zq::D_LIST ListBoxInfo[LIST_INFO_SIZE];

namespace {

constexpr std::uint16_t FIRST_LIST_ROOM = 50;
// Room for the queues' heading lines on top of the job lines.
constexpr std::uint16_t HEADINGS = 3;

// A C text ends at its first NUL; the fields copied into a line do too.
std::string UpToNul(std::string s) {
    // A date field of NULs thus gives an empty text instead of bare separators.
    const auto nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return s;
}

std::string Format(const char* fmt, auto... args) {
    char buf[160];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    // snprintf returns the length it wanted, not what it wrote: 200 wanted means 159 characters
    // are in buf. A negative result gives an empty text.
    return std::string(buf, n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

}  // namespace

const char* StatusWord(char letter) {
    switch (letter) {
        case 'A': return "Active";
        case 'P': return "Pending";
        case 'D': return "Delayed";
        case 'H': return "Holding";
        case 'C': return "Cancelled";
        default: return "";
    }
}

// "20240315" with '/' gives "03/15/2024" for order 0, "15/03/2024" for 1 and "2024/03/15" for 2.
// Any other order gives an empty text.
std::string DateText(const char (&d)[zq::DATE_SIZE], const CountrySettings& country) {
    const std::string year(d, 4), month(d + 4, 2), day(d + 6, 2);
    const std::string s(1, country.DateSeparator);
    switch (country.DateOrder) {
        case 0: return UpToNul(month + s + day + s + year);
        case 1: return UpToNul(day + s + month + s + year);
        case 2: return UpToNul(year + s + month + s + day);
        default: return "";
    }
}

std::string TimeText(const char (&t)[zq::TIME_SIZE], const CountrySettings& country) {
    return UpToNul(std::string(t, 2) + country.TimeSeparator + std::string(t + 2, 2));
}

std::string HeadingLine(const zq::D_LIST& line) {
    const std::string queue = zq::FieldText(line.QueueName);
    return Format("%-8s                   %-s", queue.c_str(), StatusWord(line.QueueStatus));
}

std::string JobLine(const zq::D_LIST& line, const CountrySettings& country) {
    // Job numbers run to five digits; the whole number is shown.
    const std::string id = std::to_string(line.JobID);
    const std::string name = zq::FieldText(line.JobName);
    const std::string date = DateText(line.StartDate, country);
    const std::string time = TimeText(line.StartTime, country);
    // Number, name and status are cut to their columns, while date and time are only padded. When
    // those two fit, the columns take 62 characters and the recurrence letter is the 63rd.
    std::string text = Format("%-5.5s %-23.23s %-13s %-6s %-9.9s  ", id.c_str(), name.c_str(), date.c_str(),
                              time.c_str(), StatusWord(line.JobStatus));
    // A NUL letter ends the text, as it would end a C line.
    if (line.RecurFlag != '\0') text += line.RecurFlag;
    return text;
}

JobListLines WalkJobList(const zq::D_LIST* area, std::uint16_t userExpJobs, std::uint16_t numberOfJobs,
                         const CountrySettings& country) {
    JobListLines out;
    // 10 jobs allow 13 lines, unless LIST_INFO_SIZE is smaller.
    const std::size_t limit = std::min<std::size_t>(std::size_t{numberOfJobs} + HEADINGS, LIST_INFO_SIZE);
    char savedQueue[zq::QUEUE_NAME_SIZE + 1] = {};
    auto add = [&](std::string text, const zq::D_LIST& rec, bool heading) {
        out.Text.push_back(std::move(text));
        out.Info.push_back(rec);
        out.IsHeading.push_back(heading);
    };
    for (std::size_t i = 0; i < userExpJobs && out.Text.size() < limit; ++i) {
        const zq::D_LIST& line = area[i];
        char queue[zq::QUEUE_NAME_SIZE + 1] = {};
        std::memcpy(queue, line.QueueName, zq::QUEUE_NAME_SIZE);
        // A heading is added whenever the name differs from the record before, so the records must
        // come grouped by queue: one that came back later would get a second heading.
        if (std::memcmp(queue, savedQueue, sizeof queue) != 0) {
            std::memcpy(savedQueue, queue, sizeof queue);
            add(HeadingLine(line), line, true);
        }
        // A record with job 0 adds no job line, at most its queue's heading. The limit is tested
        // again because the heading may have taken the last place.
        if (line.JobID != 0 && out.Text.size() < limit) add(JobLine(line, country), line, false);
    }
    return out;
}

std::uint32_t FetchJobList(std::vector<zq::D_LIST>& area, std::uint16_t& userExpJobs, std::uint16_t& numberOfJobs) {
    userExpJobs = FIRST_LIST_ROOM;
    numberOfJobs = 0;
    std::uint32_t code = 0;
    for (;;) {
        // Each round starts with a cleared area, so nothing of a failed attempt is left in it.
        area.assign(userExpJobs, zq::D_LIST{});
        if (ZQGetList(area.data(), &userExpJobs, &numberOfJobs, &code) ||
            code != static_cast<std::uint32_t>(zq::ERR_BUFFER_OVERFLOW))
            return code;
        // An area of n lines holds n - 1 job lines: the next one has room
        // unless jobs came in between, and then the loop grows it again.
        const std::uint32_t grown = std::uint32_t{userExpJobs} + numberOfJobs;
        // The count is a 16-bit value: a sum above 65535 cannot be asked for, so the overflow code
        // goes back to the caller.
        if (grown > 0xFFFF) return code;
        userExpJobs = static_cast<std::uint16_t>(grown);
    }
}

ChosenLine ChosenOf(const JobListLines& lines, long index) {
    ChosenLine c;
    // A negative index, as a list without a selection reports, gives the default ChosenLine.
    if (index < 0 || static_cast<std::size_t>(index) >= lines.Text.size()) return c;
    const zq::D_LIST& rec = lines.Info[static_cast<std::size_t>(index)];
    std::memcpy(c.QueueName, rec.QueueName, zq::QUEUE_NAME_SIZE);
    // WalkJobList stores a queue's first record with its heading, so that record may carry a job's
    // number; it is not copied, and the heading is known by its queue alone.
    if (lines.IsHeading[static_cast<std::size_t>(index)]) {
        c.kind = ChosenLine::Heading;
    } else {
        c.kind = ChosenLine::Job;
        c.JobID = rec.JobID;
    }
    return c;
}

long FindChosen(const JobListLines& lines, const ChosenLine& chosen) {
    for (std::size_t i = 0; i < lines.Text.size(); ++i) {
        const zq::D_LIST& rec = lines.Info[i];
        switch (chosen.kind) {
            case ChosenLine::None: return -1;
            case ChosenLine::Job:
                // The number alone decides, so a job is found again even under another queue.
                if (!lines.IsHeading[i] && rec.JobID == chosen.JobID) return static_cast<long>(i);
                break;
            case ChosenLine::Heading:
                if (lines.IsHeading[i] && std::memcmp(rec.QueueName, chosen.QueueName, zq::QUEUE_NAME_SIZE) == 0)
                    return static_cast<long>(i);
                break;
        }
    }
    // The chosen job or queue is no longer listed.
    return -1;
}

}  // namespace qd
