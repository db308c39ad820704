// State the monitor's two threads share, and the ids its commands travel under.
// The window thread owns everything here except what is marked atomic: those
// are read (or, for SecondThreadActive, written) by the listener thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "os2.h"

namespace qd {

// The event semaphore the service posts after every change.
inline constexpr const char* MONITOR_SEM_NAME = "\\SEM32\\ZQMONITR";

// The client window's menu and internal commands (WM_COMMAND ids).
enum : std::uint16_t {
    IDM_QUEUE = 1000,
    IDM_HOLD_QUEUE = 1050,
    IDM_RELEASE_QUEUE = 1100,
    IDM_HOLD_ALL_QUEUES = 1150,
    IDM_RELEASE_ALL_QUEUES = 1160,
    IDM_HOLD_ALL_JOBS = 1200,
    IDM_RELEASE_ALL_JOBS = 1250,
    IDM_CANCEL_ALL_JOBS = 1300,
    IDM_JOB = 2000,
    IDM_JOB_DETAILS = 2050,
    IDM_CANCEL_JOB = 2100,
    IDM_HOLD_JOB = 2150,
    IDM_RELEASE_JOB = 2200,
    IDM_SUBMIT_JOB = 2250,
    IDM_UPDATE_JOB = 2300,
    IDM_OPTIONS = 2500,
    IDM_DISPLAY_LOG = 2550,
    IDM_JOB_END_OPTIONS = 2560,
    IDM_HELP = 3000,
    IDM_USING_HELP = 3050,
    IDM_ABOUT = 3250,
    // The help manager's own items: keys help, help index, extended help.
    IDM_HELP_KEYS = 32786,
    IDM_HELP_INDEX = 32787,
    IDM_HELP_GENERAL = 32788,
    // Posted by the listener thread.
    CMD_REFRESH = 4000,
    CMD_JOB_END_NOTICE = 4010,
    CMD_JOB_END_BEEP = 4020,
    // Posted by the drop: the submission dialog for each dropped file.
    CMD_OPEN_DROPPED = 4030,
    // Accelerator F7.
    CMD_FOCUS_LIST = 5000,
};

// Dialogs and message boxes (their ids also select help panels).
enum : std::uint16_t {
    DLG_SUBMIT = 100,
    DLG_JOB_DETAILS = 101,
    DLG_JOB_END_NOTICE = 102,
    DLG_ABOUT = 103,
    DLG_DISPLAY_LOG = 104,
    DLG_JOB_END_OPTIONS = 107,
    MSG_CANCEL_ALL = 111,
    MSG_CANCEL_JOB = 112,
    MSG_NO_JOB = 113,
    MSG_CLOSE_REFUSED = 114,
    MSG_CLEAR_LOG = 115,
    MSG_CLOSE = 116,
};

// The job list box's control id.
inline constexpr std::uint16_t ID_JOB_LIST = 269;

// Job-end announcement, read afresh by the listener at each job end.
extern std::atomic<std::uint16_t> BeepFlag;
extern std::atomic<std::uint16_t> VioFlag;

// TRUE from just before the listener starts until the message loop has ended.
extern std::atomic<bool> MonitorActive;
// TRUE while the listener thread runs; written by it alone.
extern std::atomic<bool> SecondThreadActive;
// The semaphore the listener waits on.
extern HEV hZQ;

}  // namespace qd
