// Hostile clients against one real ZQSched. A seeded generator sends 100,000
// messages built to hurt: every length from 0 to 20 bytes, every request code,
// bodies at, across and beyond the end of the shared block, jobs of any bytes and any record count, clients
// that leave without their answer or without sending. After each answer the
// test checks that nothing outside the writable part of the body changed, that
// well-formed requests are still served between the bad ones, and, at
// checkpoints, that the job list holds exactly the jobs the service accepted.
// Set ZQ_FUZZ_SEED to replay another sequence.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "body_window.h"
#include "raw_client.h"

namespace {

using namespace zqtest;
using namespace std::chrono_literals;

constexpr std::uint32_t BLOCK = zq::SHARED_BLOCK_SIZE;
constexpr std::uint32_t REC = zq::RECORD_SIZE;
constexpr int MESSAGES = 100000;

// ZQ_FUZZ_MESSAGES sends fewer (or more): the ThreadSanitizer pass of
// scripts/test, many times slower, sends a share of them. Under
// AddressSanitizer, where every message costs several times as much, a quarter
// keeps the run inside the test's time limit on a loaded two-core machine.
int Messages() {
    const char* text = std::getenv("ZQ_FUZZ_MESSAGES");
    const long n = text ? std::strtol(text, nullptr, 10) : 0;
    if (n > 0 && n <= 10 * MESSAGES) return static_cast<int>(n);
    return MESSAGES;
}

// The start of the region is kept for the well-formed requests made between
// the hostile ones, so a client that left early cannot spoil their bodies.
constexpr std::uint32_t SLOT = 64;

// Every queue change syncs a queue file; on a disk that costs milliseconds, so
// the world lives in memory where the host has a memory file system.
bool PreferMemoryTemp() {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
    return true;
}

// One connection to the service's pipe, used for one message.
class RawConnection {
public:
    explicit RawConnection(const TempWorld& world) {
        fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = (world.Objects() / "PIPE" / "ZQPIPE").string();
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() { close(fd_); }
    bool Connected() const { return connected_; }
    void Send(const void* data, std::size_t n) { (void)send(fd_, data, n, MSG_NOSIGNAL); }
    // The answer's size (0: the service closed without one; -1: none in time).
    int Receive(unsigned char* buf, std::size_t room, int timeoutMs = 30000) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) return -1;
        return static_cast<int>(recv(fd_, buf, room, 0));
    }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// What the service accepted: the numbers of the jobs in each queue (numbers
// may repeat) and each queue's letter.
struct Model {
    std::multiset<std::uint16_t> jobs[4];
    char status[4] = {0, 'A', 'A', 'A'};

    std::size_t Size() const { return jobs[1].size() + jobs[2].size() + jobs[3].size(); }
    bool Holds(std::uint16_t id) const { return jobs[1].count(id) + jobs[2].count(id) + jobs[3].count(id) > 0; }
    // A cancel deletes the first job of that number in queue order.
    void Cancel(std::uint16_t id) {
        for (int n = 1; n <= 3; ++n) {
            auto it = jobs[n].find(id);
            if (it != jobs[n].end()) {
                jobs[n].erase(it);
                return;
            }
        }
    }
    void Clear() {
        for (auto& q : jobs) q.clear();
    }
    // Request 6's answer for room of `lines` lines: an empty queue's
    // placeholder takes a line, and a job line needs one more line behind it.
    std::int32_t ListCode(std::uint32_t lines) const {
        std::uint32_t pos = 0, listed = 0;
        bool refused = false;
        for (int n = 1; n <= 3; ++n) {
            if (jobs[n].empty()) {
                if (pos < lines) ++pos;
                continue;
            }
            for (std::size_t i = 0; i < jobs[n].size(); ++i) {
                ++listed;
                if (!refused && listed + 1 <= lines && pos < lines)
                    ++pos;
                else
                    refused = true;
            }
        }
        if (refused) return zq::ERR_BUFFER_OVERFLOW;
        return Size() == 0 ? zq::ZQE_QUEUE_EMPTY : 0;
    }
};

class HostileClients : public ::testing::Test {
protected:
    HostileClients() : svc(world) {}

