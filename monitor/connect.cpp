// The connection's state in the menus.
#include "monglobals.h"
#include "monitor.h"
#include "zqclient.h"

namespace qd {

MRESULT ModWinAttr(HWND hWndFrame, USHORT ChildWinID, MODATTRINFO* ModStruct) {
    const HWND menu = WinWindowFromID(hWndFrame, ChildWinID);
    return WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(ModStruct->WinID, TRUE),
                      MPFROM2SHORT(MIA_DISABLED, ModStruct->SubMenuStat[0]));
}

void ConnectToZorquel() {
    if (ZQTerminated) {
        std::uint32_t ErrorCode = 0;
        if (ZQOpen(MONITOR_SEM_NAME, &ErrorCode)) ZQTerminated = false;
    }
    USHORT state = MIA_DISABLED;
    if (!ZQTerminated) {
        UpdateJobList();
        state = 0;
    }
    for (USHORT bar : {USHORT{IDM_QUEUE}, USHORT{IDM_JOB}}) {
        MODATTRINFO attr{};
        attr.WinID = bar;
        attr.NumOfSubs = 1;
        attr.SubMenuID[0] = bar;
        attr.SubMenuStat[0] = state;
        ModWinAttr(hWndFrame, FID_MENU, &attr);
    }
}

}  // namespace qd
