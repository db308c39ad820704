// Room for all records of one job, as ZQCHST32 and ZQJOB32 read them.
#pragma once

#include <cstdint>
#include <vector>

#include "zqrecords.h"

namespace zqt {

enum class JobBufferResult { Ok, BadCount, NoMemory };

// Makes buffer hold `lines` zeroed records of 132 bytes. BadCount when the
// count is not one a job can have (2..496), so no record is ever written past
// the buffer; NoMemory when the room could not be had.
JobBufferResult AllocJobBuffer(std::uint16_t lines, std::vector<zq::EIP_COMMANDS>& buffer);

}  // namespace zqt