    void SetUp() override {
        const char* seedText = std::getenv("ZQ_FUZZ_SEED");
        seed = seedText ? std::strtoull(seedText, nullptr, 10) : 20240607u;
        std::cout << "seed " << seed << " (ZQ_FUZZ_SEED replays it)\n";
        rng.seed(seed);
        ASSERT_TRUE(svc.Start());
        ASSERT_TRUE(client.Open());
        // Held queues run nothing, so only requests change what they hold.
        for (int n = 1; n <= 3; ++n) {
            ASSERT_EQ(client.SetQueue(n, 'H'), 0);
            model.status[n] = 'H';
        }
        TakeRegion();
        canary.resize(BLOCK);
        std::mt19937 fill(7);
        for (auto& b : canary) b = static_cast<unsigned char>(fill());
        RestoreRegion();
    }

    // The largest sub-allocation the block gives: from just after the heap's
    // own head to the very end, so bodies can straddle the end of the block.
    void TakeRegion() {
        for (ULONG size = BLOCK; size >= 4096; size -= 8) {
            if (unsigned char* p = client.Alloc(size)) {
                regionStart = client.Offset(p);
                ASSERT_EQ(regionStart + size, BLOCK) << "the region must reach the block's end";
                return;
            }
        }
        FAIL() << "no region in the shared block";
    }

    unsigned char* Block() const { return client.Base(); }
    void RestoreRegion() {
        std::memcpy(Block() + regionStart, canary.data() + regionStart, BLOCK - regionStart);
        expected = canary;
    }
    // Writes bytes into the block as a client does, and into what the block
    // must still hold after the request.
    void Put(std::uint32_t off, const void* data, std::size_t n) {
        if (n == 0) return;  // data may then be null, which memcpy must never get
        std::memcpy(Block() + off, data, n);
        std::memcpy(expected.data() + off, data, n);
    }

    // Every byte of the region outside `allowed` holds what we put there.
    ::testing::AssertionResult RegionIntact(const std::vector<Window>& allowed) const {
        for (std::uint32_t i = regionStart; i < BLOCK; ++i) {
            if (Block()[i] == expected[i]) continue;
            const bool inside =
                std::any_of(allowed.begin(), allowed.end(), [&](const Window& w) { return w.Holds(i); });
            if (!inside) return ::testing::AssertionFailure() << "byte " << i << " outside a body was written";
        }
        return ::testing::AssertionSuccess();
    }

    std::uint32_t Pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }
    bool Chance(int percent) { return Pick(100) < static_cast<std::uint32_t>(percent); }
    void RandomBytes(unsigned char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(rng());
    }

    // A body offset: inside the region, near or at the end, or beyond it.
    std::uint32_t PickOffset(std::uint32_t size) {
        switch (Pick(10)) {
            case 0: return BLOCK - Pick(std::min<std::uint32_t>(size + 8, BLOCK - regionStart) + 1);  // at or across the end
            case 1: return BLOCK + Pick(64);                                                          // beyond
            case 2: {  // anywhere, but never on the heap's own head or the slot
                const auto r = static_cast<std::uint32_t>(rng());
                return r >= BLOCK ? r : regionStart + SLOT + r % (BLOCK - regionStart - SLOT);
            }
            case 3: return 0xFFFFFFFFu - Pick(16);
            default: {
                const std::uint32_t room = BLOCK - regionStart - SLOT;
                return regionStart + SLOT + (size < room ? Pick(room - size + 1) : 0);
            }
        }
    }

    std::uint16_t PickLines() {
        static const std::uint16_t odd[] = {0, 1, 2, 3, 496, 497, 65535};
        if (Chance(15)) return odd[Pick(std::size(odd))];
        if (Chance(5)) return static_cast<std::uint16_t>(rng());
        return static_cast<std::uint16_t>(2 + Pick(6));
    }

    std::uint16_t PickJobId() {
        if (!model.Size() || Chance(30)) return Chance(20) ? 0 : static_cast<std::uint16_t>(rng());
        int n = 1 + static_cast<int>(Pick(3));
        while (model.jobs[n].empty()) n = n % 3 + 1;
        auto it = model.jobs[n].begin();
        std::advance(it, Pick(static_cast<std::uint32_t>(model.jobs[n].size())));
        return *it;
    }

