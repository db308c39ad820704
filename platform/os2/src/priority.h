// What the process family takes from the thread family: the priority that
// the programs a thread starts are given.
#pragma once

namespace os2::detail {

// The nice value last asked for the calling thread, by a thread-scope or a
// process-scope DosSetPriority, whichever came later. False when neither
// was ever asked: the program simply inherits the thread's level.
bool RequestedNice(int& nice);

}  // namespace os2::detail
