// The connection's state in the menus.
#include "monglobals.h"
#include "monitor.h"
#include "zqclient.h"

namespace qd {

MRESULT ModWinAttr(HWND hWndFrame, USHORT ChildWinID, MODATTRINFO* ModStruct) {
    const HWND menu = WinWindowFromID(hWndFrame, ChildWinID);
    // The mask is MIA_DISABLED alone, so the item's other attributes stay as they are:
    // SubMenuStat[0] equal to MIA_DISABLED greys the item, 0 enables it.
    return WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(ModStruct->WinID, TRUE),
                      MPFROM2SHORT(MIA_DISABLED, ModStruct->SubMenuStat[0]));
}

// 0 stands for no connection; ServiceStillAnswers rejects it without a query.
std::uint32_t ServiceToken = 0;

bool ServiceStillAnswers(std::uint32_t token) {
    std::uint32_t answering = 0, pid = 0, code = 0;
    return token != 0 && ZQQueryService(&answering, &pid, &code) && answering == token;
}

void CheckService() {
    // Gone, or another start answers in its place: this connection is lost.
    if (!ZQTerminated && !ServiceStillAnswers(ServiceToken)) ZQTerminated = true;
    // Skipped while the connection holds, so a check that finds nothing wrong does not refill the
    // job list.
    if (ZQTerminated) ConnectToZorquel();
}

// May also be called while connected: ZQOpen is then skipped, and the token, the list and the
// menus are brought up to date.
void ConnectToZorquel() {
    if (ZQTerminated) {
        std::uint32_t ErrorCode = 0;
        if (ZQOpen(MONITOR_SEM_NAME, &ErrorCode)) ZQTerminated = false;
    }
    USHORT state = MIA_DISABLED;
    if (!ZQTerminated) {
        ServiceToken = ZQConnectedToken();
        UpdateJobList();
        state = 0;
    } else {
        ServiceToken = 0;
        ShowServiceLost();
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