    void PickQueueName(char (&name)[zq::QUEUE_NAME_SIZE]) {
        if (Chance(80))
            zq::CopyQueueName(1 + static_cast<int>(Pick(3)), name);
        else
            RandomBytes(reinterpret_cast<unsigned char*>(name), sizeof name);
    }

    // One hostile (or, by chance, well-formed) body for `cmd`, placed at `off`
    // as far as the block reaches. Returns the body's size by the protocol.
    std::uint32_t BuildBody(std::uint16_t cmd, std::vector<unsigned char>& body) {
        body.clear();
        switch (cmd) {
            case zq::PIPE_CMD_SUBMIT: {
                const std::uint16_t lines = PickLines();
                body.resize(std::max<std::size_t>(REC, std::min<std::size_t>(std::size_t{lines} * REC, BLOCK)));
                RandomBytes(body.data(), body.size());  // records of any bytes
                auto* job = reinterpret_cast<zq::S_COMMANDS*>(body.data());
                job->NumberOfLines = lines;
                if (Chance(75)) {
                    job->CommandType = zq::CMD_JOB;
                    if (lines >= 1 && std::size_t{lines} * REC <= body.size())
                        body[(std::size_t{lines} - 1) * REC] = zq::CMD_END;
                    job->JobID = Chance(85) ? 0 : static_cast<std::uint16_t>(rng());
                    // Mostly a name without control characters, or nearly
                    // every job would be refused for its name alone.
                    if (Chance(85)) PrintableName(job->JobName);
                    PickQueueName(job->QueueName);
                    static const char letters[] = "PDHRACX";
                    job->JobStatus = letters[Pick(7)];
                    if (Chance(40)) std::memset(job->StartDate, 0, sizeof job->StartDate);
                    if (Chance(40)) std::memset(job->StartTime, 0, sizeof job->StartTime);
                }
                return std::uint32_t{lines} * REC;
            }
            case zq::PIPE_CMD_GET_SCMD: {
                body.resize(sizeof(zq::GET_SCMD_BODY));
                RandomBytes(body.data(), body.size());
                const std::uint16_t id = PickJobId();
                std::memcpy(body.data(), &id, 2);
                return sizeof(zq::GET_SCMD_BODY);
            }
            case zq::PIPE_CMD_GET_JOB: {
                zq::GET_JOB_CMD head{PickJobId(), PickLines()};
                body.resize(sizeof head);
                std::memcpy(body.data(), &head, sizeof head);
                return sizeof head + std::uint32_t{head.NumberOfLines} * REC;
            }
            case zq::PIPE_CMD_GET_LIST: {
                static const std::uint16_t odd[] = {0, 1, 2, 3, 862, 863, 1000, 65535};
                zq::GET_LIST_CMD head{Chance(50) ? odd[Pick(std::size(odd))] : static_cast<std::uint16_t>(Pick(120)),
                                      static_cast<std::uint16_t>(rng())};
                body.resize(sizeof head);
                std::memcpy(body.data(), &head, sizeof head);
                return sizeof head + std::uint32_t{head.UserExpJobs} * sizeof(zq::D_LIST);
            }
            case zq::PIPE_CMD_CHANGE_STATUS: {
                zq::CHANGE_STATUS_CMD c{};
                RandomBytes(reinterpret_cast<unsigned char*>(&c), sizeof c);
                c.JobID = PickJobId();
                static const char letters[] = "CRHDPAX";
                c.NewJobStatus = letters[Pick(7)];
                // Cancelling everything is rare, or the queues never fill.
                if (c.JobID == 0 && c.NewJobStatus == 'C' && !Chance(5)) c.NewJobStatus = 'H';
                body.resize(sizeof c);
                std::memcpy(body.data(), &c, sizeof c);
                return sizeof c;
            }
            case zq::PIPE_CMD_REG_SEM: {
                zq::REG_SEM_NAME_CMD r{};
                RandomBytes(reinterpret_cast<unsigned char*>(&r), sizeof r);
                static const char* names[] = {"\\SEM32\\NOSUCH", "\\SEM32\\..\\X", "/etc/passwd", "\\SEM32\\"};
                if (Chance(50)) std::snprintf(r.SysSemName, sizeof r.SysSemName, "%s", names[Pick(4)]);
                // Now and then one that opens: every entry is posted after each
                // queue change, so they are kept few.
                if (Chance(1)) std::snprintf(r.SysSemName, sizeof r.SysSemName, "%s", "\\SEM32\\QUEUE1");
                body.resize(sizeof r);
                std::memcpy(body.data(), &r, sizeof r);
                return sizeof r;
            }
            case zq::PIPE_CMD_CHG_QSTATUS:
            case zq::PIPE_CMD_GET_QSTATUS: {
                zq::QUEUE_STATUS_CMD q{};
                RandomBytes(reinterpret_cast<unsigned char*>(&q), sizeof q);
                PickQueueName(q.QueueName);
                // Never 'A': an active queue would start the jobs it holds.
                if (q.NewQStatus == zq::QUEUE_ACTIVE) q.NewQStatus = 'H';
                body.resize(sizeof q);
                std::memcpy(body.data(), &q, sizeof q);
                return sizeof q;
            }
            case zq::PIPE_CMD_GET_JOB_END:
                body.resize(sizeof(zq::JOBTERMQENTRY));
                RandomBytes(body.data(), body.size());
                return sizeof(zq::JOBTERMQENTRY);
            default:
                if (Chance(50)) {
                    body.resize(Pick(64));
                    RandomBytes(body.data(), body.size());
                }
                return 0;
        }
    }

