// QD4006's start-up and shutdown.
#include "monitor.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>

#include "browse.h"
#include "listener.h"
#include "logclear.h"
#include "monglobals.h"
#include "productdir.h"
#include "monstrings.h"
#include "profile.h"
#include "resources.h"
#include "trace.h"
#include "zqclient.h"

namespace qd {

HAB hAB = NULLHANDLE;
HMQ hMQ = NULLHANDLE;
HWND hWndFrame = NULLHANDLE;
HWND hWndClient = NULLHANDLE;
HWND hWndListBox = NULLHANDLE;
PFNWP pfnwpList = nullptr;
HWND hWndQD4006Help = NULLHANDLE;
char szAppName[20];
char szTitle[42];
char JobListHdg1[10], JobListHdg2[60], JobListHdg3[75], JobListHdg4[75];
char RecurPeriods[43][30];
char QueueTable[3][8];
char PriorityTable[4][20];
bool ZQTerminated = true;
MonitorPaths Paths;

namespace {

constexpr ULONG MAIN_FRAME_FLAGS = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON |
                                   FCF_MAXBUTTON | FCF_SHELLPOSITION | FCF_ICON | FCF_ACCELTABLE;
static_assert(MAIN_FRAME_FLAGS == 0xC43F);
constexpr LONG LIST_TOP_GAP = 28;  // room above the list for the two heading lines
constexpr ULONG SERVICE_START_WAIT_MS = 1500;
constexpr ULONG SERVICE_START_RETRY_MS = 250;
constexpr ULONG SERVICE_START_LIMIT_MS = 30000;
constexpr const char* LIST_FONT = "10.System Monospaced";
const char* const PrivateFonts[] = {"C:\\OS2\\DLL\\SYSMONO.FON", "C:\\OS2\\DLL\\COURIER.FON",
                                    "C:\\OS2\\DLL\\HELV.FON", "C:\\OS2\\DLL\\TIMES.FON"};

HELPINIT hiQD4006Help{};
SWCNTRL Swctl{};
HSWITCH hSwitch = NULLHANDLE;

// The window the listener posts to; cleared before that window goes.
std::atomic<HWND> PostTarget{NULLHANDLE};

void PostToClient(std::uint16_t cmd, std::uintptr_t mp2) {
    const HWND target = PostTarget.load();
    if (target != NULLHANDLE)
        WinPostMsg(target, WM_COMMAND, MPFROMSHORT(cmd), reinterpret_cast<MPARAM>(mp2));
}

void EndTrace() {
    if (TraceOn) CloseTraceFile();
    TraceOn = false;
}

void CreateHelpInstance() {
    hiQD4006Help = HELPINIT{};
    hiQD4006Help.cb = sizeof hiQD4006Help;
    hiQD4006Help.pszTutorialName = nullptr;
    hiQD4006Help.phtHelpTable = PHELPTABLE_FROMID(ID_HELP_TABLE);
    hiQD4006Help.hmodHelpTableModule = 0;
    hiQD4006Help.hmodAccelActionBarModule = 0;
    hiQD4006Help.idAccelTable = 0;
    hiQD4006Help.idActionBar = 0;
    hiQD4006Help.pszHelpWindowTitle = const_cast<PSZ>("ZORQUEL");
    hiQD4006Help.fShowPanelId = CMIC_HIDE_PANEL_ID;
    hiQD4006Help.pszHelpLibraryName = const_cast<PSZ>("QD4006.HLP");
    hWndQD4006Help = WinCreateHelpInstance(hAB, &hiQD4006Help);
    if (hWndQD4006Help != NULLHANDLE && hiQD4006Help.ulReturnCode == HMERR_OPEN_LIB_FILE) {
        // No QD4006.HLP where help libraries are looked for: the program's
        // own copy of it serves.
        WinDestroyHelpInstance(hWndQD4006Help);
        PmRegisterHelpLibrary("QD4006.HLP", BuiltInHelpText);
        hiQD4006Help.ulReturnCode = 0;
        hWndQD4006Help = WinCreateHelpInstance(hAB, &hiQD4006Help);
    }
    if (hWndQD4006Help == NULLHANDLE || hiQD4006Help.ulReturnCode != 0) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "No help is available.", szAppName, 1, MB_OK | MB_MOVEABLE);
        if (hWndQD4006Help != NULLHANDLE) WinDestroyHelpInstance(hWndQD4006Help);
        hWndQD4006Help = NULLHANDLE;
    }
}

