// Whether the toolkit would find a display to open. The toolkit itself ends
// the process (abort) when it finds none, so the programs ask first, and so
// do the scripts that would start one (through the pmdisplay tool).
#pragma once
#include <string>

// Why no display could be opened ("DISPLAY is not set", "cannot connect to
// :5"), "" when one can. Platforms other than X and Wayland (offscreen,
// vnc, ...) need no display.
std::string PmNoDisplayReason();