    // Any bytes but control characters, of any length up to the field's.
    void PrintableName(char (&name)[zq::JOB_NAME_SIZE]) {
        const std::uint32_t length = Pick(zq::JOB_NAME_SIZE + 1);
        for (std::uint32_t i = 0; i < zq::JOB_NAME_SIZE; ++i) {
            auto c = static_cast<unsigned char>(rng());
            if (c < 0x20 || c == 0x7F) c = static_cast<unsigned char>('A' + c % 26);
            name[i] = i < length ? static_cast<char>(c) : '\0';
        }
    }

    // Whether the job's name, command file (C) or command processor input (I)
    // holds a control character: the service refuses such a job.
    static bool HoldsControlText(const unsigned char* records, std::uint16_t lines) {
        const auto* job = reinterpret_cast<const zq::S_COMMANDS*>(records);
        if (zq::HoldsControlCharacter(zq::FieldText(job->JobName))) return true;
        for (std::size_t i = 1; i + 1 < lines; ++i) {
            const unsigned char* r = records + i * REC;
            if ((r[0] == zq::CMD_COMMENT || r[0] == zq::CMD_INPUT) && zq::HoldsControlCharacter(zq::ReadCommandText(r)))
                return true;
        }
        return false;
    }

    void PlaceBody(std::uint32_t off, const std::vector<unsigned char>& body) {
        if (off < regionStart || off >= BLOCK) return;
        Put(off, body.data(), std::min<std::size_t>(body.size(), BLOCK - off));
    }

    static bool HasBody(std::uint16_t cmd) {
        return (cmd >= zq::PIPE_CMD_SUBMIT && cmd <= zq::PIPE_CMD_GET_JOB_END && cmd != zq::PIPE_CMD_RESERVED);
    }
    static bool ChangesQueues(std::uint16_t cmd) {
        return cmd == zq::PIPE_CMD_SUBMIT || cmd == zq::PIPE_CMD_CHANGE_STATUS || cmd == zq::PIPE_CMD_CHG_QSTATUS;
    }

