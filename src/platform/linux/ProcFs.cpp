/*
 * Reads the kernel's text files under procfs and sysfs (memory, processor times, processes, disks,
 * mounts, networks, power, temperatures and frequencies) and parses each into a typed record, with
 * every path resolved under a configurable root folder. Each read goes through ReadFile, which
 * inside an open Snapshot serves a repeat of the same path and limit from a per-thread cache, and
 * otherwise through ReadFileUncached. That opens descriptors through a per-thread cache of kept
 * files and fills a per-thread buffer by positioned reads from offset zero. All caches are
 * thread_local, so no lock is taken except around the process-wide default root. Parsers skip
 * lines they cannot read rather than fail the whole file, and guard every multiplication of a
 * kernel figure against overflow.
 */
#include "platform/linux/ProcFs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <linux/magic.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>
#include <utility>

#include "support/Text.h"

namespace vantorel {

namespace {

// The kernel's limit of a process name (TASK_COMM_LEN less its terminating zero).
constexpr size_t kCommLength = 15;

// Guards g_defaultRoot, which any thread may read or set.
std::mutex g_rootMutex;
std::string g_defaultRoot = "/";

// The kernel's files read every refresh stay open: a read from the start has the kernel write
// them afresh, and their path is not looked up again. Only files of procfs and sysfs (a plain
// file may be replaced under its name) and none of a process's own folder (processes go and
// their ids come back).
class KeptFiles {
public:
    // Runs at thread exit, since the only instance is thread_local; it closes every descriptor
    // still kept.
    ~KeptFiles() {
        for (const Entry& e : entries_) close(e.Fd);
    }
    // An open descriptor of `path`, `kept` or not; -1 when it cannot be opened.
    int Open(const std::string& path, bool& kept) {
        // `kept` tells the caller whether to hand the descriptor back to Done or close it itself;
        // a cache hit also refreshes the entry's use stamp.
        kept = true;
        for (Entry& e : entries_)
            if (e.Path == path) {
                e.Used = ++clock_;
                return e.Fd;
            }
        kept = false;
        // A file that cannot be kept is still returned open, with `kept` false, so that the caller
        // closes it after one read.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !Keepable(path, fd)) return fd;
        // At the limit of 16 entries the least recently used one is closed and dropped, so a new
        // file always gets a slot.
        if (entries_.size() >= kMax) {
            const auto byUse = [](const Entry& a, const Entry& b) { return a.Used < b.Used; };
            const auto oldest = std::min_element(entries_.begin(), entries_.end(), byUse);
            close(oldest->Fd);
            entries_.erase(oldest);
        }
        entries_.push_back({path, fd, ++clock_});
        kept = true;
        return fd;
    }
    // Done with `fd` from Open; a kept one that failed is closed and forgotten.
    void Done(int fd, bool kept, bool failed) {
        // A descriptor that was never kept belongs to this call alone and is always closed here.
        if (!kept) {
            close(fd);
            return;
        }
        // A kept descriptor that read fine stays open for the next refresh; only a failed read
        // drops it, so that the next Open tries the path afresh.
        if (!failed) return;
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->Fd == fd) {
                close(fd);
                entries_.erase(it);
                return;
            }
    }

private:
    static constexpr size_t kMax = 16;
    // One kept descriptor: the full path it was opened by, and the clock value of its last use for
    // eviction.
    struct Entry {
        std::string Path;
        int Fd = -1;
        uint64_t Used = 0;
    };
    // Two tests decide: no path component may be "self", "thread-self" or all digits, and the open
    // file must sit on procfs or sysfs as fstatfs reports it. A component check spans the whole
    // path, root included; for example "/proc/1234/stat" and "/proc/self/status" are both refused.
    static bool Keepable(const std::string& path, int fd) {
        // No folder of one process: "self", "thread-self" or a number.
        size_t at = 0;
        while (at < path.size()) {
            size_t end = path.find('/', at);
            if (end == std::string::npos) end = path.size();
            const std::string_view part(path.data() + at, end - at);
            if (part == "self" || part == "thread-self" ||
                (!part.empty() && std::all_of(part.begin(), part.end(),
                                              [](char c) { return c >= '0' && c <= '9'; })))
                return false;
            at = end + 1;
        }
        // The filesystem type is checked on the open descriptor, so a symlink that leads out of
        // procfs or sysfs is judged by where it ends.
        struct statfs fs {};
        return fstatfs(fd, &fs) == 0 && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC);
    }
    std::vector<Entry> entries_;
    uint64_t clock_ = 0;
};

// One cache per thread: descriptors are shared by no two threads and need no lock.
thread_local KeptFiles t_kept;

// Accepts only a whole, non-empty run of digits that fits: "12 " or "" gives nothing, and so does
// a value past the range of the type. Callers trim text first because from_chars takes no leading
// blanks.
std::optional<uint64_t> ToU64(std::string_view s) {
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::optional<int64_t> ToI64(std::string_view s) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// The blanks the kernel's tables use between columns, newlines included so that a trailing newline
// never joins a field.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Splits a line at runs of blanks into at most `max` fields; returns the count.
size_t Fields(std::string_view line, std::string_view* out, size_t max) {
    // Fields past `max` are not read; the last field holds one token, not the rest of the line.
    // For example "a  b c" with max 2 gives "a" and "b" and returns 2.
    size_t n = 0, i = 0;
    while (n < max) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i >= line.size()) break;
        size_t b = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        out[n++] = line.substr(b, i - b);
    }
    return n;
}

// Calls f(line) for every line of text.
template <class F> void ForEachLine(std::string_view text, F&& f) {
    // A text ending in a newline yields no empty last line, while an empty line inside the text
    // yields an empty view.
    size_t i = 0;
    while (i < text.size()) {
        size_t e = text.find('\n', i);
        if (e == std::string_view::npos) e = text.size();
        f(text.substr(i, e - i));
        i = e + 1;
    }
}

