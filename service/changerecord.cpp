#include "changerecord.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>

#include "globals.h"
#include "joblog.h"

namespace zqs {

namespace {

constexpr const char* CHANGE_RECORD_FILE = "ZQQUEUES.CHG";
constexpr char MAGIC[8] = {'Z', 'Q', 'C', 'H', 'G', '1', '\r', '\n'};

// What a queue file held when the record was written: the record's content
// goes only into a file that still holds that.
enum class Before : std::uint32_t { Absent = 0, Hashed = 1, Unknown = 2 };

// The record's queues whose files do not yet hold its change. Set with every
// queue lock held and cleared under the one queue's lock.
std::atomic<unsigned> Pending{0};

std::string RecordPath() { return ProductDir + "\\" + CHANGE_RECORD_FILE; }

APIRET DropChangeRecord() {
    APIRET rc = DosDelete(RecordPath().c_str());
    if (rc == ERROR_FILE_NOT_FOUND) rc = NO_ERROR;
    if (rc == NO_ERROR) Pending = 0;
    return rc;
}

std::uint64_t Fnv(const unsigned char* data, std::size_t n, std::uint64_t h = 14695981039346656037ull) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// A whole file through the layer's checks for the product's own files.
enum class Read { Ok, Absent, Failed };
Read ReadWhole(const std::string& os2Path, std::vector<unsigned char>& out) {
    out.clear();
    std::FILE* f = os2::OpenStream(os2Path, "rb", os2::Access::OwnerOnly);
    if (!f) return errno == ENOENT ? Read::Absent : Read::Failed;
    bool ok = true;
    try {
        unsigned char buf[8192];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        ok = !std::ferror(f);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    std::fclose(f);
    return ok ? Read::Ok : Read::Failed;
}

template <class T>
void Put(std::vector<unsigned char>& out, T value) {
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

// Reads the record's fields in turn; false once past its end.
class Reader {
public:
    explicit Reader(const std::vector<unsigned char>& data) : data_(data) {}
    template <class T>
    bool Get(T& value) {
        if (data_.size() - at_ < sizeof value) return false;
        std::memcpy(&value, data_.data() + at_, sizeof value);
        at_ += sizeof value;
        return true;
    }
    bool Take(std::size_t n, std::vector<unsigned char>& out) {
        if (data_.size() - at_ < n) return false;
        out.assign(data_.begin() + static_cast<std::ptrdiff_t>(at_), data_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return true;
    }
    std::size_t At() const { return at_; }

private:
    const std::vector<unsigned char>& data_;
    std::size_t at_ = 0;
};

struct Entry {
    RecordedFile file;
    Before before = Before::Unknown;
    std::uint64_t beforeHash = 0;
};

// The record's entries; false when it is not one whole record.
bool Parse(const std::vector<unsigned char>& data, std::vector<Entry>& entries) {
    if (data.size() < sizeof MAGIC + 2 * sizeof(std::uint64_t) || std::memcmp(data.data(), MAGIC, sizeof MAGIC) != 0)
        return false;
    const std::size_t body = data.size() - sizeof(std::uint64_t);
    std::uint64_t sum = 0;
    std::memcpy(&sum, data.data() + body, sizeof sum);
    if (Fnv(data.data(), body) != sum) return false;
    Reader in(data);
    std::vector<unsigned char> skip;
    std::uint32_t count = 0;
    if (!in.Take(sizeof MAGIC, skip) || !in.Get(count) || count > NUM_QUEUES) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        Entry e;
        std::uint32_t queue = 0, before = 0;
        std::uint64_t size = 0;
        if (!in.Get(queue) || !in.Get(before) || !in.Get(e.beforeHash) || !in.Get(size)) return false;
        if (queue < 1 || queue > NUM_QUEUES || before > 2 || size > body - in.At() || !in.Take(size, e.file.content))
            return false;
        e.file.queue = static_cast<int>(queue);
        e.before = static_cast<Before>(before);
        entries.push_back(std::move(e));
    }
    return in.At() == body;
}

// The entries of the record in place now, of the queues in `queues`.
bool ReadEntries(unsigned queues, std::vector<Entry>& out) {
    std::vector<unsigned char> data;
    std::vector<Entry> all;
    if (ReadWhole(RecordPath(), data) != Read::Ok || !Parse(data, all)) return false;
    for (Entry& e : all)
        if (queues & (1u << e.file.queue)) out.push_back(std::move(e));
    return true;
}

// Puts a record of `entries` in place, synced.
APIRET PutEntries(const std::vector<Entry>& entries) {
    // Built from its magic, not inserted into an empty vector: the
    // compiler's overflow check misreads that insert at -O2.
    std::vector<unsigned char> record(MAGIC, MAGIC + sizeof MAGIC);
    Put(record, static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        Put(record, static_cast<std::uint32_t>(e.file.queue));
        Put(record, e.before);
        Put(record, e.beforeHash);
        Put(record, static_cast<std::uint64_t>(e.file.content.size()));
        record.insert(record.end(), e.file.content.begin(), e.file.content.end());
    }
    Put(record, Fnv(record.data(), record.size()));
    const APIRET rc = os2::ReplaceFile(RecordPath(), record.data(), record.size(), os2::Access::OwnerOnly);
    if (rc != NO_ERROR) TraceErrorDetails("WriteQueueToDisk", nullptr, static_cast<std::int32_t>(rc));
    return rc;
}

}  // namespace

APIRET WriteChangeRecord(const std::vector<ChangedFile>& files) {
    try {
        std::vector<Entry> entries;
        std::vector<unsigned char> old;
        unsigned mask = 0;
        for (const ChangedFile& f : files) {
            Entry e;
            e.file.queue = f.queue;
            e.file.content = *f.content;
            const Read r = ReadWhole(f.path, old);
            e.before = r == Read::Ok ? Before::Hashed : r == Read::Absent ? Before::Absent : Before::Unknown;
            e.beforeHash = r == Read::Ok ? Fnv(old.data(), old.size()) : 0;
            entries.push_back(std::move(e));
            mask |= 1u << f.queue;
        }
        // A file an earlier record still owes its change to keeps its entry.
        if (const unsigned owed = Pending & ~mask; owed && !ReadEntries(owed, entries)) return ERROR_INVALID_DATA;
        return PutEntries(entries);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

void ChangeRecordPending(unsigned queueMask) { Pending |= queueMask; }

void ChangeRecordQueueWritten(int queue) {
    const unsigned bit = 1u << queue;
    // The last of its files written: the record has done its work.
    if (Pending.fetch_and(~bit) == bit) DropChangeRecord();
}

APIRET WithdrawChangeRecord(unsigned queueMask) {
    const unsigned owed = Pending & ~queueMask;
    if (!owed) return DropChangeRecord();
    // What it owes for an earlier change stays.
    try {
        std::vector<Entry> entries;
        if (!ReadEntries(owed, entries)) return ERROR_INVALID_DATA;
        const APIRET rc = PutEntries(entries);
        if (rc == NO_ERROR) Pending &= ~queueMask;
        return rc;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

std::vector<RecordedFile> CompleteChangeRecord() {
    std::vector<RecordedFile> unwritten;
    const std::string path = RecordPath();
    os2::RemoveLeftReplacements(path);
    std::vector<unsigned char> data;
    const Read r = ReadWhole(path, data);
    if (r == Read::Absent) return unwritten;
    std::vector<Entry> entries;
    if (r != Read::Ok || !Parse(data, entries)) {
        // Put in place whole, so only damage or another hand makes one like
        // this: no file was replaced from it, and none will be.
        std::fprintf(stderr, "ZQSched: %s is no change record; it is ignored\n", path.c_str());
        TraceErrorDetails("ReadQueueFromDisk", nullptr, ERROR_INVALID_DATA);
        if (r == Read::Ok) DosDelete(path.c_str());
        return unwritten;
    }
    unsigned pending = 0;
    std::vector<unsigned char> now;
    for (Entry& e : entries) {
        const std::string& file = Queues[e.file.queue].QFilename();
        const Read cur = ReadWhole(file, now);
        if (cur == Read::Ok && now == e.file.content) continue;  // put in place before the end
        const bool untouched = e.before == Before::Unknown ||
                               (e.before == Before::Absent && cur == Read::Absent) ||
                               (e.before == Before::Hashed && cur == Read::Ok && Fnv(now.data(), now.size()) == e.beforeHash);
        if (!untouched) continue;  // written since: it holds the change and more
        const APIRET rc =
            os2::ReplaceFile(file, e.file.content.data(), e.file.content.size(), os2::Access::OwnerOnly);
        if (rc == NO_ERROR) {
            AppendJobLogQueueLine(e.file.queue, std::string("Queue file completed from ") + CHANGE_RECORD_FILE + ".");
            continue;
        }
        AppendJobLogQueueLine(e.file.queue, std::string("Queue file not completed from ") + CHANGE_RECORD_FILE +
                                                ", DOS Error Code: " + std::to_string(rc) + " - read from it.");
        pending |= 1u << e.file.queue;
        unwritten.push_back(std::move(e.file));
    }
    if (pending == 0)
        DropChangeRecord();
    else
        ChangeRecordPending(pending);
    return unwritten;
}

void TestChangeStep(int step) {
    const char* hook = std::getenv("ZQSCHED_TEST_CHANGE_STEP");
    if (!hook) return;
    static std::atomic<int> changes{0};
    if (step == 0) ++changes;  // every recorded change passes step 0 first
    std::istringstream in(hook);
    std::string item;
    for (int i = 0; i < changes; ++i)
        if (!(in >> item)) return;
    char action[8] = {};
    int at = -1;
    if (std::sscanf(item.c_str(), "%d:%7s", &at, action) != 2 || at != step) return;
    raise(std::strcmp(action, "STOP") == 0 ? SIGSTOP : SIGKILL);
}

}  // namespace zqs