    // The answer a fully read message must get; updates the model from it.
    void CheckAnswer(const zq::PIPE_MSG& sent, const zq::PIPE_MSG& got) {
        const std::uint16_t cmd = sent.PipeCmd;
        ASSERT_EQ(got.PipeCmd, cmd);
        if (cmd == zq::PIPE_CMD_OPEN) {
            EXPECT_EQ(Val(got.PipeMemPtr), client.Token());
            EXPECT_EQ(Val(got.PipeMemOff), client.ServicePid());
            EXPECT_EQ(Val(got.PipeError), 0);
            return;
        }
        ASSERT_EQ(Val(got.PipeMemPtr), Val(sent.PipeMemPtr));
        ASSERT_EQ(Val(got.PipeMemOff), Val(sent.PipeMemOff));
        if (!HasBody(cmd)) {
            ASSERT_EQ(Val(got.PipeError), 0) << "code " << cmd;
            return;
        }
        if (sent.PipeMemPtr != client.Token()) {
            ASSERT_EQ(Val(got.PipeError), zq::ZQE_NOT_CONNECTED) << "code " << cmd;
            return;
        }
        const std::uint32_t off = sent.PipeMemOff;
        bool fits = false;
        const std::uint32_t size = BodySize(cmd, expected.data(), off, &fits);
        if (!fits) {
            ASSERT_EQ(Val(got.PipeError), zq::ERR_INVALID_PARAMETER) << "code " << cmd << " at " << off;
            return;
        }
        unsigned char* body = Block() + off;
        const std::int32_t code = got.PipeError;
        switch (cmd) {
            case zq::PIPE_CMD_SUBMIT: {
                zq::S_COMMANDS job;
                std::memcpy(&job, body, sizeof job);
                const std::uint16_t lines = job.NumberOfLines;
                const bool wellFormed = lines >= zq::MIN_JOB_LINES && lines <= zq::MAX_JOB_LINES &&
                                        job.CommandType == zq::CMD_JOB &&
                                        body[(std::size_t{lines} - 1) * REC] == static_cast<unsigned char>(zq::CMD_END) &&
                                        !HoldsControlText(body, lines);
                ASSERT_EQ(code, wellFormed ? 0 : zq::ERR_INVALID_PARAMETER) << "lines " << lines;
                if (code == 0) {
                    ASSERT_NE(job.JobID, 0);
                    model.jobs[zq::QueueNumberOf(job.QueueName)].insert(job.JobID);
                    ++accepted;
                }
                break;
            }
            case zq::PIPE_CMD_GET_SCMD:
            case zq::PIPE_CMD_GET_JOB: {
                std::uint16_t id;
                std::memcpy(&id, body, 2);
                ASSERT_EQ(code, model.Holds(id) ? 0 : zq::ERR_QUE_ELEMENT_NOT_EXIST) << "job " << id;
                const std::uint32_t at = cmd == zq::PIPE_CMD_GET_SCMD ? 2 : 4;
                if (code == 0 && size >= at + REC) {
                    zq::S_COMMANDS job;
                    std::memcpy(&job, body + at, sizeof job);
                    EXPECT_EQ(job.JobID, id);
                    EXPECT_EQ(job.CommandType, zq::CMD_JOB);
                }
                break;
            }
            case zq::PIPE_CMD_GET_LIST: {
                zq::GET_LIST_CMD h;
                std::memcpy(&h, body, sizeof h);
                ASSERT_EQ(h.NumberOfJobs, model.Size());
                ASSERT_EQ(code, model.ListCode(h.UserExpJobs)) << "room for " << h.UserExpJobs;
                break;
            }
            case zq::PIPE_CMD_CHANGE_STATUS: {
                zq::CHANGE_STATUS_CMD c;
                std::memcpy(&c, body, sizeof c);
                if (c.JobID == 0) {
                    ASSERT_EQ(code, model.Size() ? 0 : zq::ZQE_QUEUE_EMPTY);
                    if (c.NewJobStatus == zq::JOB_CANCELLED) model.Clear();
                } else {
                    ASSERT_EQ(code, model.Holds(c.JobID) ? 0 : zq::ERR_QUE_ELEMENT_NOT_EXIST) << "job " << c.JobID;
                    if (c.NewJobStatus == zq::JOB_CANCELLED) model.Cancel(c.JobID);
                }
                break;
            }
            case zq::PIPE_CMD_CHG_QSTATUS: {
                zq::QUEUE_STATUS_CMD q;
                std::memcpy(&q, body, sizeof q);
                ASSERT_EQ(code, 0);
                model.status[zq::QueueNumberOf(q.QueueName)] = q.NewQStatus;
                break;
            }
            case zq::PIPE_CMD_GET_QSTATUS: {
                zq::QUEUE_STATUS_CMD q;
                std::memcpy(&q, body, sizeof q);
                ASSERT_EQ(code, 0);
                ASSERT_EQ(q.CurQStatus, model.status[zq::QueueNumberOf(q.QueueName)]);
                break;
            }
            case zq::PIPE_CMD_GET_JOB_END: ASSERT_EQ(code, zq::ERR_QUE_EMPTY); break;
            default: break;  // 9: whatever opening the name gives
        }
    }

