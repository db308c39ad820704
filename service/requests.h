// Request handlers of the job queues and status changes, and the sizes of
// their bodies (read from the body's head, which the sizer checks lies inside
// the block first).
#pragma once

#include <cstdint>

namespace zqs {

// request 3: the job record's NumberOfLines * 132
std::uint32_t SubmitBodySize(const unsigned char* body, std::uint32_t room);
// request 5: 4 + NumberOfLines * 132
std::uint32_t GetJobBodySize(const unsigned char* body, std::uint32_t room);
// request 6: 4 + UserExpJobs * 76
std::uint32_t GetListBodySize(const unsigned char* body, std::uint32_t room);

void QueueClientJob(unsigned char* body, std::uint32_t bodySize, std::int32_t* ErrorCodePtr);
void GetSCmd(unsigned char* body, std::uint32_t bodySize, std::int32_t* ErrorCodePtr);
void GetJob(unsigned char* body, std::uint32_t bodySize, std::int32_t* ErrorCodePtr);
void GetAllQueueEntries(unsigned char* body, std::uint32_t bodySize, std::int32_t* ErrorCodePtr);
void ChangeJobStatus(unsigned char* body, std::uint32_t bodySize, std::int32_t* ErrorCodePtr);
void ChangeQueueStatus(unsigned char* body, std::uint32_t bodySize, std::int32_t* ErrorCodePtr);
void GetQueueStatus(unsigned char* body, std::uint32_t bodySize, std::int32_t* ErrorCodePtr);

}  // namespace zqs
