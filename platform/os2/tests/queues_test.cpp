/*
 * Exercises the queue calls of the OS/2 layer inside one process, with a fresh queue for each
 * test. Elements are heap blocks from Entry: a successful write hands the block to the queue, and
 * a read hands it on to the reader, who must free it. Where a reader has to be asleep first, a
 * second thread publishes its thread id and ThreadBlocks holds the test back until that thread
 * waits. Only then does the test write or close, so the wake-up path is really taken.
 */
#include "os2/queues.h"

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <future>

#include "os2/semaphores.h"
#include "os2_test_util.h"

namespace {

using os2test::kEventMs;
using os2test::ThreadBlocks;

constexpr const char* kQueue = "\\QUEUES\\JOBTERM.QUE";

// The block comes from malloc because whoever reads it frees it with std::free. Text and
// terminator must fit in 54 bytes: "second" uses 7 and leaves 47 zeros.
PVOID Entry(const char* text) {
    void* p = std::malloc(54);
    std::memset(p, 0, 54);
    std::strcpy(static_cast<char*>(p), text);
    return p;
}

class Queues : public os2test::ObjectsDir {
protected:
    void SetUp() override {
        ObjectsDir::SetUp();
        ASSERT_EQ(DosCreateQueue(&hq_, QUE_FIFO | QUE_CONVERT_ADDRESS, kQueue), NO_ERROR);
    }
    void TearDown() override {
        // The result goes unchecked because a test may have closed the queue already.
        DosCloseQueue(hq_);
        ObjectsDir::TearDown();
    }
    // For tests that look only at the return code and the element; request data, length and
    // priority are dropped. An hev of 0 means no semaphore goes with the read.
    APIRET Read(BOOL32 wait, PVOID* data, HEV hev = 0) {
        REQUESTDATA req{};
        ULONG cb = 0;
        BYTE prio = 0;
        return DosReadQueue(hq_, &req, &cb, data, 0, wait, &prio, hev);
    }
    HQUEUE hq_ = 0;
};

TEST_F(Queues, FirstInFirstOutAndTheElementChangesHands) {
    PVOID first = Entry("first"), second = Entry("second");
    ASSERT_EQ(DosWriteQueue(hq_, 0, 54, first, 0), NO_ERROR);
    // The request value 7 differs from the first write's 0, so the ulData check below also tells
    // the two elements apart.
    ASSERT_EQ(DosWriteQueue(hq_, 7, 54, second, 0), NO_ERROR);
    ULONG n = 0;
    EXPECT_EQ(DosQueryQueue(hq_, &n), NO_ERROR);
    EXPECT_EQ(n, 2u);

    REQUESTDATA req{};
    ULONG cb = 0;
    PVOID data = nullptr;
    BYTE prio = 9;
    ASSERT_EQ(DosReadQueue(hq_, &req, &cb, &data, 0, DCWW_NOWAIT_Q, &prio, 0), NO_ERROR);
    EXPECT_EQ(data, first);  // the writer's own pointer, not a copy
    EXPECT_EQ(cb, 54u);
    EXPECT_EQ(req.pid, PID(getpid()));
    EXPECT_EQ(req.ulData, 0u);
    std::free(data);
    ASSERT_EQ(Read(DCWW_WAIT_Q, &data), NO_ERROR);
    EXPECT_STREQ(static_cast<char*>(data), "second");
    std::free(data);
    EXPECT_EQ(Read(DCWW_NOWAIT_Q, &data), ERROR_QUE_EMPTY);
}

TEST_F(Queues, NamesAndHandles) {
    HQUEUE other = 0;
    // Queue names compare without regard to case, so this is the fixture's queue again.
    EXPECT_EQ(DosCreateQueue(&other, QUE_FIFO, "\\queues\\jobterm.que"), ERROR_QUE_DUPLICATE);
    EXPECT_EQ(DosCreateQueue(&other, QUE_FIFO, "\\SEM32\\JOBTERM"), ERROR_INVALID_NAME);
    // The name is valid and unused here, which leaves the LIFO order as the reason for the
    // refusal.
    EXPECT_EQ(DosCreateQueue(&other, QUE_LIFO, "\\QUEUES\\OTHER"), ERROR_INVALID_PARAMETER);
    PVOID data = nullptr;
    REQUESTDATA req{};
    ULONG cb = 0;
    EXPECT_EQ(DosReadQueue(hq_ + 100, &req, &cb, &data, 0, DCWW_NOWAIT_Q, nullptr, 0), ERROR_QUE_INVALID_HANDLE);
    EXPECT_EQ(DosWriteQueue(hq_ + 100, 0, 0, nullptr, 0), ERROR_QUE_INVALID_HANDLE);
}

TEST_F(Queues, CloseWakesAWaitingReaderAndFreesWhatIsLeft) {
    std::atomic<pid_t> tid{0};
    auto reader = std::async(std::launch::async, [this, &tid] {
        tid = gettid();
        PVOID data = nullptr;
        return Read(DCWW_WAIT_Q, &data);
    });
    EXPECT_TRUE(ThreadBlocks(tid));  // closed while the reader waits, not before it reads
    ASSERT_EQ(DosCloseQueue(hq_), NO_ERROR);
    ASSERT_EQ(reader.wait_for(std::chrono::milliseconds(kEventMs)), std::future_status::ready);
    EXPECT_EQ(reader.get(), ERROR_QUE_INVALID_HANDLE);

    // Stored in hq_ again, so that Read and TearDown work on the new queue.
    ASSERT_EQ(DosCreateQueue(&hq_, QUE_FIFO, kQueue), NO_ERROR);  // the name is free again
    // Left on the queue at close: freed there (a leak checker would see it).
    ASSERT_EQ(DosWriteQueue(hq_, 0, 54, Entry("left"), 0), NO_ERROR);
    EXPECT_EQ(DosCloseQueue(hq_), NO_ERROR);
    EXPECT_EQ(DosCloseQueue(hq_), ERROR_QUE_INVALID_HANDLE);
    PVOID data = nullptr;
    // A closed handle must be told apart from a queue that is merely empty.
    EXPECT_EQ(Read(DCWW_NOWAIT_Q, &data), ERROR_QUE_INVALID_HANDLE);
}

TEST_F(Queues, WaitingReaderGetsTheNextElement) {
    std::atomic<pid_t> tid{0};
    auto reader = std::async(std::launch::async, [this, &tid] {
        tid = gettid();
        PVOID data = nullptr;
        APIRET rc = Read(DCWW_WAIT_Q, &data);
        // A failed read can leave data null, which strcmp must not see; std::free accepts it.
        bool right = data && std::strcmp(static_cast<char*>(data), "late") == 0;
        std::free(data);
        return rc == NO_ERROR && right;
    });
    EXPECT_TRUE(ThreadBlocks(tid));  // written while the reader waits, not before it reads
    ASSERT_EQ(DosWriteQueue(hq_, 0, 54, Entry("late"), 0), NO_ERROR);
    ASSERT_EQ(reader.wait_for(std::chrono::milliseconds(kEventMs)), std::future_status::ready);
    EXPECT_TRUE(reader.get());
}

TEST_F(Queues, NoWaitReadersSemaphoreIsPostedByTheNextWrite) {
    HEV hev = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    PVOID data = nullptr;
    // The read finds nothing but leaves hev with the queue, to be posted when an element arrives.
    EXPECT_EQ(Read(DCWW_NOWAIT_Q, &data, hev), ERROR_QUE_EMPTY);
    // A zero timeout only looks at the state: the failed read itself must not have posted the
    // event.
    EXPECT_EQ(DosWaitEventSem(hev, 0), ERROR_TIMEOUT);
    ASSERT_EQ(DosWriteQueue(hq_, 0, 54, Entry("x"), 0), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(hev, kEventMs), NO_ERROR);
    ASSERT_EQ(Read(DCWW_NOWAIT_Q, &data, hev), NO_ERROR);
    std::free(data);
    DosCloseEventSem(hev);
}

}  // namespace