    // A well-formed client between the bad ones: the queue letter it asks for
    // is the one the model holds.
    void WellFormedQuery(std::vector<Window>& allowed) {
        const int n = 1 + static_cast<int>(Pick(3));
        const std::uint32_t off = regionStart + Pick(SLOT - sizeof(zq::QUEUE_STATUS_CMD));
        zq::QUEUE_STATUS_CMD q{};
        zq::CopyQueueName(n, q.QueueName);
        Put(off, &q, sizeof q);
        zq::PIPE_MSG m = Call(zq::PIPE_CMD_GET_QSTATUS, client.Token(), off);
        ASSERT_EQ(Val(m.PipeError), 0) << "a well-formed client was not served";
        ASSERT_EQ(static_cast<char>(Block()[off + offsetof(zq::QUEUE_STATUS_CMD, CurQStatus)]), model.status[n]);
        allowed.push_back(WritablePart(zq::PIPE_CMD_GET_QSTATUS, expected.data(), off));
    }

    // Cancels every job (a well-formed request 8 in the slot).
    void CancelAll() {
        auto* c = reinterpret_cast<zq::CHANGE_STATUS_CMD*>(Block() + regionStart);
        std::memset(c, 0, sizeof *c);
        c->NewJobStatus = zq::JOB_CANCELLED;
        ASSERT_EQ(Val(Call(zq::PIPE_CMD_CHANGE_STATUS, client.Token(), regionStart).PipeError),
                  model.Size() ? 0 : zq::ZQE_QUEUE_EMPTY);
        model.Clear();
        RestoreRegion();
    }

    // The job list, asked with room to spare, holds exactly the accepted jobs.
    void Checkpoint() {
        RestoreRegion();
        const std::uint16_t room = static_cast<std::uint16_t>(model.Size() + 8);
        const std::uint32_t off = regionStart;
        ASSERT_LE(off + 4 + std::uint32_t{room} * sizeof(zq::D_LIST), BLOCK) << "too many jobs for one list";
        std::memset(Block() + off, 0, 4 + std::size_t{room} * sizeof(zq::D_LIST));
        std::memcpy(Block() + off, &room, 2);
        zq::PIPE_MSG m = Call(zq::PIPE_CMD_GET_LIST, client.Token(), off);
        ASSERT_EQ(Val(m.PipeError), model.Size() ? 0 : zq::ZQE_QUEUE_EMPTY);
        Model listed;
        for (int i = 0; i < room; ++i) {
            zq::D_LIST line;
            std::memcpy(&line, Block() + off + 4 + i * sizeof line, sizeof line);
            if (line.JobID != 0) listed.jobs[zq::QueueNumberOf(line.QueueName)].insert(line.JobID);
        }
        for (int n = 1; n <= 3; ++n) ASSERT_EQ(listed.jobs[n], model.jobs[n]) << "queue " << n;
        RestoreRegion();
        ++checkpoints;
    }

    // One hostile message on a connection of its own.
    void OneMessage() {
        static const std::uint16_t codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 98, 99, 100, 0xFFFF};
        std::uint16_t cmd = Chance(95) ? codes[Pick(std::size(codes))] : static_cast<std::uint16_t>(rng());
        zq::PIPE_MSG sent{cmd, 0, client.Token(), 0};
        if (Chance(5)) sent.PipeMemPtr = static_cast<std::uint32_t>(rng());
        if (Chance(3)) sent.PipeError = static_cast<std::int32_t>(rng());

