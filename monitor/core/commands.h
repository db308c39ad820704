// The main window's commands as data, and the one routine that carries them
// out. The window procedure supplies what needs the screen (the selected line,
// the confirmations, the dialogs) through CommandHost.
#pragma once

#include <cstdint>

#include "zqrecords.h"

namespace qd {

struct MenuCommand {
    enum Kind : std::uint8_t {
        SelectedQueue,   // request 10 for the selected line's queue
        EveryQueue,      // request 10 for each queue in turn
        EveryJob,        // one request 8 with job 0 (every job of every queue)
        EveryJobByQueue, // request 8 with job 0 for each queue in turn
        SelectedJob,     // request 8 for the selected job
        Dialog,          // a modal dialog
        JobDialog,       // a modal dialog about the selected job
        UsingHelp,       // the help manager's help on help
        Refresh,         // refill the job list
        JobEndNotice,    // the job-end notice (dialog 102)
        JobEndBeep,      // the job-end beep
        FocusList,       // the job list takes the focus
    };
    std::uint16_t Id;
    Kind Action;
    char Letter = 0;                      // the status letter a request sets
    std::uint16_t DialogId = 0;           // Dialog, JobDialog
    std::uint16_t SelPDC = 0;             // the submission dialog's mode
    const char* NoJobCaption = nullptr;   // SelectedJob, JobDialog
    std::uint16_t ConfirmId = 0;          // 0: no confirmation
    const char* ConfirmText = nullptr;
};

// The entry for a command id, or null for an id the window ignores.
const MenuCommand* FindMenuCommand(std::uint16_t id);

// Every command the window knows, for walking them all.
const MenuCommand* MenuCommandsBegin();
const MenuCommand* MenuCommandsEnd();

class CommandHost {
public:
    virtual ~CommandHost() = default;
    // The selected line's record; null when no line is selected.
    virtual const zq::D_LIST* SelectedLine() = 0;
    // Asks; true when answered OK (caption "Zorquel").
    virtual bool Confirm(std::uint16_t boxId, const char* text) = 0;
    // "No job selected!" with the command's caption.
    virtual void NoJobSelected(const char* caption) = 0;
    virtual void OpenDialog(std::uint16_t dialogId, std::uint16_t selPDC) = 0;
    virtual void ShowUsingHelp() = 0;
    virtual void RefreshList() = 0;
    virtual void ShowJobEndNotice(std::uintptr_t noticeKey) = 0;
    virtual void Beep() = 0;
    virtual void FocusJobList() = 0;
    // A change the service refused with a code of its own (its queue file
    // could not take it): the change was not made.
    virtual void ChangeRefused(std::uint32_t code) = 0;
    // The service was started again while a job's confirmation was open: the
    // job's number may now name another job, so nothing was asked of it.
    virtual void ServiceRestarted() = 0;
};

// Carries out command `id` (mp2 is the posted parameter, the notice's key for
// the job-end notice). The list follows when the service posts the monitor's
// semaphore; of the requests' results only a refusal of the change is shown
// (the first, when a command makes several requests), not a job that ended
// meanwhile or a list without jobs. False for an unknown id.
bool RunMenuCommand(std::uint16_t id, std::uintptr_t mp2, CommandHost& host);

}  // namespace qd
