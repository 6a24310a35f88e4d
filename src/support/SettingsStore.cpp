#include "support/SettingsStore.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Text.h"

namespace vantorel {

namespace {

// Values carry their kind: "s:" text, "i:" integer, "e:" text with escapes (below). A value
// without a prefix (written by hand) is text.
constexpr std::string_view kText = "s:";
constexpr std::string_view kInt = "i:";
constexpr std::string_view kEscaped = "e:";
constexpr size_t kMaxSettingsBytes = size_t(4) << 20;
constexpr const char* kFirstLine = "; Vantorel settings. s: marks a text value, i: an integer, "
                                   "e: a text with \\xHH escapes.";

// Bytes the file cannot hold as they are: the reader trims control characters and blanks at
// the ends of a value and splits lines at CR and LF. Names of files need not be UTF-8 either.
bool NeedsEscape(std::string_view v) {
    for (unsigned char c : v)
        if (c < 0x20 || c == 0x7F) return true;
    return (!v.empty() && v.back() == ' ') || !IsValidUtf8(v);
}

// Length of the valid UTF-8 sequence at s[i], 0 when the byte there starts none.
size_t Utf8SequenceAt(std::string_view s, size_t i) {
    unsigned char c = s[i];
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    return n && i + n <= s.size() && IsValidUtf8(s.substr(i, n)) ? n : 0;
}

std::string Escape(std::string_view v) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < v.size();) {
        unsigned char c = v[i];
        if (c == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (size_t n = Utf8SequenceAt(v, i)) {
                out.append(v.substr(i, n));
                i += n;
                continue;
            }
        }
        if (c < 0x20 || c == 0x7F || c >= 0x80 || (c == ' ' && i + 1 == v.size())) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
        ++i;
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Unescape(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (v[i] == '\\' && i + 3 < v.size() && v[i + 1] == 'x' &&
                   HexDigit(v[i + 2]) >= 0 && HexDigit(v[i + 3]) >= 0) {
            out += char(HexDigit(v[i + 2]) * 16 + HexDigit(v[i + 3]));
            i += 3;
        } else {
            out += v[i];
        }
    }
    return out;
}

std::string StoredText(const std::string& value) {
    return NeedsEscape(value) ? std::string(kEscaped) + Escape(value)
                              : std::string(kText) + value;
}

// Bytes no text file holds: the file is something else, or was broken.
bool HasBinaryBytes(std::string_view bytes) {
    for (unsigned char c : bytes)
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return true;
    return false;
}

// The reader's view of a line (the rules of TMemIniFile).
std::optional<std::string> HeaderOf(std::string_view raw) {
    std::string line = Trim(raw);
    if (line.size() < 2 || line[0] == ';' || line.front() != '[' || line.back() != ']')
        return std::nullopt;
    return Trim(std::string_view(line).substr(1, line.size() - 2));
}

std::optional<std::string> KeyOf(std::string_view raw) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || HeaderOf(raw)) return std::nullopt;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    return Trim(std::string_view(line).substr(0, eq));
}

void MakeParents(const std::string& path) {
    for (size_t p = path.find('/', 1); p != std::string::npos; p = path.find('/', p + 1))
        mkdir(path.substr(0, p).c_str(), 0700);
}

// The file a path names once symbolic links are followed, so that a rewrite replaces the
// link's target and the link stays.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) return path;
        target.resize(size_t(n));
        if (target[0] != '/') {
            size_t slash = path.rfind('/');
            target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                     target;
        }
        path = std::move(target);
    }
    return path;
}

bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        done += size_t(w);
    }
    return true;
}

// Writes `bytes` into a new file beside `target` with the target's mode (and owner, when we
// may set it); its name is returned, empty on failure with `why` set.
std::string WriteBeside(const std::string& target, const std::string& bytes, std::string& why) {
    static std::atomic<unsigned> counter{0};
    const std::string tmp =
        target + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        why = strerror(errno);
        return {};
    }
    bool ok = WriteAll(fd, bytes);
    struct stat st;
    if (ok && stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (geteuid() == 0 && (st.st_uid != 0 || st.st_gid != 0))
            (void)!fchown(fd, st.st_uid, st.st_gid);  // root keeps the user's file the user's
        ok = fchmod(fd, st.st_mode & 07777) == 0;
    }
    if (ok) ok = fsync(fd) == 0;
    if (!ok) why = strerror(errno);
    if (close(fd) != 0 && ok) {
        ok = false;
        why = strerror(errno);
    }
    if (!ok) {
        unlink(tmp.c_str());
        return {};
    }
    return tmp;
}