        std::vector<unsigned char> body;
        std::uint32_t size = 0;
        if (cmd == zq::PIPE_CMD_CLOSE) {
            sent.PipeMemOff = static_cast<std::uint32_t>(rng());
        } else {
            // Size first: the offset may leave room for the body or not.
            size = BuildBody(cmd, body);
            sent.PipeMemOff = PickOffset(std::max<std::uint32_t>(size, 1));
            PlaceBody(sent.PipeMemOff, body);
        }

        // Length 0 to 20: short ones run nothing, long ones are cut to 14.
        std::size_t len = sizeof sent;
        if (Chance(12)) len = Pick(21);
        enum class Leave { AfterAnswer, AtOnce, WithoutSending } leave = Leave::AfterAnswer;
        if (Chance(4)) leave = Leave::AtOnce;
        if (Chance(2) || len == 0) leave = Chance(50) ? Leave::WithoutSending : Leave::AtOnce;
        // Stopping the service is only ever sent short; a client that does
        // not wait for its answer must not change the queues unseen.
        if (cmd == zq::PIPE_CMD_TERMINATE && len >= sizeof sent) len = sizeof sent - 1;
        if (leave != Leave::AfterAnswer && ChangesQueues(cmd) && len >= sizeof sent) sent.PipeMemPtr = client.Token() + 1;

        unsigned char wire[20];
        std::memcpy(wire, &sent, sizeof sent);
        RandomBytes(wire + sizeof sent, sizeof wire - sizeof sent);

        std::vector<Window> allowed;
        if (len >= sizeof sent && sent.PipeMemPtr == client.Token())
            allowed.push_back(WritablePart(cmd, expected.data(), sent.PipeMemOff));

        {
            RawConnection conn(world);
            ASSERT_TRUE(conn.Connected());
            if (leave == Leave::WithoutSending) {
                ++vanished;
            } else {
                conn.Send(wire, len);
                if (leave == Leave::AtOnce) {
                    ++vanished;
                } else {
                    unsigned char answer[64];
                    const int got = conn.Receive(answer, sizeof answer);
                    ASSERT_EQ(got, 14) << "message of " << len << " bytes, code " << cmd;
                    zq::PIPE_MSG reply;
                    std::memcpy(&reply, answer, sizeof reply);
                    if (len < sizeof sent) {
                        // Nothing ran: the bytes as sent, the rest zero, code 0.
                        unsigned char expect[14] = {};
                        std::memcpy(expect, wire, len);
                        std::memset(expect + 2, 0, 4);
                        ASSERT_EQ(std::memcmp(expect, answer, 14), 0) << "short message of " << len;
                    } else {
                        CheckAnswer(sent, reply);
                        if (HasFailure()) return;
                    }
                }
            }
        }
        // A client that left without its answer: a well-formed client after it
        // is served only once the service is done with it.
        if (leave != Leave::AfterAnswer || Chance(2)) WellFormedQuery(allowed);
        if (HasFailure()) return;
        ASSERT_TRUE(RegionIntact(allowed)) << "code " << cmd << " at " << sent.PipeMemOff << " size " << size;
        RestoreRegion();
        ++counts[cmd];
    }

    bool inMemory = PreferMemoryTemp();
    TempWorld world;
    ServiceProcess svc;
    RawClient client;
    Model model;
    std::uint32_t regionStart = 0;
    std::vector<unsigned char> canary, expected;
    std::mt19937_64 rng;
    unsigned long long seed = 0;
    std::map<std::uint16_t, int> counts;
    int accepted = 0, vanished = 0, checkpoints = 0;
};

