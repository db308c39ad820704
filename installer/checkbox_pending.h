// Check box calls the windowing layer does not offer yet.
#pragma once
#include "pm.h"
inline constexpr ULONG BS_AUTOCHECKBOX = 0x0004;
inline constexpr ULONG BM_SETCHECK = 0x0125;
inline constexpr ULONG BM_QUERYCHECK = 0x0124;