// Keeps the file at `target` under a name no other file has: a second name for the same file
// (costs no space on a full disk), else a copy of `bytes`. Empty on failure.
std::string SetAside(const std::string& target, const std::string& bytes, std::string& why) {
    char stamp[32] = "";
    time_t now = time(nullptr);
    struct tm tm;
    if (localtime_r(&now, &tm)) strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::string base = target + ".damaged-" + stamp;
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        if (link(target.c_str(), name.c_str()) == 0) return name;
        if (errno == EEXIST) continue;
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            why = strerror(errno);
            return {};
        }
        bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
        if (!ok) why = strerror(errno);
        if (close(fd) != 0) ok = false;
        if (ok) return name;
        unlink(name.c_str());
        return {};
    }
    why = "too many kept files";
    return {};
}

// Holds the store's lock file locked for one write. The descriptor stays open between writes.
class FileLock {
public:
    explicit FileLock(int fd) : fd_(fd) {
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0) flock(fd_, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

}  // namespace

// ---- Document ----

SettingsStore::Document SettingsStore::Document::Parse(std::string_view bytes) {
    Document doc;
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        doc.Bom = true;
        bytes.remove_prefix(3);
    }
    // Lines end where the reader ends them: at LF, CR or CR LF.
    size_t i = 0;
    while (i < bytes.size()) {
        size_t e = i;
        while (e < bytes.size() && bytes[e] != '\n' && bytes[e] != '\r') ++e;
        size_t next = e;
        if (next < bytes.size() && bytes[next++] == '\r' && next < bytes.size() &&
            bytes[next] == '\n')
            ++next;
        doc.Lines.push_back({std::string(bytes.substr(i, e - i)),
                             std::string(bytes.substr(e, next - e))});
        i = next;
    }
    return doc;
}

std::string SettingsStore::Document::Bytes() const {
    std::string out = Bom ? "\xEF\xBB\xBF" : "";
    for (const auto& l : Lines) out += l.Text + (l.End.empty() ? "\n" : l.End);
    return out;
}

void SettingsStore::Document::Write(const std::string& key, const std::string& name,
                                    const std::string& value) {
    // Only the lines under the last header of a key are read, so that is where values go.
    size_t header = Lines.size();
    for (size_t i = 0; i < Lines.size(); ++i)
        if (auto h = HeaderOf(Lines[i].Text); h && SameText(*h, key)) header = i;
    if (header == Lines.size()) {
        if (!Lines.empty() && !Trim(Lines.back().Text).empty()) Lines.push_back({"", "\n"});
        Lines.push_back({"[" + key + "]", "\n"});
        Lines.push_back({name + "=" + value, "\n"});
        return;
    }
    size_t end = header + 1, found = Lines.size(), last = header;
    for (; end < Lines.size() && !HeaderOf(Lines[end].Text); ++end) {
        std::string line = Trim(Lines[end].Text);
        if (line.empty() || line[0] == ';') continue;
        last = end;
        if (auto k = KeyOf(Lines[end].Text); k && SameText(*k, name)) found = end;
    }
    if (found != Lines.size()) {
        Lines[found].Text = *KeyOf(Lines[found].Text) + "=" + value;
        return;
    }
    // After the section's last value, so comments that lead into the next section stay there.
    Lines.insert(Lines.begin() + std::ptrdiff_t(last + 1), {name + "=" + value, "\n"});
}

void SettingsStore::Document::Delete(const std::string& key, const std::string& name) {
    size_t header = Lines.size();
    for (size_t i = 0; i < Lines.size(); ++i)
        if (auto h = HeaderOf(Lines[i].Text); h && SameText(*h, key)) header = i;
    if (header == Lines.size()) return;
    for (size_t i = header + 1; i < Lines.size() && !HeaderOf(Lines[i].Text);) {
        auto k = KeyOf(Lines[i].Text);
        if (k && SameText(*k, name)) Lines.erase(Lines.begin() + std::ptrdiff_t(i));
        else ++i;
    }
}

