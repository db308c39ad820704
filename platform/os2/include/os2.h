// The control-program calls the system makes, on POSIX.
#pragma once
#include "os2/os2def.h"
#include "os2/errors.h"
#include "os2/objects.h"
#include "os2/drives.h"
#include "os2/files.h"
#include "os2/find.h"
#include "os2/pipes.h"
#include "os2/memory.h"
#include "os2/semaphores.h"
#include "os2/queues.h"
#include "os2/threads.h"
#include "os2/datetime.h"
