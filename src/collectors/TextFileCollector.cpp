#include "collectors/TextFileCollector.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/InstallFolder.h"
#include "support/Language.h"
#include "support/Text.h"

namespace vantorel {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kMax = TTextFileCollector::kMaxSelectionBytes;

// Relative in the Windows sense (no drive, no UNC) and not rooted at "/".
bool IsRelativePath(const std::string& path) {
    return path.size() >= 2 && path[1] != ':' && path.compare(0, 2, "\\\\") != 0 && path[0] != '/';
}

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Someone holds the file for writing: an exclusive flock or a POSIX write lock. Taking a
// shared flock also keeps cooperating writers out while we read.
bool WriterHoldsLock(int fd) {
    if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) return true;
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    return fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_WRLCK;
}

ssize_t ReadSome(int fd, char* buf, size_t len) {
    for (;;) {
        ssize_t n = read(fd, buf, len);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool ReadAtFully(int fd, int64_t offset, char* buf, size_t len) {
    while (len > 0) {
        ssize_t n = pread(fd, buf, len, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false; // the file shrank under us, or an error
        buf += n;
        len -= size_t(n);
        offset += n;
    }
    return true;
}

// Lines first .. first + count - 1 (from 1), each with its line feed, read front to back
// without holding more than the selection.
bool SelectFromStart(int fd, int first, int count, std::string& out) {
    out.clear();
    if (first < 1 || count < 1) return true;
    int64_t line = 1;
    int64_t taken = 0;
    std::string buf(kChunk, '\0');
    for (;;) {
        ssize_t n = ReadSome(fd, buf.data(), buf.size());
        if (n < 0) return false;
        if (n == 0) return true;
        const char* p = buf.data();
        const char* end = p + n;
        while (p < end) {
            const char* lf = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
            const char* stop = lf ? lf + 1 : end;
            if (line >= first) {
                out.append(p, std::min(size_t(stop - p), kMax - out.size()));
                if (out.size() >= kMax) return true;
                if (lf && ++taken == count) return true;
            }
            if (lf) ++line;
            p = stop;
        }
    }
}

// A selection cut at the size limit may split a UTF-8 sequence at the cut, which would make
// the whole text read as Windows-1252.
void TrimCutSequence(std::string& s, bool cutAtEnd) {
    if (s.size() < kMax) return;
    auto byte = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
    if (cutAtEnd) {
        size_t lead = s.size();
        while (lead > 0 && s.size() - lead < 4 && (byte(lead - 1) & 0xC0) == 0x80) --lead;
        if (lead == 0) return;
        --lead;
        unsigned char c = byte(lead);
        size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (s.size() - lead < need) s.resize(lead);
    } else {
        size_t i = 0;
        while (i < s.size() && i < 3 && (byte(i) & 0xC0) == 0x80) ++i;
        s.erase(0, i);
    }
}

} // namespace

bool TTextFileCollector::SelectFromEnd(const ReadAt& readAt, int64_t size, int first, int count,
                                       std::string& out) {
    out.clear();
    if (count < 1) return true;
    if (first < 1) first = 1;
    // Line k from the end ends at line feed k - 1 from the end and starts after line feed k.
    int64_t endFeed = int64_t(first) - 1;
    int64_t startFeed = int64_t(first) + count - 1;
    int64_t endPos = endFeed == 0 ? size : -1;
    int64_t startPos = 0;
    int64_t seen = 0;
    // Before the end is found the search reaches back kMaxScanBytes; after it, no further
    // than the largest selection kept.
    int64_t stopAt =
        std::max<int64_t>(0, endPos >= 0 ? endPos - int64_t(kMax) : size - kMaxScanBytes);
    bool found = false;
    std::string buf(kChunk, '\0');
    for (int64_t pos = size; pos > stopAt && !found;) {
        size_t len = size_t(std::min<int64_t>(pos, int64_t(kChunk)));
        pos -= int64_t(len);
        if (!readAt(pos, buf.data(), len)) return false;
        for (size_t k = len; k > 0;) {
            const void* lf = memrchr(buf.data(), '\n', k);
            if (!lf) break;
            k = size_t(static_cast<const char*>(lf) - buf.data());
            ++seen;
            if (seen == endFeed) {
                endPos = pos + int64_t(k);
                stopAt = std::max<int64_t>(0, endPos - int64_t(kMax));
            }
            if (seen == startFeed) {
                startPos = pos + int64_t(k) + 1;
                found = true;
                break;
            }
        }
    }
    if (!found) startPos = stopAt;
    if (endPos <= startPos) return true; // line `first` is before the file's start, or empty
    if (endPos - startPos > int64_t(kMax)) startPos = endPos - int64_t(kMax);
    out.resize(size_t(endPos - startPos));
    return readAt(startPos, out.data(), out.size());
}

void TTextFileCollector::SetFilePath(const std::string& path) {
    filePath_ = path;
    ForgetStamp();
}

void TTextFileCollector::SetReadFromStart(bool on) {
    readFromStart_ = on;
    ForgetStamp();
}

void TTextFileCollector::SetOffsetLine(int line) {
    offsetLine_ = line;
    ForgetStamp();
}

void TTextFileCollector::SetNrOfLines(int count) {
    nrOfLines_ = count;
    ForgetStamp();
}

void TTextFileCollector::ForgetStamp() {
    lastWriteTime_ = -1;
    lastSize_ = -1;
}

void TTextFileCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    std::string path = ini.ReadString(section, "FilePath", "NoFile");
    if (IsRelativePath(path)) path = InstallFolder() + path;
    filePath_ = path;
    readFromStart_ = ini.ReadBool(section, "ReadFromStart", true);
    forceUpdate_ = ini.ReadBool(section, "ForceUpdate", false);
    offsetLine_ = ini.ReadInteger(section, "OffsetLine", 1);
    nrOfLines_ = ini.ReadInteger(section, "NrOfLines", 1);
    ForgetStamp();
}

void TTextFileCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteString(section, "FilePath", ReplaceAllText(filePath_, InstallFolder(), ""));
    ini.WriteBool(section, "ReadFromStart", readFromStart_);
    ini.WriteBool(section, "ForceUpdate", forceUpdate_);
    ini.WriteInteger(section, "OffsetLine", offsetLine_);
    ini.WriteInteger(section, "NrOfLines", nrOfLines_);
}