void SettingsStore::Document::Erase(const std::string& key) {
    // Every header of the key goes, else an earlier one would come back into view.
    std::vector<Line> kept;
    bool dropping = false;
    for (auto& l : Lines) {
        if (auto h = HeaderOf(l.Text)) {
            dropping = SameText(*h, key);
            // The blank line that was put before the header goes with it.
            if (dropping && !kept.empty() && Trim(kept.back().Text).empty()) kept.pop_back();
        }
        if (!dropping) kept.push_back(std::move(l));
    }
    Lines = std::move(kept);
}

// ---- SettingsStore ----

SettingsStore::SettingsStore(std::string path) : path_(std::move(path)) {}

SettingsStore::~SettingsStore() {
    if (lockFd_ >= 0) close(lockFd_);
}

std::string SettingsStore::DefaultPath() {
    if (const char* p = getenv("VANTOREL_SETTINGS"); p && *p) return p;
    std::string base;
    if (const char* x = getenv("XDG_CONFIG_HOME"); x && *x == '/') base = x;
    else if (const char* h = getenv("HOME"); h && *h) base = std::string(h) + "/.config";
    else base = "/tmp";
    return base + "/vantorel/settings.ini";
}

SettingsStore& SettingsStore::User() {
    static SettingsStore store(DefaultPath());
    return store;
}

SettingsStore::Stamp SettingsStore::Look() const {
    struct stat st;
    Stamp now;
    now.size = -1;
    if (stat(path_.c_str(), &st) == 0)
        now = {st.st_dev, st.st_ino, st.st_size,
               int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, 0};
    else
        now.error = errno;
    return now;
}

void SettingsStore::Refresh() {
    // A rewrite always makes a new file (rename), so the inode tells changes apart even
    // within one clock tick.
    Stamp now = Look();
    if (now == stamp_) return;
    stamp_ = now;
    document_ = Document();
    data_ = TMemIniFile();
    damaged_ = false;
    unreadable_.clear();
    if (now.size < 0 && now.error == ENOENT) return;
    std::string bytes, why;
    struct stat st;
    switch (ReadRegularFile(path_, bytes, kMaxSettingsBytes, &why, &st)) {
    case FileReadResult::Missing:
        return;
    case FileReadResult::Refused:
        unreadable_ = why;
        fprintf(stderr, "vantorel: settings file %s cannot be read (%s); using the defaults\n",
                path_.c_str(), why.c_str());
        return;
    case FileReadResult::Ok:
        // The file read, which a writer may have replaced since it was looked at.
        stamp_ = {st.st_dev, st.st_ino, st.st_size,
                  int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, 0};
        break;
    }
    document_ = Document::Parse(bytes);
    damaged_ = HasBinaryBytes(bytes);
    data_.SetText(std::string_view(bytes).substr(document_.Bom ? 3 : 0));
}

std::optional<std::string> SettingsStore::Raw(const std::string& key, const std::string& name) {
    std::lock_guard lock(mutex_);
    Refresh();
    if (!data_.ValueExists(key, name)) return std::nullopt;
    return data_.ReadString(key, name, "");
}

std::string SettingsStore::ReadString(const std::string& key, const std::string& name,
                                      const std::string& def) {
    auto raw = Raw(key, name);
    if (!raw) return def;
    if (raw->rfind(kText, 0) == 0) return raw->substr(2);
    if (raw->rfind(kEscaped, 0) == 0) return Unescape(std::string_view(*raw).substr(2));
    if (raw->rfind(kInt, 0) == 0 && ParseInteger(raw->substr(2))) return def;
    return *raw;
}

int SettingsStore::ReadInteger(const std::string& key, const std::string& name, int def) {
    auto raw = Raw(key, name);
    if (!raw) return def;
    std::string v = raw->rfind(kEscaped, 0) == 0 ? Unescape(std::string_view(*raw).substr(2))
                    : (raw->rfind(kText, 0) == 0 || raw->rfind(kInt, 0) == 0) ? raw->substr(2)
                                                                               : *raw;
    v = Trim(v);
    // Stored integers and texts alike read as decimal numbers.
    if (v.empty() || v[0] == '$' || (v.size() > 1 && (v[1] == 'x' || v[1] == 'X'))) return def;
    auto n = ParseInteger(v);
    return n ? int(*n) : def;
}

bool SettingsStore::ReadBool(const std::string& key, const std::string& name, bool def) {
    return ReadInteger(key, name, def ? 1 : 0) != 0;
}

bool SettingsStore::ValueExists(const std::string& key, const std::string& name) {
    return Raw(key, name).has_value();
}