void LoadStrings() {
    WinLoadString(hAB, 0, STR_HEADING_1, sizeof JobListHdg1, JobListHdg1);
    WinLoadString(hAB, 0, STR_HEADING_2, sizeof JobListHdg2, JobListHdg2);
    WinLoadString(hAB, 0, STR_HEADING_3, sizeof JobListHdg3, JobListHdg3);
    WinLoadString(hAB, 0, STR_HEADING_4, sizeof JobListHdg4, JobListHdg4);
    for (int n = 0; n < 40; ++n)
        WinLoadString(hAB, 0, STR_FIRST_PERIOD + n, sizeof RecurPeriods[n], RecurPeriods[n]);
    for (int n = 0; n < 3; ++n) WinLoadString(hAB, 0, STR_FIRST_QUEUE + n, sizeof QueueTable[n], QueueTable[n]);
    for (int n = 0; n < 4; ++n)
        WinLoadString(hAB, 0, STR_FIRST_PRIORITY + n, sizeof PriorityTable[n], PriorityTable[n]);
}

// Ends PM as far as it was started, for a start-up that gives up.
int GiveUp(int code) {
    if (hMQ != NULLHANDLE) WinDestroyMsgQueue(hMQ);
    if (hAB != NULLHANDLE) WinTerminate(hAB);
    hMQ = hAB = NULLHANDLE;
    EndTrace();
    return code;
}

}  // namespace

int MonitorStart(int argc, char** argv) {
    // 1. The product directory, 1 to 11 characters.
    if (argc < 2 || !FormMonitorPaths(zq::ProductDirArgument(argv[1]).c_str(), Paths)) return 1;

    // 2. The profile.
    FullProfileName = Paths.FullProfileName;
    LogFilename = Paths.LogFilename;
    ReadQORProfile();

    // 3, 4. The trace switch: T1 the service's trace, T2 the monitor's, T3 both.
    std::string TraceMode;
    TraceOn = false;
    if (argc > 2) {
        std::string sw = argv[2];
        for (char& c : sw) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (sw == "T1" || sw == "T3") TraceMode = "T1";
        if (sw == "T2" || sw == "T3") TraceOn = true;
    }
    // A trace file that cannot be made: the monitor runs without its trace.
    if (TraceOn && !OpenTraceFile(Paths.TracePath)) TraceOn = false;

    // 5. The submission dialog's first listing is of the current directory.
    CurrentDirectory[0] = '\0';

    // 6. The semaphore the service posts; one still held by the service for
    // an earlier monitor is taken over.
    hZQ = 0;
    if (DosCreateEventSem(MONITOR_SEM_NAME, &hZQ, DC_SEM_SHARED, FALSE) == ERROR_DUPLICATE_NAME)
        DosOpenEventSem(MONITOR_SEM_NAME, &hZQ);

    // 7, 8. Reach the service, or start it and reach it.
    std::uint32_t ErrorCode = 0;
    if (ZQOpen(MONITOR_SEM_NAME, &ErrorCode)) {
        ZQTerminated = false;
    } else {
        ZQTerminated = true;
        if (ZQInitiate(Paths.ZQProgPath.c_str(), nullptr, Paths.ProductDir.c_str(), TraceMode.c_str(),
                       &ErrorCode)) {
            DosSleep(SERVICE_START_WAIT_MS);
            // A loaded machine can need longer than the pause before the new
            // service answers: while no service owns the pipe yet, ask again
            // for a while rather than give up on a service that is starting.
            for (ULONG waited = SERVICE_START_WAIT_MS;
                 !ZQOpen(MONITOR_SEM_NAME, &ErrorCode) &&
                 ErrorCode == static_cast<std::uint32_t>(zq::ZQE_NOT_CONNECTED) && waited < SERVICE_START_LIMIT_MS;
                 waited += SERVICE_START_RETRY_MS)
                DosSleep(SERVICE_START_RETRY_MS);
            ZQTerminated = false;
        }
    }
    if (ErrorCode != 0) {
        if (TraceOn) TraceErrorDetails("**ERROR** : ZQInitiate or ZQOpen failed ", ErrorCode);
        if (hZQ != 0) DosCloseEventSem(hZQ);
        hZQ = 0;
        return GiveUp(1);
    }

    // 9. PM, the message queue, the resources and the class.
    hAB = WinInitialize(0);
    if (hAB == NULLHANDLE) return GiveUp(0);
    hMQ = WinCreateMsgQueue(hAB, 0);
    if (hMQ == NULLHANDLE) return GiveUp(0);
    PmSetResources(0, MonitorResources());
    if (!cwRegisterClass()) return GiveUp(0);

    // 10, 11. Help and the title.
    CreateHelpInstance();
    WinLoadString(hAB, 0, STR_TITLE, sizeof szTitle, szTitle);

    // 12. The main window.
    if (cwCreateWindow(HWND_DESKTOP, MAIN_FRAME_FLAGS, szAppName, szTitle, ID_RESOURCES, 12, 67, 410, 169,
                       &hWndClient, 0, SWP_SHOW) == NULLHANDLE) {
        if (hWndQD4006Help != NULLHANDLE) WinDestroyHelpInstance(hWndQD4006Help);
        hWndQD4006Help = NULLHANDLE;
        return GiveUp(0);
    }

    // 13. The job list below the two heading lines; in a window narrower
    // than its lines, its scroll bar reaches the right-hand columns.
    RECTL client{};
    WinQueryWindowRect(hWndClient, &client);
    hWndListBox = WinCreateWindow(hWndClient, WC_LISTBOX, "", WS_VISIBLE | WS_TABSTOP | LS_NOADJUSTPOS | LS_HORZSCROLL,
                                  0, 0, client.xRight - client.xLeft, client.yTop - client.yBottom - LIST_TOP_GAP,
                                  hWndClient, HWND_TOP, ID_JOB_LIST, nullptr, nullptr);
    pfnwpList = WinSubclassWindow(hWndListBox, ListSubclassProc);

    // 14, 15. Fonts: the list in the system's monospaced font.
    for (const char* font : PrivateFonts) GpiLoadFonts(hAB, font);
    WinSetPresParam(hWndListBox, PP_FONTNAMESIZE, std::strlen(LIST_FONT) + 1, const_cast<char*>(LIST_FONT));
    WinSetPresParam(hWndClient, PP_FONTNAMESIZE, std::strlen(LIST_FONT) + 1, const_cast<char*>(LIST_FONT));

    // 16. The listener and the first refresh.
    PostTarget = hWndClient;
    SetListenerPost(PostToClient);
    MonitorActive = true;
    StartListenZQ();
    ConnectToZorquel();
    // A service killed outright posts nothing: the window asks after it.
    WinStartTimer(hAB, hWndClient, TIMER_SERVICE_CHECK, SERVICE_CHECK_MS);

    // 17-19. Strings, help, the task list.
    LoadStrings();
    if (hWndQD4006Help != NULLHANDLE) WinAssociateHelpInstance(hWndQD4006Help, hWndFrame);
    Swctl = SWCNTRL{};
    Swctl.hwnd = hWndFrame;
    Swctl.idProcess = static_cast<PID>(getpid());
    Swctl.uchVisibility = SWL_VISIBLE;
    Swctl.fbJump = SWL_JUMPABLE;
    std::strncpy(Swctl.szSwtitle, szTitle, MAXNAMEL);
    hSwitch = WinAddSwitchEntry(&Swctl);
    return -1;
}