std::unique_ptr<TSourceBase> TTextFileCollector::Clone() const {
    auto copy = std::make_unique<TTextFileCollector>();
    copy->filePath_ = filePath_;
    copy->readFromStart_ = readFromStart_;
    copy->forceUpdate_ = forceUpdate_;
    copy->offsetLine_ = offsetLine_;
    copy->nrOfLines_ = nrOfLines_;
    copy->cached_ = cached_;
    return copy;
}

std::string TTextFileCollector::GetValue() {
    Refresh();
    return TrimRight(cached_);
}

std::string TTextFileCollector::GetXmlDescription() {
    return TSourceBase::GetXmlDescription() + "<TEXTFILE STARTLINE=\"" +
           std::to_string(offsetLine_) + "\" LINES=\"" + std::to_string(nrOfLines_) +
           "\" READFROM=\"" + (readFromStart_ ? "START" : "END") + "\" FORCEUPDATE=\"" +
           (forceUpdate_ ? "True" : "False") + "\">" + filePath_ + "</TEXTFILE>";
}

void TTextFileCollector::Fail(const std::string& value) {
    cached_ = value;
    // The text is read again once the file can be read, even if it has not changed meanwhile.
    ForgetStamp();
}

void TTextFileCollector::Refresh() {
    std::string path = ReplaceAll(filePath_, "\\", "/");
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        Fail("File not Found");
        return;
    }
    // O_NONBLOCK keeps a FIFO from blocking the refresh; only regular files are read.
    FileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0 || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (readFromStart_ && WriterHoldsLock(file.Get()))) {
        Fail(Translate("[File Locked]", "FileLocked"));
        return;
    }
    int64_t writeTime = FloorDiv(int64_t(st.st_mtim.tv_sec), 2);
    int64_t size = int64_t(st.st_size);
    if (writeTime == lastWriteTime_ && size == lastSize_ && !forceUpdate_) return;
    lastWriteTime_ = writeTime;
    lastSize_ = size;

    std::string selection;
    bool ok;
    if (readFromStart_) {
        ok = SelectFromStart(file.Get(), offsetLine_, nrOfLines_, selection);
        TrimCutSequence(selection, true);
    } else if (size > 0) {
        int fd = file.Get();
        ok = SelectFromEnd(
            [fd](int64_t at, char* buf, size_t len) { return ReadAtFully(fd, at, buf, len); }, size,
            offsetLine_, nrOfLines_, selection);
        TrimCutSequence(selection, false);
    } else {
        // Files that report no size (/proc, /sys) are read whole first.
        std::string whole;
        ok = SelectFromStart(file.Get(), 1, 0x7fffffff, whole);
        ok = ok && SelectFromEnd(
                       [&whole](int64_t at, char* buf, size_t len) {
                           memcpy(buf, whole.data() + at, len);
                           return true;
                       },
                       int64_t(whole.size()), offsetLine_, nrOfLines_, selection);
        TrimCutSequence(selection, false);
    }
    if (!ok) {
        Fail(Translate("[File Locked]", "FileLocked"));
        return;
    }
    cached_ = DecodeText(selection);
}

} // namespace vantorel
