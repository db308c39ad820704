/*
 * Carries out a window command by finding its id in a constant table and switching on the kind of
 * action found there. RunMenuCommand sends changes of queues and jobs through the ZQ client calls,
 * and leaves the selection, the questions and the dialogs to the CommandHost it is given. A
 * command with several requests sends them all even if one is refused; the first refusal is
 * reported once, after the switch.
 */
#include "commands.h"

#include <cstring>
#include <iterator>

#include "monglobals.h"
#include "zqclient.h"

namespace qd {

namespace {

using K = MenuCommand::Kind;

constexpr const char* CANCEL_ALL_TEXT = "Are you sure you wish to cancel all jobs?";
constexpr const char* CANCEL_JOB_TEXT = "Are you sure you wish to cancel this job?";

// Values follow the order of MenuCommand's fields, and those left out take its defaults, so an
// entry without a ConfirmId asks nothing. Releasing takes 'A' for a queue but 'R' for a job. Ids
// must be unique, since FindMenuCommand stops at the first match.
const MenuCommand Commands[] = {
    {IDM_HOLD_QUEUE, K::SelectedQueue, 'H'},
    {IDM_RELEASE_QUEUE, K::SelectedQueue, 'A'},
    {IDM_HOLD_ALL_QUEUES, K::EveryQueue, 'H'},
    {IDM_RELEASE_ALL_QUEUES, K::EveryQueue, 'A'},
    {IDM_HOLD_ALL_JOBS, K::EveryJob, 'H'},
    {IDM_RELEASE_ALL_JOBS, K::EveryJob, 'R'},
    {IDM_CANCEL_ALL_JOBS, K::EveryJobByQueue, 'C', 0, 0, nullptr, MSG_CANCEL_ALL, CANCEL_ALL_TEXT},
    {IDM_JOB_DETAILS, K::JobDialog, 0, DLG_JOB_DETAILS, 0, "Display Job Details"},
    {IDM_CANCEL_JOB, K::SelectedJob, 'C', 0, 0, "Cancel job", MSG_CANCEL_JOB, CANCEL_JOB_TEXT},
    {IDM_HOLD_JOB, K::SelectedJob, 'H', 0, 0, "Hold job"},
    {IDM_RELEASE_JOB, K::SelectedJob, 'R', 0, 0, "Release job"},
    {IDM_SUBMIT_JOB, K::Dialog, 0, DLG_SUBMIT, 0},
    {IDM_UPDATE_JOB, K::JobDialog, 0, DLG_SUBMIT, 1, "Update Job"},
    {IDM_DISPLAY_LOG, K::Dialog, 0, DLG_DISPLAY_LOG},
    {IDM_JOB_END_OPTIONS, K::Dialog, 0, DLG_JOB_END_OPTIONS},
    {IDM_USING_HELP, K::UsingHelp},
    {IDM_ABOUT, K::Dialog, 0, DLG_ABOUT},
    {CMD_REFRESH, K::Refresh},
    {CMD_JOB_END_NOTICE, K::JobEndNotice},
    {CMD_JOB_END_BEEP, K::JobEndBeep},
    {CMD_FOCUS_LIST, K::FocusList},
};

// Copied with strcpy into a buffer of QUEUE_NAME_SIZE + 1 bytes, so no name may be longer than
// QUEUE_NAME_SIZE.
const char* const QueueNames[] = {"QUEUE-1", "QUEUE-2", "QUEUE-3"};

}  // namespace

const MenuCommand* FindMenuCommand(std::uint16_t id) {
    for (const MenuCommand& c : Commands)
        if (c.Id == id) return &c;
    return nullptr;
}

const MenuCommand* MenuCommandsBegin() { return std::begin(Commands); }
const MenuCommand* MenuCommandsEnd() { return std::end(Commands); }

bool RunMenuCommand(std::uint16_t id, std::uintptr_t mp2, CommandHost& host) {
    const MenuCommand* cmd = FindMenuCommand(id);
    if (cmd == nullptr) return false;
    std::uint32_t ErrorCode = 0;
    // The extra zero byte ends a name that fills its whole field.
    char QueueName[zq::QUEUE_NAME_SIZE + 1] = {};
    // The first change the service refused, to be shown once.
    std::uint32_t Refusal = 0;
    // Must run after each request, because the next one reuses ErrorCode. Codes that
    // IsRefusedChange does not accept are dropped.
    const auto note = [&] {
        if (Refusal == 0 && zq::IsRefusedChange(static_cast<std::int32_t>(ErrorCode))) Refusal = ErrorCode;
    };

    switch (cmd->Action) {
        case K::SelectedQueue: {
            // Only the queue's name is used, so a line whose JobID is 0 will do here, unlike for
            // the job commands.
            const zq::D_LIST* line = host.SelectedLine();
            if (line == nullptr) break;  // no line selected: nothing to act on
            std::memcpy(QueueName, line->QueueName, zq::QUEUE_NAME_SIZE);
            ZQChgQStatus(QueueName, cmd->Letter, &ErrorCode);
            note();
            break;
        }
        case K::EveryQueue:
            for (const char* q : QueueNames) {
                std::strcpy(QueueName, q);
                ZQChgQStatus(QueueName, cmd->Letter, &ErrorCode);
                note();
            }
            break;
        case K::EveryJob:
            // A single request with job 0, sent under the first queue's name; EveryJobByQueue
            // sends one for each name instead.
            std::strcpy(QueueName, QueueNames[0]);
            ZQChangeStatus(QueueName, 0, cmd->Letter, nullptr, nullptr, &ErrorCode);
            note();
            break;
        case K::EveryJobByQueue:
            // One question covers all the queues, and it comes before the first request: declining
            // changes nothing.
            if (cmd->ConfirmId != 0 && !host.Confirm(cmd->ConfirmId, cmd->ConfirmText)) break;
            for (const char* q : QueueNames) {
                std::strcpy(QueueName, q);
                ZQChangeStatus(QueueName, 0, cmd->Letter, nullptr, nullptr, &ErrorCode);
                note();
            }
            break;
        case K::SelectedJob: {
            const zq::D_LIST* line = host.SelectedLine();
            if (line == nullptr || line->JobID == 0) {
                host.NoJobSelected(cmd->NoJobCaption);
                break;
            }
            // Copied before any question: a refresh while it is asked must
            // not turn the answer onto another job.
            std::memcpy(QueueName, line->QueueName, zq::QUEUE_NAME_SIZE);
            const std::uint16_t JobID = line->JobID;
            // A service started again numbers its jobs afresh: a number
            // chosen on the connection before must not reach the new one.
            const std::uint32_t chosenOn = ZQConnectedToken();
            if (cmd->ConfirmId != 0 && !host.Confirm(cmd->ConfirmId, cmd->ConfirmText)) break;
            // For example, job 12 is chosen under token 5 and the token reads 6 after the answer:
            // the host is told, and no request is sent for job 12.
            if (ZQConnectedToken() != chosenOn) {
                host.ServiceRestarted();
                break;
            }
            ZQChangeStatus(QueueName, JobID, cmd->Letter, nullptr, nullptr, &ErrorCode);
            note();
            break;
        }
        case K::Dialog:
            host.OpenDialog(cmd->DialogId, cmd->SelPDC);
            break;
        case K::JobDialog: {
            const zq::D_LIST* line = host.SelectedLine();
            if (line == nullptr || line->JobID == 0) {
                host.NoJobSelected(cmd->NoJobCaption);
                break;
            }
            // The host gets the dialog and its mode but no job number. DLG_SUBMIT opens with mode
            // 0 to submit a job and 1 to update one.
            host.OpenDialog(cmd->DialogId, cmd->SelPDC);
            break;
        }
        case K::UsingHelp: host.ShowUsingHelp(); break;
        case K::Refresh: host.RefreshList(); break;
        case K::JobEndNotice: host.ShowJobEndNotice(mp2); break;
        case K::JobEndBeep: host.Beep(); break;
        case K::FocusList: host.FocusJobList(); break;
    }
    // Waiting until the switch is done lets a loop finish its queues and shows at most one
    // message.
    if (Refusal != 0) host.ChangeRefused(Refusal);
    // True means the id is known, not that anything changed: a declined question or a missing
    // selection also ends here.
    return true;
}

}  // namespace qd