// /proc/mounts and /proc/swaps write blanks in names as "\040".
std::string Unescape(std::string_view s) {
    auto oct = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // The test `i + 3 < s.size()` makes sure all three octal digits exist; a shorter or
        // non-octal backslash is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
            // For "\040": 0*64 + 4*8 + 0 = 32, the code of a space.
            out += char(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// False on empty, so an empty directory name never counts as a process id.
bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A name read from a kernel file that is used as a path component.
bool SafeName(std::string_view s) {
    // Rules out names that would climb or split a path once joined under a folder: empty, ".",
    // "..", any '/' and any NUL.
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
           s.find('\0') == std::string_view::npos;
}

// Starts from 2^47 bytes on 64-bit and 3 GiB otherwise, then takes RLIMIT_AS instead when a finite
// limit is smaller.
uint64_t AddressSpaceSize() {
    // The user half of the address space, as a memory status call reports it.
    uint64_t size = sizeof(void*) == 8 ? (uint64_t(1) << 47) : (uint64_t(3) << 30);
    rlimit lim{};
    if (getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < size)
        size = lim.rlim_cur;
    return size;
}

// What this thread's open snapshot has read. Entries are kept between snapshots (marked
// stale) so that a refresh reuses their strings instead of allocating new ones.
struct SnapshotFile {
    // The full path, root included; together with Limit it keys the entry.
    std::string Path;
    // Part of the key, since the same file read under a smaller limit may be refused where a
    // larger one succeeds.
    size_t Limit = 0;
    bool Fresh = false, Ok = false;
    std::string Text;
};
// A statvfs result cached for one snapshot, keyed by the full path alone.
struct SnapshotSpace {
    std::string Path;
    bool Fresh = false, Ok = false;
    ProcFs::DiskSpace Space;
};
// A small sysfs file under a network interface, cached across snapshots and reread by age instead
// of per snapshot.
struct LinkFile {
    std::string Path;
    // Steady-clock milliseconds of the last read, compared with kLinkRecheckMs.
    int64_t ReadAt = 0;
    bool Ok = false;
    std::string Text;
};
// Depth counts the open Snapshot objects of this thread; caching is on only while it is above
// zero.
struct SnapshotState {
    int Depth = 0;
    std::vector<SnapshotFile> Files;
    std::vector<SnapshotSpace> Spaces;
    std::vector<LinkFile> Links;
    // The parsed meminfo is valid for MemInfoRoot only, so a ProcFs of another root in the same
    // snapshot parses its own.
    bool MemInfoFresh = false;
    std::string MemInfoRoot;
    std::optional<ProcFs::MemInfo> MemInfo;
};
thread_local SnapshotState t_snapshot;

// Steady clock, so the age of a cached link file never jumps with changes to wall time.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Snapshots nest: only the outermost one's end invalidates what was read.
ProcFs::Snapshot::Snapshot() {
    ++t_snapshot.Depth;
}

ProcFs::Snapshot::~Snapshot() {
    // Entries are marked stale, not erased, so their strings keep their capacity for the next
    // snapshot; Links are left alone as they expire by age.
    if (--t_snapshot.Depth > 0) return;
    for (auto& f : t_snapshot.Files) f.Fresh = false;
    for (auto& s : t_snapshot.Spaces) s.Fresh = false;
    t_snapshot.MemInfoFresh = false;
    // A config that read many files once (a load) leaves no large cache behind.
    if (t_snapshot.Files.size() > 64) t_snapshot.Files.clear();
    // Past 64 entries both lists are dropped, so one wide read leaves nothing large behind.
    if (t_snapshot.Spaces.size() > 64) t_snapshot.Spaces.clear();
}

ProcFs::ProcFs(std::string root) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // Trailing slashes go first, so "/host//" becomes "/host" and "/" or "///" becomes "/", which
    // is stored as an empty root: PathOf then leaves paths as given.
    root_ = root == "/" ? std::string() : std::move(root);
}

std::string ProcFs::DefaultRoot() {
    std::lock_guard lock(g_rootMutex);
    return g_defaultRoot;
}

void ProcFs::SetDefaultRoot(std::string root) {
    std::lock_guard lock(g_rootMutex);
    // An empty root is stored as "/" so DefaultRoot never returns an empty string.
    g_defaultRoot = root.empty() ? "/" : std::move(root);
}

std::string ProcFs::PathOf(std::string_view path) const {
    std::string out = root_;
    // A relative or empty path still gets its slash: root "/host" and "proc/x" give
    // "/host/proc/x".
    if (path.empty() || path[0] != '/') out += '/';
    out += path;
    return out;
}

bool ProcFs::ReadFile(std::string_view path, std::string& out, size_t limit) const {
    const std::string full = PathOf(path);
    // Without an open snapshot every call reads the file anew.
    if (t_snapshot.Depth == 0) return ReadFileUncached(full, out, limit);
    // One pass finds a fresh hit to return, or else a slot to reuse: the stale entry of the same
    // key if met first, else the first stale entry seen, whose string capacity is reused.
    SnapshotFile* slot = nullptr;
    for (auto& f : t_snapshot.Files) {
        if (f.Path == full && f.Limit == limit) {
            if (f.Fresh) {
                out = f.Text;
                return f.Ok;
            }
            slot = &f;
            break;
        }
        // The search for an exact match keeps going after a stale slot is found, so a stale entry
        // of this very key further on is still preferred.
        if (!f.Fresh && !slot) slot = &f;
    }
    // Only when every entry is fresh and none matches does the list grow.
    if (!slot) slot = &t_snapshot.Files.emplace_back();
    slot->Ok = ReadFileUncached(full, slot->Text, limit);
    slot->Path = full;
    slot->Limit = limit;
    slot->Fresh = true;
    out = slot->Text;
    return slot->Ok;
}

bool ProcFs::ReadLinkFile(const std::string& path, std::string& out) const {
    const std::string full = PathOf(path);
    // Outside a snapshot nothing is cached; the limit is fixed at 4096 bytes for these small
    // files.
    if (t_snapshot.Depth == 0) return ReadFileUncached(full, out, 4096);
    const int64_t now = NowMs();
    LinkFile* slot = nullptr;
    for (auto& f : t_snapshot.Links)
        if (f.Path == full) {
            slot = &f;
            break;
        }
    // A cached value is used while younger than kLinkRecheckMs; `now >= ReadAt` also sends any
    // entry stamped later than now back to the file.
    if (slot && now - slot->ReadAt < kLinkRecheckMs && now >= slot->ReadAt) {
        out = slot->Text;
        return slot->Ok;
    }
    if (!slot) {
        // Interfaces come and go (containers, VPNs): the cache holds the recent ones only.
        if (t_snapshot.Links.size() >= 64) t_snapshot.Links.clear();
        // A new path is appended after the size check; a known one keeps its slot and is refreshed
        // in place.
        slot = &t_snapshot.Links.emplace_back();
        slot->Path = full;
    }
    // Failures are cached too, so a file that refuses reads (a link without a speed) is not
    // retried before the recheck time.
    slot->Ok = ReadFileUncached(full, slot->Text, 4096);
    slot->ReadAt = now;
    out = slot->Text;
    return slot->Ok;
}

namespace {

// Room for reads, kept between them. A string grown for each read would first zero all the
// room it offers the read: 12 KiB written for a 1 KiB file, every refresh.
struct ReadRoom {
    // 64 KiB; a room that grew past it for one large file is freed by Trim after that read.
    static constexpr size_t kKept = 64u << 10; // larger rooms go back after their read
    std::unique_ptr<char[]> Bytes;
    size_t Size = 0;

    // Doubles the room from 16 KiB and copies the `used` bytes already read: 16, 32, 64 KiB and so
    // on.
    void Grow(size_t used) {
        // The first room is 16 KiB, so most kernel files fit in one read.
        const size_t size = Size ? Size * 2 : 16u << 10;
        std::unique_ptr<char[]> bigger(new char[size]);
        if (used) memcpy(bigger.get(), Bytes.get(), used);
        Bytes = std::move(bigger);
        Size = size;
    }
    // Keeps rooms of up to 64 KiB for the next read and frees larger ones.
    void Trim() {
        if (Size > kKept) Bytes.reset(), Size = 0;
    }
};
// Per thread, like the other caches, so concurrent reads in different threads never share bytes.
thread_local ReadRoom t_room;

// The whole of `fd` from its start, left empty when it cannot be had; `failed` when a read
// said so (rather than the limit).
bool ReadAll(int fd, std::string& out, size_t limit, bool& failed) {
    // `out` is cleared first so that any failure leaves it empty, as promised.
    out.clear();
    failed = false;
    ReadRoom& room = t_room;
    size_t used = 0;
    bool ok = false;
    for (;;) {
        // Grows only when the room is full, so a file that fits is read with no copy.
        if (used == room.Size) room.Grow(used);
        // pread at the count read so far reads from the start whatever the descriptor's offset,
        // which lets a kept descriptor be reread without a seek.
        const ssize_t n = pread(fd, room.Bytes.get() + used, room.Size - used, off_t(used));
        // A read broken by a signal is retried rather than taken as an error.
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file and the only way to succeed; a negative result sets `failed`
        // so the caller can drop a kept descriptor.
        if (n <= 0) {
            failed = n < 0;
            ok = n == 0;
            break;
        }
        used += size_t(n);
        // Stops as soon as more than `limit` bytes are in, with ok still false. With limit 4096
        // and a 5000-byte file, the first read brings 5000 bytes, 5000 > 4096, and the call
        // returns false with `out` empty.
        if (used > limit) break;
    }
    // A file cut short by the limit is refused whole: nothing of it is copied out.
    if (ok) out.assign(room.Bytes.get(), used);
    // Runs on every path out, so one large file never leaves a large room behind.
    room.Trim();
    return ok;
}

} // namespace

// Both the result and `out` reflect the last attempt only; `out` stays empty on failure.
bool ProcFs::ReadFileUncached(const std::string& fullPath, std::string& out, size_t limit) const {
    out.clear();
    bool kept = false;
    // Open gives -1 when the path cannot be opened, before any read.
    int fd = t_kept.Open(fullPath, kept);
    if (fd < 0) return false;
    bool failed = false;
    bool ok = ReadAll(fd, out, limit, failed);
    // Hands the descriptor back before any retry: a failed kept one is closed and dropped here.
    t_kept.Done(fd, kept, failed);
    // A kept file that cannot be read any more (its device went) is opened afresh, once.
    if (failed && kept) {
        // The retry uses a plain descriptor, not the cache; its own failure is final.
        fd = open(fullPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        ok = ReadAll(fd, out, limit, failed);
        close(fd);
    }
    return ok;
}

// The names come back sorted, which ReadDiskStats relies on for a binary search; nothing when the
// folder cannot be opened.
std::optional<std::vector<std::string>> ProcFs::ListDir(std::string_view path) const {
    DIR* dir = opendir(PathOf(path).c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// stat follows links, so a link whose target is gone counts as absent.
bool ProcFs::Exists(std::string_view path) const {
    struct stat st;
    return stat(PathOf(path).c_str(), &st) == 0;
}

std::optional<ProcFs::MemInfo> ProcFs::ReadMemInfo() const {
    // Several memory meters in one refresh share one parse.
    const bool shared = t_snapshot.Depth > 0;
    // Only a fresh result for the same root is returned; a failed parse is cached as nothing, and
    // returned as nothing.
    if (shared && t_snapshot.MemInfoFresh && t_snapshot.MemInfoRoot == root_)
        return t_snapshot.MemInfo;
    std::string text;
    // ReadFile already caches the text inside a snapshot; this skips the parse too.
    if (!ReadFile("/proc/meminfo", text)) return std::nullopt;
    MemInfo m;
    bool haveTotal = false, haveFree = false;
    // Pointers to members let one table map each key to the field it fills; only these nine keys
    // are parsed.
    static constexpr std::pair<std::string_view, uint64_t MemInfo::*> kFields[] = {
        {"MemTotal", &MemInfo::Total},         {"MemFree", &MemInfo::Free},
        {"MemAvailable", &MemInfo::Available}, {"Buffers", &MemInfo::Buffers},
        {"Cached", &MemInfo::Cached},          {"SwapTotal", &MemInfo::SwapTotal},
        {"SwapFree", &MemInfo::SwapFree},      {"CommitLimit", &MemInfo::CommitLimit},
        {"Committed_AS", &MemInfo::Committed}};
    ForEachLine(text, [&](std::string_view line) {
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        std::string_view key = line.substr(0, colon);
        // Most lines are figures no reader asks for.
        const auto* field = std::find_if(std::begin(kFields), std::end(kFields),
                                         [&](const auto& f) { return f.first == key; });
        if (field == std::end(kFields)) return;
        std::string_view f[2];
        // The figure and its unit: "MemTotal:  16318480 kB" gives "16318480" and "kB", which
        // becomes 16318480 * 1024 bytes.
        size_t n = Fields(line.substr(colon + 1), f, 2);
        if (n == 0) return;
        auto v = ToU64(f[0]);
        if (!v) return;
        uint64_t bytes = *v;
        // A figure without "kB" is taken as bytes; one too large to scale is skipped, leaving that
        // field unset.
        if (n == 2 && f[1] == "kB") {
            if (bytes > UINT64_MAX / 1024) return;
            bytes *= 1024;
        }
        m.*(field->second) = bytes;
        haveTotal |= key == "MemTotal";
        haveFree |= key == "MemFree";
        m.HasAvailable |= key == "MemAvailable";
    });
    std::optional<MemInfo> result;
    // MemTotal and MemFree are required; without either the result is nothing.
    if (haveTotal && haveFree) {
        // Where MemAvailable is missing it is estimated as Free + Buffers + Cached, capped at
        // Total: with Free 2 GiB, Buffers 1 GiB and Cached 3 GiB of 4 GiB Total, Available is 4
        // GiB.
        if (!m.HasAvailable) m.Available = std::min(m.Total, m.Free + m.Buffers + m.Cached);
        result = m;
    }
    // Stored even when the result is nothing, so the other meters of the snapshot fail the same
    // way without rereading.
    if (shared) {
        t_snapshot.MemInfo = result;
        t_snapshot.MemInfoRoot = root_;
        t_snapshot.MemInfoFresh = true;
    }
    return result;
}

std::optional<ProcFs::MemoryStatus> ProcFs::ReadMemoryStatus(bool withVirtual) const {
    auto mi = ReadMemInfo();
    if (!mi) return std::nullopt;
    MemoryStatus s;
    // Byte figures from ReadMemInfo are copied without conversion.
    s.TotalPhys = mi->Total;
    s.AvailPhys = std::min(mi->Available, mi->Total);
    // The commit limit of a memory status call is RAM plus the page files.
    s.TotalPageFile = mi->Total + mi->SwapTotal;
    // Committed is capped at the total, so the subtraction never wraps: 20 GiB committed of 16 GiB
    // gives 0 available.
    s.AvailPageFile = s.TotalPageFile - std::min(mi->Committed, s.TotalPageFile);
    if (withVirtual) {
        std::string status;
        // "self" makes this a file of the calling process, which KeptFiles never keeps, so it is
        // opened for each read.
        if (!ReadFile("/proc/self/status", status)) return std::nullopt;
        std::optional<uint64_t> vmSize;
        ForEachLine(status, [&](std::string_view line) {
            // Only the VmSize line counts; its figure is in kB as status writes it, and without it
            // the whole call fails.
            if (line.substr(0, 7) != "VmSize:") return;
            std::string_view f[2];
            if (Fields(line.substr(7), f, 2) >= 1)
                if (auto v = ToU64(f[0]); v && *v <= UINT64_MAX / 1024) vmSize = *v * 1024;
        });
        if (!vmSize) return std::nullopt;
        // The total address space is derived, not read: see AddressSpaceSize.
        s.TotalVirtual = AddressSpaceSize();
        // Capped like the page file, so a VmSize over the limit gives 0 rather than wrapping.
        s.AvailVirtual = s.TotalVirtual - std::min(*vmSize, s.TotalVirtual);
    }
    return s;
}

std::optional<std::vector<ProcFs::SwapArea>> ProcFs::ReadSwaps() const {
    std::string text;
    if (!ReadFile("/proc/swaps", text)) return std::nullopt;
    std::vector<SwapArea> areas;
    // The first line of /proc/swaps is the column header and is skipped.
    bool header = true;
    ForEachLine(text, [&](std::string_view line) {
        if (header) {
            header = false;
            return;
        }
        std::string_view f[4];
        // Columns are name, type, size and used, the last two in KiB; a line with fewer than four
        // is skipped.
        if (Fields(line, f, 4) < 4) return;
        // A figure too large to turn into bytes skips the area rather than wrap.
        auto size = ToU64(f[2]), used = ToU64(f[3]);
        if (!size || !used || *size > UINT64_MAX / 1024 || *used > UINT64_MAX / 1024) return;
        areas.push_back({Unescape(f[0]), *size * 1024, *used * 1024});
    });
    return areas;
}

std::optional<ProcFs::KernelStat> ProcFs::ReadStat() const {
    std::string text;
    if (!ReadFile("/proc/stat", text)) return std::nullopt;
    KernelStat ks;
    bool haveTotal = false;
    ForEachLine(text, [&](std::string_view line) {
        std::string_view f[9];
        // Nine fields at most: the label and the first eight time columns; later columns are not
        // read.
        size_t n = Fields(line, f, 9);
        if (n < 2) return;
        // "cpu" alone is the total of all processors; "cpu3" and the like are one processor each.
        if (f[0].substr(0, 3) == "cpu") {
            CpuTimes c;
            if (f[0].size() == 3) {
                // A second unnumbered line is ignored, so the first total is kept.
                if (haveTotal) return;
            } else {
                auto num = ToU64(f[0].substr(3));
                // Numbers above 2^20 are refused, so the cast to int always fits.
                if (!num || *num > 1u << 20) return;
                c.Number = int(*num);
            }
            // Columns fill these in order; a line with fewer columns leaves the rest at their
            // defaults.
            uint64_t* slots[8] = {&c.User,   &c.Nice, &c.System,  &c.Idle,
                                  &c.IoWait, &c.Irq,  &c.SoftIrq, &c.Steal};
            // One column that is not a number drops the whole line, so no half-filled entry is
            // stored.
            for (size_t i = 1; i < n; ++i) {
                auto v = ToU64(f[i]);
                if (!v) return;
                *slots[i - 1] = *v;
            }
            // The entry with a negative Number goes first and marks the total as seen; numbered
            // ones are appended in file order.
            if (c.Number < 0) {
                ks.Cpus.insert(ks.Cpus.begin(), c);
                haveTotal = true;
            } else {
                ks.Cpus.push_back(c);
            }
        } else if (f[0] == "ctxt") {
            if (auto v = ToU64(f[1])) ks.ContextSwitches = *v;
        } else if (f[0] == "procs_running") {
            if (auto v = ToU64(f[1])) ks.ProcsRunning = *v;
        }
    });
    // The file counts as unreadable without its total line.
    if (!haveTotal) return std::nullopt;
    return ks;
}

std::optional<uint64_t> ProcFs::ReadUptimeMs() const {
    // /proc/uptime is the boot-time clock written out; the clock itself needs no file.
    if (root_.empty()) {
        // Only for the real root: the boot clock is this machine's own, and another root must be
        // read from its file instead.
        timespec t{};
        if (clock_gettime(CLOCK_BOOTTIME, &t) == 0 && t.tv_sec >= 0)
            return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
    }
    std::string text;
    // "12345.67 45678.90": the first field is the uptime in seconds.
    if (!ReadFile("/proc/uptime", text, 4096)) return std::nullopt;
    std::string_view f[1];
    if (Fields(text, f, 1) < 1) return std::nullopt;
    std::string_view v = f[0];
    size_t dot = v.find('.');
    // Seconds are capped so that adding up to 999 milliseconds after the multiply never overflows.
    auto secs = ToU64(v.substr(0, dot));
    if (!secs || *secs > UINT64_MAX / 1000 - 1000) return std::nullopt;
    uint64_t ms = *secs * 1000;
    if (dot != std::string_view::npos) {
        std::string_view frac = v.substr(dot + 1);
        if (!frac.empty() && !AllDigits(frac)) return std::nullopt;
        // Up to three fraction digits are taken at 100, 10 and 1 ms: "12345.67" gives 12345000 +
        // 600 + 70 = 12345670.
        uint64_t scale = 100;
        for (size_t i = 0; i < frac.size() && i < 3; ++i, scale /= 10)
            ms += (frac[i] - '0') * scale;
    }
    return ms;
}

std::optional<uint64_t> ProcFs::ReadThreadCount() const {
    std::string text;
    if (!ReadFile("/proc/loadavg", text, 4096)) return std::nullopt;
    std::string_view f[4];
    if (Fields(text, f, 4) < 4) return std::nullopt;
    // The fourth field is "running/total", as in "2/345"; the count after the slash (345) is
    // returned.
    size_t slash = f[3].find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return ToU64(f[3].substr(slash + 1));
}

// Counts only all-digit entries, which are process folders; nothing when /proc cannot be opened.
std::optional<uint64_t> ProcFs::CountProcesses() const {
    DIR* dir = opendir(PathOf("/proc").c_str());
    if (!dir) return std::nullopt;
    uint64_t n = 0;
    while (dirent* e = readdir(dir))
        if (AllDigits(e->d_name)) ++n;
    closedir(dir);
    return n;
}

// Counters absent from the file keep their defaults, so the result never fails once the file is
// read.
std::optional<ProcFs::VmStat> ProcFs::ReadVmStat() const {
    std::string text;
    if (!ReadFile("/proc/vmstat", text)) return std::nullopt;
    VmStat vs;
    ForEachLine(text, [&](std::string_view line) {
        std::string_view f[2];
        if (Fields(line, f, 2) < 2) return;
        auto v = ToU64(f[1]);
        if (!v) return;
        if (f[0] == "pgmajfault")
            vs.MajorFaults = *v;
        else if (f[0] == "pgfault")
            vs.Faults = *v;
        else if (f[0] == "pswpin")
            vs.SwapIn = *v;
        else if (f[0] == "pswpout")
            vs.SwapOut = *v;
    });
    return vs;
}

std::optional<std::vector<ProcFs::NetInterface>> ProcFs::ReadNetInterfaces() const {
    std::string text;
    if (!ReadFile("/proc/net/dev", text)) return std::nullopt;
    std::vector<NetInterface> list;
    ForEachLine(text, [&](std::string_view line) {
        size_t colon = line.find(':');
        // Each data line is "name: columns"; the name is trimmed of its left padding.
        if (colon == std::string_view::npos) return; // the two header lines have "|" only
        std::string name = Trim(line.substr(0, colon));
        // The name is later joined into a sysfs path, so a name that could escape its folder is
        // skipped.
        if (!SafeName(name)) return;
        std::string_view f[16];
        // Sixteen columns: receive bytes, packets and six more, then transmit bytes, packets and
        // more; at least ten are needed to reach the transmit packets.
        if (Fields(line.substr(colon + 1), f, 16) < 10) return;
        // Receive bytes are column 0 and transmit bytes column 8; both are required, while the
        // packet counts fall back to 0.
        auto rx = ToU64(f[0]), tx = ToU64(f[8]);
        if (!rx || !tx) return;
        NetInterface nic{std::move(name), -1, *rx, *tx};
        nic.RxPackets = ToU64(f[1]).value_or(0);
        nic.TxPackets = ToU64(f[9]).value_or(0);
        list.push_back(std::move(nic));
    });
    std::string idx;
    // The index and speed go through ReadLinkFile, which inside a snapshot rereads them only after
    // kLinkRecheckMs; failing reads leave the index at -1 and the speed unset.
    for (auto& nic : list) {
        if (ReadLinkFile("/sys/class/net/" + nic.Name + "/ifindex", idx))
            if (auto v = ToI64(Trim(idx)); v && *v >= 0) nic.Index = *v;
        // Links without a speed (loopback, a cable out) report -1 or refuse the read.
        if (ReadLinkFile("/sys/class/net/" + nic.Name + "/speed", idx))
            if (auto v = ToI64(Trim(idx)); v && *v > 0) nic.SpeedMbits = uint64_t(*v);
    }
    // Known indexes first, in ascending order, and interfaces without one last; the stable sort
    // keeps the file's order among those.
    std::stable_sort(list.begin(), list.end(), [](const NetInterface& a, const NetInterface& b) {
        // Exactly one index is negative: the one with the known index goes first.
        if ((a.Index < 0) != (b.Index < 0)) return b.Index < 0;
        return a.Index < b.Index;
    });
    return list;
}

std::optional<std::vector<ProcFs::DiskStat>> ProcFs::ReadDiskStats() const {
    std::string text;
    if (!ReadFile("/proc/diskstats", text)) return std::nullopt;
    // /sys/block lists whole disks only; missing, it leaves every entry marked as not whole.
    auto whole = ListDir("/sys/block").value_or(std::vector<std::string>{});
    std::vector<DiskStat> list;
    ForEachLine(text, [&](std::string_view line) {
        std::string_view f[14];
        size_t n = Fields(line, f, 14);
        // Columns 0-2 are major, minor and name, 3 reads, 5 sectors read, 6 read ms, 7 writes, 9
        // sectors written, 10 write ms, 11 in flight, 12 busy ms and 13 weighted ms.
        if (n < 10) return;
        auto rd = ToU64(f[5]), wr = ToU64(f[9]);
        // Sector counts are multiplied by 512 into bytes; a count too large for that drops the
        // line.
        if (!rd || !wr || *rd > UINT64_MAX / 512 || *wr > UINT64_MAX / 512) return;
        DiskStat d{std::string(f[2]), *rd * 512, *wr * 512, false};
        // The binary search depends on ListDir's sorted result.
        d.Whole = std::binary_search(whole.begin(), whole.end(), d.Name);
        d.Reads = ToU64(f[3]).value_or(0);
        d.ReadMs = ToU64(f[6]).value_or(0);
        d.Writes = ToU64(f[7]).value_or(0);
        // The last four counters are read only when all 14 columns are there.
        if (n == 14) {
            d.WriteMs = ToU64(f[10]).value_or(0);
            d.InFlight = ToU64(f[11]).value_or(0);
            d.BusyMs = ToU64(f[12]).value_or(0);
            d.WeightedMs = ToU64(f[13]).value_or(0);
        }
        list.push_back(std::move(d));
    });
    return list;
}

std::optional<std::string> ProcFs::WholeDiskOf(const std::string& blockName) const {
    if (!SafeName(blockName)) return std::nullopt;
    const std::string link = "/sys/class/block/" + blockName;
    if (!Exists(link)) return std::nullopt;
    // A block device without a "partition" entry is itself a whole disk and its own answer.
    if (!Exists(link + "/partition")) return blockName;
    // A partition's folder sits in its disk's folder.
    char resolved[PATH_MAX];
    // realpath follows the class link to the device's folder, which for a partition sits in its
    // disk's folder.
    if (!realpath(PathOf(link).c_str(), resolved)) return std::nullopt;
    std::string path = resolved;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    // Drops the partition's own component: ".../block/sda/sda1" becomes ".../block/sda", whose
    // last component, "sda", is the disk.
    path.resize(slash);
    slash = path.rfind('/');
    std::string disk = path.substr(slash + 1);
    if (!SafeName(disk)) return std::nullopt;
    return disk;
}

std::optional<std::vector<ProcFs::Mount>> ProcFs::ReadMounts() const {
    std::string text;
    if (!ReadFile("/proc/mounts", text)) return std::nullopt;
    std::vector<Mount> list;
    ForEachLine(text, [&](std::string_view line) {
        std::string_view f[3];
        // Only the source, mount point and type are read; the two paths have their escapes undone.
        if (Fields(line, f, 3) < 3) return;
        list.push_back({Unescape(f[0]), Unescape(f[1]), std::string(f[2])});
    });
    return list;
}

std::optional<ProcFs::DiskSpace> ProcFs::GetDiskSpace(const std::string& path) const {
    const std::string full = PathOf(path);
    auto ask = [&full](DiskSpace& space) {
        struct statvfs st;
        if (statvfs(full.c_str(), &st) != 0) return false;
        // f_frsize is the unit the block counts are in; f_bsize stands in where it is zero.
        uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
        space = DiskSpace{uint64_t(st.f_blocks) * unit, uint64_t(st.f_bfree) * unit,
                          uint64_t(st.f_bavail) * unit};
        return true;
    };
    DiskSpace space;
    // Outside a snapshot statvfs is asked each time; inside, slots are found and reused as in
    // ReadFile.
    if (t_snapshot.Depth == 0) return ask(space) ? std::optional(space) : std::nullopt;
    SnapshotSpace* slot = nullptr;
    for (auto& s : t_snapshot.Spaces) {
        if (s.Path == full) {
            if (s.Fresh) return s.Ok ? std::optional(s.Space) : std::nullopt;
            slot = &s;
            break;
        }
        if (!s.Fresh && !slot) slot = &s;
    }
    if (!slot) slot = &t_snapshot.Spaces.emplace_back();
    slot->Path = full;
    slot->Ok = ask(slot->Space);
    slot->Fresh = true;
    return slot->Ok ? std::optional(slot->Space) : std::nullopt;
}

long ProcFs::ClockTicksPerSecond() {
    // Asked once per process; 100 stands in when sysconf cannot tell.
    static const long ticks = [] {
        long t = sysconf(_SC_CLK_TCK);
        return t > 0 ? t : 100L;
    }();
    return ticks;
}

std::string ProcFs::FullProcessName(const std::string& dir, const std::string& comm) const {
    // A candidate is its basename and must begin with the truncated name and be longer: comm
    // "backup-schedule" accepts "/usr/bin/backup-scheduler-daemon" as "backup-scheduler-daemon".
    auto fits = [&](std::string name) -> std::optional<std::string> {
        size_t slash = name.rfind('/');
        if (slash != std::string::npos) name.erase(0, slash + 1);
        if (name.size() > comm.size() && name.compare(0, comm.size(), comm) == 0) return name;
        return std::nullopt;
    };
    char target[PATH_MAX];
    // One byte of the buffer is held back; the length from readlink is used, so no terminator is
    // needed.
    ssize_t n = readlink(PathOf(dir + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string exe(target, size_t(n));
        // The link of a running executable whose file was removed ends in " (deleted)", which is
        // cut before matching.
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        if (auto name = fits(exe)) return *name;
    }
    // Other users' executables cannot be looked at; their first argument can.
    std::string cmdline;
    if (ReadFile(dir + "/cmdline", cmdline, 65536)) {
        // cmdline holds NUL-separated arguments; cutting at the first NUL leaves the first
        // argument, which `fits` then reduces to its basename.
        cmdline.resize(strnlen(cmdline.data(), cmdline.size()));
        if (auto name = fits(cmdline)) return *name;
    }
    return comm;
}

std::optional<std::vector<ProcFs::ProcessInfo>> ProcFs::ReadProcesses(bool withPrivate) const {
    DIR* dir = opendir(PathOf("/proc").c_str());
    if (!dir) return std::nullopt;
    std::vector<int> pids;
    // Names under ten digits are kept so that stoi always fits in an int.
    while (dirent* e = readdir(dir))
        if (AllDigits(e->d_name) && std::string_view(e->d_name).size() < 10)
            pids.push_back(std::stoi(e->d_name));
    closedir(dir);
    // Sorted pids give the list an order that is the same from one call to the next.
    std::sort(pids.begin(), pids.end());
    // Asked once; 4096 stands in when sysconf cannot tell.
    static const uint64_t pageSize =
        uint64_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    std::vector<ProcessInfo> list;
    list.reserve(pids.size());
    std::string text;
    for (int pid : pids) {
        const std::string dir = "/proc/" + std::to_string(pid);
        // A process that ends while we look is simply left out.
        if (!ReadFile(dir + "/stat", text, 65536)) continue;
        // The name sits between the first '(' and the last ')', since the name itself may hold
        // spaces or parentheses.
        size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::string_view f[22];
        // Fields after ')' start at the state, so f[i] is the stat field i + 3: f[11] utime, f[12]
        // stime, f[17] threads, f[20] virtual size, f[21] resident pages.
        if (Fields(std::string_view(text).substr(close + 1), f, 22) < 22) continue;
        auto utime = ToU64(f[11]), stime = ToU64(f[12]);
        // Resident pages are read signed and counted as 0 when not positive.
        auto rss = ToI64(f[21]);
        if (!utime || !stime || !rss) continue;
        ProcessInfo p{pid, text.substr(open + 1, close - open - 1), *utime + *stime,
                      *rss > 0 ? uint64_t(*rss) * pageSize : 0};
        p.UserTicks = *utime;
        p.SystemTicks = *stime;
        p.Threads = ToU64(f[17]).value_or(0);
        p.VirtualBytes = ToU64(f[20]).value_or(0);
        // A name of exactly 15 characters may have been cut by the kernel; only then is the longer
        // name looked for.
        if (p.Name.size() == kCommLength) p.Name = FullProcessName(dir, p.Name);
        // `text` is reused for status; the name was already copied out of it.
        if (withPrivate && ReadFile(dir + "/status", text, 65536)) {
            uint64_t anon = 0, swap = 0;
            ForEachLine(text, [&](std::string_view line) {
                std::string_view kv[2];
                if (Fields(line, kv, 2) < 2) return;
                auto v = ToU64(kv[1]);
                // Figures up to UINT64_MAX / 2048 keep each product at most half the range, so
                // anon + swap below cannot overflow.
                if (!v || *v > UINT64_MAX / 2048) return;
                if (kv[0] == "RssAnon:")
                    anon = *v * 1024;
                else if (kv[0] == "VmSwap:")
                    swap = *v * 1024;
            });
            p.PrivateResidentBytes = anon;
            p.PrivateBytes = anon + swap;
        }
        list.push_back(std::move(p));
    }
    return list;
}

std::optional<ProcFs::PowerStatus> ProcFs::ReadPowerStatus() const {
    const std::string base = "/sys/class/power_supply";
    PowerStatus ps;
    // Without the power_supply class at all, AC is taken as on and the flag is 128.
    if (!Exists(base)) {
        ps.ACLineStatus = 1; // nothing runs on battery without a battery
        ps.BatteryFlag = 128;
        return ps;
    }
    auto names = ListDir(base);
    if (!names) return std::nullopt;

    struct Battery {
        std::string Status, Level;
        std::optional<int64_t> Capacity, EnergyNow, EnergyFull, PowerNow, ChargeNow, ChargeFull,
            CurrentNow, TimeToEmpty;
    };
    std::vector<Battery> batteries;
    // Counts power supplies other than batteries that report "online", and how many of those are
    // nonzero.
    int lines = 0, linesOnline = 0;
    std::string buf;
    auto text = [&](const std::string& dir, const char* file) {
        return ReadFile(dir + "/" + file, buf, 4096) ? Trim(buf) : std::string();
    };
    auto number = [&](const std::string& dir, const char* file) -> std::optional<int64_t> {
        std::string t = text(dir, file);
        return ToI64(t);
    };
    for (const auto& name : *names) {
        std::string dir = base + "/" + name;
        std::string type = text(dir, "type");
        // Supplies whose scope is "Device" are not counted at all, as batteries or as lines.
        if (SameText(text(dir, "scope"), "Device")) continue; // a mouse's or a pen's battery
        if (SameText(type, "Battery")) {
            // A battery that says it is absent is skipped; one that does not say is kept.
            if (auto present = number(dir, "present"); present && *present == 0) continue;
            Battery b;
            b.Status = text(dir, "status");
            b.Level = text(dir, "capacity_level");
            b.Capacity = number(dir, "capacity");
            b.EnergyNow = number(dir, "energy_now");
            b.EnergyFull = number(dir, "energy_full");
            b.PowerNow = number(dir, "power_now");
            b.ChargeNow = number(dir, "charge_now");
            b.ChargeFull = number(dir, "charge_full");
            b.CurrentNow = number(dir, "current_now");
            b.TimeToEmpty = number(dir, "time_to_empty_now");
            batteries.push_back(std::move(b));
        } else if (auto online = number(dir, "online")) {
            ++lines;
            if (*online != 0) ++linesOnline;
        }
    }

    auto anyStatus = [&](const char* s) {
        return std::any_of(batteries.begin(), batteries.end(),
                           [&](const Battery& b) { return SameText(b.Status, s); });
    };
    // One discharging battery is enough for the power-off branches below.
    bool discharging = anyStatus("Discharging");
    // Order of evidence: any line online, else no battery at all, else discharging, else a
    // charging, full or not-charging battery; 255 is left when nothing decides.
    if (lines > 0)
        ps.ACLineStatus = linesOnline > 0 ? 1 : 0;
    else if (batteries.empty())
        ps.ACLineStatus = 1;
    else if (discharging)
        ps.ACLineStatus = 0;
    else if (anyStatus("Charging") || anyStatus("Full") || anyStatus("Not charging"))
        ps.ACLineStatus = 1;
    else
        ps.ACLineStatus = 255;

    // Batteries were in the folder but none survived the checks: the flag is 128.
    if (batteries.empty()) {
        ps.BatteryFlag = 128;
        return ps;
    }

    // Sums of a pair of figures over every battery, when all of them have both.
    auto sums = [&](auto nowOf, auto fullOf) -> std::optional<std::pair<int64_t, int64_t>> {
        // Any battery lacking a figure, or with one negative or above 2^40, makes the whole sum
        // nothing rather than a partial one.
        int64_t now = 0, full = 0;
        for (const auto& b : batteries) {
            auto n = nowOf(b), f = fullOf(b);
            if (!n || !f || *n < 0 || *f < 0 || *n > (int64_t(1) << 40) || *f > (int64_t(1) << 40))
                return std::nullopt;
            now += *n, full += *f;
        }
        return std::make_pair(now, full);
    };
    // Energy and charge are summed separately; either may be missing for some battery.
    auto energy = sums([](const Battery& b) { return b.EnergyNow; },
                       [](const Battery& b) { return b.EnergyFull; });
    auto charge = sums([](const Battery& b) { return b.ChargeNow; },
                       [](const Battery& b) { return b.ChargeFull; });
    auto ratio = [](std::pair<int64_t, int64_t> p) -> std::optional<int64_t> {
        if (p.second <= 0) return std::nullopt;
        // Rounds to the nearest percent: 2 of 3 gives (200 + 1) / 3 = 67.
        return (p.first * 100 + p.second / 2) / p.second;
    };
    std::optional<int64_t> percent;
    // A lone battery's own capacity is trusted first; several are combined by energy, then charge,
    // then the mean of their capacities.
    if (batteries.size() == 1 && batteries[0].Capacity)
        percent = batteries[0].Capacity;
    else if (energy)
        percent = ratio(*energy);
    if (!percent && charge) percent = ratio(*charge);
    if (!percent) {
        int64_t sum = 0, n = 0;
        for (const auto& b : batteries)
            if (b.Capacity) sum += *b.Capacity, ++n;
        if (n) percent = sum / n;
    }
    // Negative percents are dropped and larger ones capped at 100.
    if (percent && *percent >= 0) ps.BatteryLifePercent = uint8_t(std::min<int64_t>(*percent, 100));

    // A value above 100 can only be one not stored above; then capacity_level of the first battery
    // sets the flag.
    if (ps.BatteryLifePercent <= 100) {
        int p = ps.BatteryLifePercent;
        // Over 66 percent gives 1, under 5 gives 4, under 33 gives 2 and the rest 0; for example
        // 40 gives 0.
        ps.BatteryFlag = p > 66 ? 1 : p < 5 ? 4 : p < 33 ? 2 : 0;
    } else {
        const std::string& level = batteries[0].Level;
        ps.BatteryFlag = SameText(level, "Full") || SameText(level, "High") ? 1
                         : SameText(level, "Normal")                        ? 0
                         : SameText(level, "Low")                           ? 2
                         : SameText(level, "Critical")                      ? 4
                                                                            : 255;
    }
    // 8 is added to a known flag while any battery charges, but never to 255.
    if (ps.BatteryFlag != 255 && anyStatus("Charging")) ps.BatteryFlag |= 8;

    // Times are worked out only when running on battery.
    if (ps.ACLineStatus == 0 || discharging) {
        // Seconds left at a given rate: 50000 units at 10000 per hour give 18000 s. 0xFFFFFFFF
        // marks no rate or a negative amount, and results are capped at 0xFFFFFFFE so they never
        // equal it.
        auto seconds = [](int64_t amount, int64_t rate) -> uint32_t {
            if (rate <= 0 || amount < 0) return 0xFFFFFFFF;
            int64_t s = amount * 3600 / rate;
            return s >= 0xFFFFFFFF ? 0xFFFFFFFE : uint32_t(s);
        };
        // PowerNow stands in for both sides only to reuse the checks of `sums`; only the first
        // member is used.
        auto powerSum = sums([](const Battery& b) { return b.PowerNow; },
                             [](const Battery& b) { return b.PowerNow; });
        auto currentSum = sums([](const Battery& b) { return b.CurrentNow; },
                               [](const Battery& b) { return b.CurrentNow; });
        // Energy over power is tried first, then charge over current, each needing a positive
        // rate.
        if (energy && powerSum && powerSum->first > 0) {
            ps.BatteryLifeTime = seconds(energy->first, powerSum->first);
            ps.BatteryFullLifeTime = seconds(energy->second, powerSum->first);
        } else if (charge && currentSum && currentSum->first > 0) {
            ps.BatteryLifeTime = seconds(charge->first, currentSum->first);
            ps.BatteryFullLifeTime = seconds(charge->second, currentSum->first);
        } else {
            // The last resort adds up the batteries' own times to empty, and only when every
            // battery gives one.
            int64_t total = 0;
            bool all = true;
            for (const auto& b : batteries) {
                if (!b.TimeToEmpty || *b.TimeToEmpty < 0)
                    all = false;
                else
                    total += *b.TimeToEmpty;
            }
            if (all && total < 0xFFFFFFFF) ps.BatteryLifeTime = uint32_t(total);
        }
    }
    return ps;
}

std::optional<std::vector<ProcFs::ThermalZone>> ProcFs::ReadThermalZones() const {
    auto names = ListDir("/sys/class/thermal");
    if (!names) return std::nullopt;
    std::vector<std::pair<uint64_t, ThermalZone>> zones;
    std::string text;
    for (const auto& name : *names) {
        const std::string prefix = "thermal_zone";
        // Only "thermal_zoneN" entries count; others in the class folder are skipped, as is a
        // suffix that is not a number.
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        auto number = ToU64(std::string_view(name).substr(prefix.size()));
        if (!number) continue;
        const std::string dir = "/sys/class/thermal/" + name;
        // A zone whose sensor cannot be read now is left out.
        if (!ReadFile(dir + "/temp", text, 4096)) continue;
        // The temperature is kept as the number the file holds, without conversion.
        auto milli = ToI64(Trim(text));
        if (!milli) continue;
        ThermalZone z{name, "", *milli};
        if (ReadFile(dir + "/type", text, 4096)) z.Type = Trim(text);
        zones.emplace_back(*number, std::move(z));
    }
    // Sorted by zone number, so thermal_zone10 follows thermal_zone2 rather than the text order of
    // ListDir.
    std::sort(zones.begin(), zones.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ThermalZone> list;
    for (auto& z : zones) list.push_back(std::move(z.second));
    return list;
}

std::vector<ProcFs::CpuFrequency> ProcFs::ReadCpuFrequencies() const {
    std::vector<CpuFrequency> list;
    std::string text;
    // Any file that is missing or not a number reads as 0.
    auto number = [&](const std::string& path) -> uint64_t {
        if (!ReadFile(path, text, 4096)) return 0;
        return ToU64(Trim(text)).value_or(0);
    };
    if (auto names = ListDir("/sys/devices/system/cpu")) {
        for (const auto& name : *names) {
            // Names under four characters are refused, so "cpu" alone never parses; "cpufreq" and
            // "cpuidle" fail ToU64.
            if (name.size() < 4 || name.compare(0, 3, "cpu") != 0) continue;
            auto n = ToU64(std::string_view(name).substr(3));
            if (!n || *n > 1u << 20) continue;
            const std::string dir = "/sys/devices/system/cpu/" + name + "/cpufreq/";
            uint64_t cur = number(dir + "scaling_cur_freq");
            // A processor without a current frequency is left out.
            if (!cur) continue;
            CpuFrequency f{int(*n), cur, number(dir + "base_frequency"),
                           number(dir + "cpuinfo_max_freq")};
            // Nominal falls back to the maximum, then to the current value; the maximum then falls
            // back to the nominal.
            if (!f.NominalKHz) f.NominalKHz = f.MaxKHz ? f.MaxKHz : cur;
            if (!f.MaxKHz) f.MaxKHz = f.NominalKHz;
            list.push_back(f);
        }
    }
    // /proc/cpuinfo is read only when sysfs gave no processor at all.
    if (list.empty() && ReadFile("/proc/cpuinfo", text)) {
        int processor = -1;
        ForEachLine(text, [&](std::string_view line) {
            size_t colon = line.find(':');
            if (colon == std::string_view::npos) return;
            std::string key = Trim(line.substr(0, colon));
            std::string value = Trim(line.substr(colon + 1));
            if (key == "processor") {
                // A processor line that is not a number takes the count of entries so far as its
                // number.
                processor = int(ToU64(value).value_or(uint64_t(list.size())));
            } else if (key == "cpu MHz" && processor >= 0) {
                char* end = nullptr;
                double mhz = strtod(value.c_str(), &end);
                // Values that do not parse, are not positive or exceed 1e6 MHz are skipped.
                if (end == value.c_str() || !(mhz > 0) || mhz > 1e6) return;
                // Rounded to whole kHz: 2400.6 MHz becomes 2400600; current, nominal and maximum
                // all take that value.
                uint64_t khz = uint64_t(mhz * 1000 + 0.5);
                list.push_back({processor, khz, khz, khz});
            }
        });
    }
    std::sort(list.begin(), list.end(),
              [](const CpuFrequency& a, const CpuFrequency& b) { return a.Number < b.Number; });
    return list;
}

std::string ProcFs::HostName() const {
    std::string name;
    // The kernel file of the root comes first; an empty or unreadable one falls back to
    // gethostname.
    if (ReadFile("/proc/sys/kernel/hostname", name, 4096)) name = Trim(name);
    if (name.empty()) {
        char buf[256] = {};
        if (gethostname(buf, sizeof buf - 1) == 0) name = buf;
    }
    // Only the part before the first dot is kept: "box.lan" gives "box".
    return name.substr(0, name.find('.'));
}

} // namespace vantorel