void MonitorLoop() {
    QMSG qmsg{};
    while (WinGetMsg(hAB, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hAB, &qmsg);
}

int MonitorEnd() {
    // The listener ends before any window goes: the service posts the
    // semaphore as it stops, and a listener still running would post into a
    // destroyed window.
    StopListenZQ();
    PostTarget = NULLHANDLE;
    SetListenerPost(nullptr);
    if (hWndQD4006Help != NULLHANDLE) {
        WinAssociateHelpInstance(NULLHANDLE, hWndFrame);
        WinDestroyHelpInstance(hWndQD4006Help);
        hWndQD4006Help = NULLHANDLE;
    }
    if (hWndClient != NULLHANDLE) WinStopTimer(hAB, hWndClient, TIMER_SERVICE_CHECK);
    if (hSwitch != NULLHANDLE) WinRemoveSwitchEntry(hSwitch);
    hSwitch = NULLHANDLE;
    if (hWndFrame != NULLHANDLE) WinDestroyWindow(hWndFrame);
    hWndFrame = hWndClient = hWndListBox = NULLHANDLE;
    DropNotices();
    if (hZQ != 0) DosCloseEventSem(hZQ);
    hZQ = 0;
    return GiveUp(0);
}

int MonitorMain(int argc, char** argv) {
    const int rc = MonitorStart(argc, argv);
    if (rc >= 0) return rc;
    MonitorLoop();
    return MonitorEnd();
}

}  // namespace qd
