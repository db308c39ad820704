// The Presentation Manager calls the desktop programs make, on Qt Widgets.
#pragma once
#include "pm/pmdef.h"
#include "pm/pmwin.h"
#include "pm/pmctl.h"
#include "pm/pmdlg.h"
#include "pm/pmgpi.h"
#include "pm/pmhelp.h"
#include "pm/pmres.h"
#include "pm/pmdrag.h"
#include "pm/pmtest.h"
#include "pm/pmptr.h"