bool SettingsStore::KeyExists(const std::string& key) {
    std::lock_guard lock(mutex_);
    Refresh();
    for (const auto& s : data_.ReadSections())
        if (SameText(s, key)) return true;
    return false;
}

std::vector<std::string> SettingsStore::ValueNames(const std::string& key) {
    std::lock_guard lock(mutex_);
    Refresh();
    return data_.ReadSection(key);
}

bool SettingsStore::Modify(const std::function<void(Document&)>& change) {
    std::lock_guard lock(mutex_);
    if (lockFd_ < 0) {
        MakeParents(path_);
        lockFd_ = open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    }
    FileLock fileLock(lockFd_);
    Refresh();  // another process may have written since we looked
    if (!unreadable_.empty()) {
        // What could not be read may hold everything the user set: leave it alone.
        fprintf(stderr,
                "vantorel: settings file %s cannot be read (%s); it is left as it is and the "
                "change was not saved\n",
                path_.c_str(), unreadable_.c_str());
        return false;
    }
    // A damaged file is rewritten with what could be read of it.
    Document changed = damaged_ ? Document::Parse(data_.GetText()) : document_;
    if (changed.Lines.empty()) changed.Lines.push_back({kFirstLine, "\n"});
    change(changed);
    const std::string bytes = changed.Bytes();
    if (!Replace(bytes)) return false;
    document_ = std::move(changed);
    data_ = TMemIniFile();
    data_.SetText(std::string_view(bytes).substr(document_.Bom ? 3 : 0));
    damaged_ = false;
    stamp_ = Look();
    return true;
}

bool SettingsStore::Replace(const std::string& bytes) {
    const std::string target = FollowLinks(path_);
    MakeParents(target);
    std::string why;
    // The new file is complete before anything is moved, so a full disk leaves all as it was.
    const std::string tmp = WriteBeside(target, bytes, why);
    if (tmp.empty()) {
        fprintf(stderr, "vantorel: settings file %s could not be written (%s); the change was "
                        "not saved\n", target.c_str(), why.c_str());
        return false;
    }
    std::string aside;
    if (damaged_) {
        std::string original;
        ReadRegularFile(target, original, kMaxSettingsBytes);
        aside = SetAside(target, original, why);
        if (aside.empty()) {
            unlink(tmp.c_str());
            fprintf(stderr, "vantorel: settings file %s could not be read in full and could not "
                            "be kept aside (%s); the change was not saved\n",
                    target.c_str(), why.c_str());
            return false;
        }
    }
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        why = strerror(errno);
        unlink(tmp.c_str());
        if (!aside.empty()) unlink(aside.c_str());
        fprintf(stderr, "vantorel: settings file %s could not be replaced (%s); the change was "
                        "not saved\n", target.c_str(), why.c_str());
        return false;
    }
    if (!aside.empty()) {
        setAside_ = aside;
        fprintf(stderr, "vantorel: settings file %s could not be read in full; it is kept as %s "
                        "and was rewritten with what could be read\n",
                target.c_str(), aside.c_str());
    }
    return true;
}

bool SettingsStore::WriteString(const std::string& key, const std::string& name,
                                const std::string& value) {
    return Modify([&](Document& doc) { doc.Write(key, name, StoredText(value)); });
}

bool SettingsStore::WriteInteger(const std::string& key, const std::string& name, int value) {
    return Modify([&](Document& doc) {
        doc.Write(key, name, std::string(kInt) + std::to_string(value));
    });
}

bool SettingsStore::WriteBool(const std::string& key, const std::string& name, bool value) {
    return WriteInteger(key, name, value ? 1 : 0);
}

bool SettingsStore::WriteValues(const std::string& key, const std::vector<Value>& values) {
    return Modify([&](Document& doc) {
        for (const auto& v : values) {
            if (const auto* text = std::get_if<std::string>(&v.Data))
                doc.Write(key, v.Name, StoredText(*text));
            else
                doc.Write(key, v.Name, std::string(kInt) + std::to_string(std::get<int>(v.Data)));
        }
    });
}

bool SettingsStore::DeleteValue(const std::string& key, const std::string& name) {
    return Modify([&](Document& doc) { doc.Delete(key, name); });
}

bool SettingsStore::DeleteKey(const std::string& key) {
    return Modify([&](Document& doc) { doc.Erase(key); });
}

}  // namespace vantorel
