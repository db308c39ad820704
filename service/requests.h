// Request handlers of the job queues and status changes, and the sizes of
// their bodies (read from the body's head, which the sizer checks lies inside
// the block first). A handler reads and writes only the first bodySize bytes
// of its body and returns the request's answer code.
#pragma once

#include <cstdint>

#include "globals.h"
#include "zqrecords.h"

namespace zqs {

// request 3: the job record's NumberOfLines * 132
std::uint32_t SubmitBodySize(const unsigned char* body, std::uint32_t room);
// request 5: 4 + NumberOfLines * 132
std::uint32_t GetJobBodySize(const unsigned char* body, std::uint32_t room);
// request 6: 4 + UserExpJobs * 76
std::uint32_t GetListBodySize(const unsigned char* body, std::uint32_t room);

std::int32_t QueueClientJob(unsigned char* body, std::uint32_t bodySize);
std::int32_t GetSCmd(unsigned char* body, std::uint32_t bodySize);
std::int32_t GetJob(unsigned char* body, std::uint32_t bodySize);
std::int32_t GetAllQueueEntries(unsigned char* body, std::uint32_t bodySize);
std::int32_t ChangeJobStatus(unsigned char* body, std::uint32_t bodySize);
std::int32_t ChangeQueueStatus(unsigned char* body, std::uint32_t bodySize);
std::int32_t GetQueueStatus(unsigned char* body, std::uint32_t bodySize);

// Builds the job list of request 6 into a body of bodySize bytes; returns the answer.
std::int32_t FillJobList(unsigned char* body, std::uint32_t bodySize);
// One job list line of a job in `queue`, which names the line's queue.
void BuildListLine(const zq::S_COMMANDS& job, const JobQueue& queue, zq::D_LIST& line);
// One change of one job of `queue`, its lock held (request 8 walks the
// queues with it). Returns the change's code.
std::int32_t MakeJobStatusChange(const zq::CHANGE_STATUS_CMD& cmd, JobEntry* e, JobQueue& queue);

}  // namespace zqs
