/*
 * Checks the event and mutex semaphore calls between threads and between processes, including
 * waiters and owners that are killed. Child processes report through their exit code, where 0 is
 * success and other values name the step that failed. Tests about waking first make sure the other
 * side is asleep, using a Note for progress and ChildBlocks, ThreadBlocks or Sleeping for the wait
 * itself, and only then post or kill. Named semaphores also show up as files below the fixture's
 * directory, which lets some tests watch them appear and vanish.
 */
#include "os2/semaphores.h"

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "os2_test_util.h"

namespace {

using os2test::ChildBlocks;
using os2test::kEventMs;
using os2test::KillAndReap;
using os2test::MsSince;
using os2test::Note;
using os2test::Reap;
using os2test::Spawn;
using os2test::ThreadBlocks;
using os2test::WaitFor;

class Semaphores : public os2test::ObjectsDir {};

TEST_F(Semaphores, EventPostedInOneProcessWakesAWaiterInAnother) {
    HEV hev = 0;
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\QUEUE1", &hev, 0, FALSE), NO_ERROR);
    Note opened;
    pid_t waiter = Spawn([&opened] {
        HEV h = 0;
        // Opened in lower case on purpose: the name must match the upper-case one it was created
        // with.
        if (DosOpenEventSem("\\sem32\\queue1", &h) != NO_ERROR) return 1;
        opened.Send();
        if (DosWaitEventSem(h, SEM_INDEFINITE_WAIT) != NO_ERROR) return 2;
        return DosCloseEventSem(h) == NO_ERROR ? 0 : 3;
    });
    // Posted while the waiter is asleep in its wait, not before it waits.
    ASSERT_TRUE(opened.Received());
    ASSERT_TRUE(ChildBlocks(waiter));
    EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
    EXPECT_EQ(Reap(waiter), 0);

    // And the other way round, with a time limit that is not reached.
    ULONG count = 0;
    // The event is still posted from the first half. Without this reset the wait below would
    // return at once and prove nothing.
    ASSERT_EQ(DosResetEventSem(hev, &count), NO_ERROR);
    pid_t poster = Spawn([] {
        HEV h = 0;
        if (DosOpenEventSem("\\SEM32\\QUEUE1", &h) != NO_ERROR) return 1;
        // On Linux the main thread's id equals the process id, so the parent's pid serves as both
        // process and thread in the Sleeping check.
        const pid_t parent = getppid();  // its main thread is the waiter
        if (!WaitFor([parent] { return os2test::Sleeping(parent, parent); })) return 2;
        return DosPostEventSem(h) == NO_ERROR ? 0 : 3;
    });
    EXPECT_EQ(DosWaitEventSem(hev, kEventMs), NO_ERROR);
    EXPECT_EQ(Reap(poster), 0);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

TEST_F(Semaphores, WaiterKilledWhileWaitingLeavesTheEventUsable) {
    HEV hev = 0;
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\CLIENT", &hev, 0, FALSE), NO_ERROR);
    Note opened;
    // Both children run this, and each sends one note that the test takes before it starts the
    // next step.
    auto waitInChild = [&opened] {
        HEV h = 0;
        if (DosOpenEventSem("\\SEM32\\CLIENT", &h) != NO_ERROR) return 1;
        opened.Send();
        return DosWaitEventSem(h, kEventMs) == NO_ERROR ? 0 : 2;
    };
    pid_t killed = Spawn(waitInChild);
    ASSERT_TRUE(opened.Received());
    ASSERT_TRUE(ChildBlocks(killed));  // killed inside its wait
    KillAndReap(killed);
    pid_t waiter = Spawn(waitInChild);
    ASSERT_TRUE(opened.Received());
    ASSERT_TRUE(ChildBlocks(waiter));
    // Only the post is timed. It has to come back within 10 seconds although one waiter vanished
    // without leaving its wait in the normal way.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
    EXPECT_LT(MsSince(start), 10000) << "the post waited on what the killed waiter left";
    EXPECT_EQ(Reap(waiter), 0);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

TEST_F(Semaphores, EventPostResetWaitAndQuery) {
    // The same rules are checked for an unnamed and a named event. The cast gives both list
    // entries one type, without which the list's type could not be deduced.
    for (const char* name : {static_cast<const char*>(nullptr), "\\SEM32\\EOJQUE"}) {
        SCOPED_TRACE(name ? name : "unnamed");
        HEV hev = 0;
        // Starts at 99 so that a call that fails to store the count is noticed.
        ULONG count = 99;
        ASSERT_EQ(DosCreateEventSem(name, &hev, 0, FALSE), NO_ERROR);
        EXPECT_EQ(DosResetEventSem(hev, &count), ERROR_ALREADY_RESET);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(DosWaitEventSem(hev, 60), ERROR_TIMEOUT);
        // Five milliseconds of slack below the 60 asked for, to allow for rounding in the clocks
        // and the wait.
        EXPECT_GE(MsSince(start), 55);

        EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
        // Posting a posted event returns an error code, yet it is counted: one post plus this one
        // gives the 2 read below.
        EXPECT_EQ(DosPostEventSem(hev), ERROR_ALREADY_POSTED);
        EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
        EXPECT_EQ(count, 2u);  // the second post still counts
        EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), NO_ERROR);
        EXPECT_EQ(DosWaitEventSem(hev, SEM_INDEFINITE_WAIT), NO_ERROR);  // stays posted
        // Reset hands back the posts since the last reset, here 2, and unposts the event.
        EXPECT_EQ(DosResetEventSem(hev, &count), NO_ERROR);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
        EXPECT_EQ(DosPostEventSem(hev), ERROR_INVALID_HANDLE);

        // The name can be used again because the close above dropped the last handle. Created in
        // the posted state, the event starts with a count of 1 instead of 0.
        ASSERT_EQ(DosCreateEventSem(name, &hev, DC_SEM_SHARED, TRUE), NO_ERROR);
        EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
    }
}

TEST_F(Semaphores, WaiterWakesOnAPostThatIsResetAtOnce) {
    HEV hev = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    std::atomic<pid_t> tid{0};
    auto waiter = std::async(std::launch::async, [hev, &tid] {
        tid = gettid();
        return DosWaitEventSem(hev, kEventMs);
    });
    ASSERT_TRUE(ThreadBlocks(tid));
    ULONG count = 0;
    EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
    // The event may be unposted again before the waiter gets to run. A wait that only looked at
    // the current state would go back to sleep and end in a timeout, so it has to notice that a
    // post took place.
    EXPECT_EQ(DosResetEventSem(hev, &count), NO_ERROR);
    EXPECT_EQ(waiter.get(), NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

TEST_F(Semaphores, CreateOpenAndNameRules) {
    HEV hev = 0, other = 0;
    HMTX hmtx = 0;
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\TIMER1", &hev, 0, FALSE), NO_ERROR);
    EXPECT_EQ(DosCreateEventSem("\\SEM32\\timer1", &other, 0, FALSE), ERROR_DUPLICATE_NAME);
    // Events and mutexes share one set of names, so a mutex cannot take an event's name either.
    EXPECT_EQ(DosCreateMutexSem("\\SEM32\\TIMER1", &hmtx, 0, FALSE), ERROR_DUPLICATE_NAME);
    pid_t child = Spawn([] {
        HEV h = 0;
        // The name is taken for other processes too, not just for the one that created it.
        return DosCreateEventSem("\\SEM32\\TIMER1", &h, 0, FALSE) == ERROR_DUPLICATE_NAME ? 0 : 1;
    });
    EXPECT_EQ(Reap(child), 0);

    EXPECT_EQ(DosOpenEventSem("\\SEM32\\NOSUCH", &other), ERROR_SEM_NOT_FOUND);
    EXPECT_EQ(DosOpenMutexSem("\\SEM32\\TIMER1", &hmtx), ERROR_SEM_NOT_FOUND);  // not a mutex
    EXPECT_EQ(DosCreateEventSem("\\PIPE\\X", &other, 0, FALSE), ERROR_INVALID_NAME);
    // Names turn into paths below the objects directory, so a parent step would lead out of SEM32
    // and is refused.
    EXPECT_EQ(DosCreateEventSem("\\SEM32\\..\\X", &other, 0, FALSE), ERROR_INVALID_NAME);
    // Without a name to object to, the refusal can only come from the flags.
    EXPECT_EQ(DosCreateEventSem(nullptr, &other, 0x80, FALSE), ERROR_INVALID_PARAMETER);

    // Handles of one kind mean nothing to the other kind's calls.
    EXPECT_EQ(DosRequestMutexSem(hev, 0), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosPostEventSem(0), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

TEST_F(Semaphores, LastCloseRemovesTheObject) {
    HEV a = 0, b = 0;
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\LOG", &a, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosOpenEventSem("\\SEM32\\LOG", &b), NO_ERROR);
    // Each open yields a handle of its own, even within one process, and each needs its own close.
    EXPECT_NE(a, b);
    pid_t child = Spawn([] {
        HEV h = 0;
        if (DosOpenEventSem("\\SEM32\\LOG", &h) != NO_ERROR) return 1;
        if (DosPostEventSem(h) != NO_ERROR) return 2;
        // This is not the last close: the parent still holds two handles, so the object and the
        // child's post must survive it.
        return DosCloseEventSem(h) == NO_ERROR ? 0 : 3;
    });
    EXPECT_EQ(Reap(child), 0);
    EXPECT_EQ(DosWaitEventSem(b, 0), NO_ERROR);  // same object through both handles
    EXPECT_EQ(DosCloseEventSem(a), NO_ERROR);
    // Handle b is still open, so the file stays until that one is closed as well.
    EXPECT_TRUE(Exists("SEM32/LOG"));
    EXPECT_EQ(DosCloseEventSem(b), NO_ERROR);
    EXPECT_FALSE(Exists("SEM32/LOG"));
    EXPECT_EQ(DosOpenEventSem("\\SEM32\\LOG", &a), ERROR_SEM_NOT_FOUND);
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\LOG", &a, 0, FALSE), NO_ERROR);
    ULONG count = 9;
    EXPECT_EQ(DosQueryEventSem(a, &count), NO_ERROR);
    EXPECT_EQ(count, 0u);  // a new object, not the old one's posts
    EXPECT_EQ(DosCloseEventSem(a), NO_ERROR);
}

TEST_F(Semaphores, FileOfAKilledHolderCountsAsAbsent) {
    // The event is created before the mutex, so once the mutex's file appears the event exists
    // too. The pause keeps both open until the process is killed, which leaves no chance for an
    // orderly close.
    auto holder = [] {
        HEV h = 0;
        HMTX m = 0;
        // Created posted, with a count of 1, so that leftover state can be told from a new event's
        // count of 0.
        if (DosCreateEventSem("\\SEM32\\STALE", &h, 0, TRUE) != NO_ERROR) return 1;
        if (DosCreateMutexSem("\\SEM32\\STALEMTX", &m, 0, TRUE) != NO_ERROR) return 1;
        pause();
        return 0;
    };
    pid_t first = Spawn(holder);
    ASSERT_TRUE(WaitFor([this] { return Exists("SEM32/STALEMTX"); }));
    KillAndReap(first);
    HEV hev = 0;
    EXPECT_EQ(DosOpenEventSem("\\SEM32\\STALE", &hev), ERROR_SEM_NOT_FOUND);

    // In this round a create, not an open, meets the names that a killed holder left.
    pid_t second = Spawn(holder);
    ASSERT_TRUE(WaitFor([this] { return Exists("SEM32/STALEMTX"); }));
    KillAndReap(second);
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\STALE", &hev, 0, FALSE), NO_ERROR);
    // Neither 9 nor the dead holder's 1 may remain: a count of 0 shows that the create made a new
    // event.
    ULONG count = 9;
    EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
    EXPECT_EQ(count, 0u);
    // The dead holder owned the mutex: a fresh one is free, not "owner died".
    HMTX hmtx = 0;
    ASSERT_EQ(DosCreateMutexSem("\\SEM32\\STALEMTX", &hmtx, 0, FALSE), NO_ERROR);
    EXPECT_EQ(DosRequestMutexSem(hmtx, kEventMs), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

TEST_F(Semaphores, ConcurrentCreatorsOfOneNameHaveOneWinner) {
    constexpr int kCreators = 8;
    // Each keeps what it created until every one has tried.
    Note tried, release;
    // Exit code 0 means the child created the event, 1 that the name was taken, and 2 any other
    // result.
    std::vector<pid_t> kids;
    for (int i = 0; i < kCreators; ++i) {
        kids.push_back(Spawn([&tried, &release] {
            HEV h = 0;
            APIRET rc = DosCreateEventSem("\\SEM32\\RACE", &h, 0, FALSE);
            tried.Send();
            // A winner that exited early would drop the last handle and free the name, and a
            // slower child could then create it too, making two winners out of a correct run.
            release.Received();
            return rc == NO_ERROR ? 0 : rc == ERROR_DUPLICATE_NAME ? 1 : 2;
        }));
    }
    // All eight attempts are over before the first child is released.
    for (int i = 0; i < kCreators; ++i) ASSERT_TRUE(tried.Received()) << i;
    // Each child takes one note, so it needs one send per child.
    for (int i = 0; i < kCreators; ++i) release.Send();
    int winners = 0;
    for (pid_t k : kids) {
        int rc = Reap(k);
        if (rc == 0) ++winners;
        else EXPECT_EQ(rc, 1);
    }
    EXPECT_EQ(winners, 1);
}

TEST_F(Semaphores, MutexRecursionAndOwnership) {
    for (const char* name : {static_cast<const char*>(nullptr), "\\SEM32\\LOCK1"}) {
        SCOPED_TRACE(name ? name : "unnamed");
        HMTX m = 0;
        ASSERT_EQ(DosCreateMutexSem(name, &m, 0, FALSE), NO_ERROR);
        // Nobody has requested the mutex yet, so there is no owner that could release it.
        EXPECT_EQ(DosReleaseMutexSem(m), ERROR_NOT_OWNER);
        // The owner may request again without blocking, but each request needs its own release:
        // three here, three below.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(DosRequestMutexSem(m, SEM_INDEFINITE_WAIT), NO_ERROR);
        auto other = std::async(std::launch::async, [m] {
            // The order in which the two arguments are evaluated is unspecified. It does not
            // matter here, as this thread never owns the mutex and both calls fail either way.
            return std::make_pair(DosRequestMutexSem(m, 50), DosReleaseMutexSem(m));
        });
        auto [req, rel] = other.get();
        EXPECT_EQ(req, ERROR_TIMEOUT);
        EXPECT_EQ(rel, ERROR_NOT_OWNER);
        // An owned mutex cannot be closed; the handle stays valid for the releases that follow.
        EXPECT_EQ(DosCloseMutexSem(m), ERROR_SEM_BUSY);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);
        EXPECT_EQ(DosReleaseMutexSem(m), ERROR_NOT_OWNER);
        // Another thread has to try, since a request by the former owner would succeed even if one
        // level were still held. It releases before it ends, or the mutex would be left with a
        // dead owner.
        auto later = std::async(std::launch::async, [m] {
            APIRET rc = DosRequestMutexSem(m, SEM_IMMEDIATE_RETURN);
            DosReleaseMutexSem(m);
            return rc;
        });
        EXPECT_EQ(later.get(), NO_ERROR);
        EXPECT_EQ(DosCloseMutexSem(m), NO_ERROR);
    }
}

TEST_F(Semaphores, MutexOwnerDeathIsReportedToTheNextOwner) {
    HMTX m = 0;
    ASSERT_EQ(DosCreateMutexSem("\\SEM32\\TRACE", &m, 0, FALSE), NO_ERROR);
    // A thread that ends while it owns the mutex.
    std::thread([m] { DosRequestMutexSem(m, SEM_INDEFINITE_WAIT); }).join();
    // Despite the error code the caller now owns the mutex, which the successful release below
    // confirms.
    EXPECT_EQ(DosRequestMutexSem(m, kEventMs), ERROR_SEM_OWNER_DIED);
    EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);

    // A process killed while it owns it.
    pid_t owner = Spawn([] {
        HMTX h = 0;
        if (DosOpenMutexSem("\\SEM32\\TRACE", &h) != NO_ERROR) return 1;
        if (DosRequestMutexSem(h, SEM_INDEFINITE_WAIT) != NO_ERROR) return 2;
        pause();
        return 0;
    });
    // Polls until the child owns the mutex. While the child has not got there the request
    // succeeds, and the mutex is given back at once so that the child can take it; only a timeout
    // shows that somebody else holds it.
    ASSERT_TRUE(WaitFor([m] {
        APIRET rc = DosRequestMutexSem(m, SEM_IMMEDIATE_RETURN);
        if (rc == NO_ERROR) DosReleaseMutexSem(m);
        return rc == ERROR_TIMEOUT;
    }));
    std::atomic<pid_t> tid{0};
    auto waiter = std::async(std::launch::async, [m, &tid] {
        tid = gettid();
        // The request is a statement of its own because it must run before the release, and the
        // order of make_pair's arguments is unspecified.
        APIRET rc = DosRequestMutexSem(m, kEventMs);
        return std::make_pair(rc, DosReleaseMutexSem(m));  // the waiter owns it now
    });
    ASSERT_TRUE(ThreadBlocks(tid));  // the owner dies while it waits
    KillAndReap(owner);
    auto [req, rel] = waiter.get();
    EXPECT_EQ(req, ERROR_SEM_OWNER_DIED);
    EXPECT_EQ(rel, NO_ERROR);
    // The death is reported once: after the new owner's release the mutex behaves normally again.
    EXPECT_EQ(DosRequestMutexSem(m, 0), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(m), NO_ERROR);
}

}  // namespace