TEST_F(HostileClients, ServiceSurvivesAndKeepsItsQueuesConsistent) {
    const auto start = std::chrono::steady_clock::now();
    const int messages = Messages();
    for (int i = 0; i < messages; ++i) {
        OneMessage();
        if (HasFailure()) {
            ADD_FAILURE() << "at message " << i << " of seed " << seed;
            return;
        }
        // Keeps the queues small: every queue change rewrites a whole file.
        if (model.Size() > 60) CancelAll();
        if (i % 2500 == 0) {
            Checkpoint();
            ASSERT_FALSE(HasFailure()) << "at message " << i;
            ASSERT_TRUE(svc.Running());
        }
    }
    Checkpoint();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << messages << " messages in " << seconds << " s; " << accepted << " jobs accepted, " << vanished
              << " clients left early, " << checkpoints << " list checkpoints\n";
    for (std::uint16_t code : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) EXPECT_GT(counts[code], 100) << code;
    ASSERT_TRUE(svc.Running());

    // After all that the service still stops cleanly on request.
    CancelAll();
    EXPECT_EQ(Val(Call(zq::PIPE_CMD_TERMINATE).PipeError), 0);
    EXPECT_EQ(svc.WaitExit(), 0);
}

}  // namespace

namespace {

using namespace zqtest;

// Request 5 with room for fewer records than the job has: exactly the records
// there is room for are written, and with room for none, nothing at all.
TEST(HostileBodies, JobCopyKeepsToTheRoomGiven) {
    TempWorld world;
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    RawClient c;
    ASSERT_TRUE(c.Open());
    const int id = c.Submit(MakeJob("FOUR", 1, {{'C', "X:\\A.CMD"}, {'P', "NONE"}}, 'H'));
    ASSERT_GT(id, 0);
    for (std::uint16_t room : {0, 1, 3, 4, 9}) {
        constexpr std::size_t SIZE = 4 + 10 * zq::RECORD_SIZE;
        unsigned char* body = c.Alloc(SIZE);
        std::memset(body, 0xAB, SIZE);
        const zq::GET_JOB_CMD head{static_cast<std::uint16_t>(id), room};
        std::memcpy(body, &head, sizeof head);
        ASSERT_EQ(Val(c.Request(zq::PIPE_CMD_GET_JOB, body).PipeError), 0);
        const std::size_t written = 4 + std::min<std::size_t>(room, 4) * zq::RECORD_SIZE;
        for (std::size_t i = written; i < SIZE; ++i) ASSERT_EQ(body[i], 0xAB) << "room " << room << " byte " << i;
        if (room > 0) {
            EXPECT_EQ(body[4], zq::CMD_JOB);
        }
        c.Free(body);
    }
}

// Clients that hold their connection: one that sends nothing, one that does
// not close after its answer, one that trickles bytes instead of closing. A
// well-formed client behind them is served once each has had the service's
// per-client limit (2 s, so about 6 s in all), not after the pipe's default
// limit of half a minute for any one of them, or never.
TEST(StuckClients, HoldTheServiceOnlyBriefly) {
    TempWorld world;
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    const zq::PIPE_MSG request{zq::PIPE_CMD_RESERVED, 0, 1, 2};

    RawConnection silent(world);
    RawConnection lingering(world);
    RawConnection trickling(world);
    ASSERT_TRUE(silent.Connected() && lingering.Connected() && trickling.Connected());
    lingering.Send(&request, sizeof request);
    trickling.Send(&request, sizeof request);
    std::atomic<bool> stop{false};
    std::atomic<bool> trickled{false};
    std::thread trickle([&] {
        unsigned char answer[64];
        if (trickling.Receive(answer, sizeof answer) != 14) return;
        trickled = true;
        while (!stop) {
            trickling.Send("x", 1);
            std::this_thread::sleep_for(50ms);
        }
    });

    const auto start = std::chrono::steady_clock::now();
    const zq::PIPE_MSG m = Call(zq::PIPE_CMD_RESERVED, 3, 4, 60000);
    const auto waited = std::chrono::steady_clock::now() - start;
    stop = true;
    trickle.join();
    EXPECT_EQ(m.PipeCmd, zq::PIPE_CMD_RESERVED);
    EXPECT_EQ(Val(m.PipeError), 0);
    EXPECT_TRUE(trickled) << "the trickling client was never answered";
    // Room for a loaded machine, yet short of one default limit.
    EXPECT_LT(waited, 25s);
    unsigned char answer[64];
    EXPECT_EQ(lingering.Receive(answer, sizeof answer, 0), 14);  // it was answered
    EXPECT_TRUE(svc.Running());
}

}  // namespace
