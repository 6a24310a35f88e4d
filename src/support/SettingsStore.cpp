#include "support/SettingsStore.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Text.h"

namespace vantorel {

namespace {

// Values carry their kind: "s:" text, "i:" integer. A value without a prefix (written by
// hand) is text.
constexpr const char* kText = "s:";
constexpr const char* kInt = "i:";

void MakeParents(const std::string& path) {
    for (size_t p = path.find('/', 1); p != std::string::npos; p = path.find('/', p + 1))
        mkdir(path.substr(0, p).c_str(), 0700);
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

bool SettingsStore::Parse(const std::string& bytes, TMemIniFile& into) {
    into.SetText(DecodeText(bytes));
    if (bytes.find('\0') != std::string::npos || !IsValidUtf8(bytes)) return false;
    // Every kept line must be a header or a name=value line; anything else means the file was
    // not written by us and may hold something the parse lost.
    bool inSection = false;
    for (const auto& raw : Split(bytes, '\n')) {
        std::string line = Trim(raw);
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            inSection = true;
            continue;
        }
        if (!inSection || line.find('=') == std::string::npos) return false;
    }
    return true;
}

SettingsStore::Stamp SettingsStore::Look() const {
    struct stat st;
    Stamp now;
    now.size = -1;
    if (stat(path_.c_str(), &st) == 0)
        now = {st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return now;
}

void SettingsStore::Refresh() {
    // A rewrite always makes a new file (rename), so the inode tells changes apart even
    // within one clock tick.
    Stamp now = Look();
    if (now == stamp_) return;
    stamp_ = now;
    std::string bytes;
    data_ = TMemIniFile();
    damaged_ = false;
    if (now.size < 0 || !ReadFileBytes(path_, bytes)) return;
    damaged_ = !Parse(bytes, data_);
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
    if (raw->rfind(kInt, 0) == 0 && ParseInteger(raw->substr(2))) return def;
    return *raw;
}

int SettingsStore::ReadInteger(const std::string& key, const std::string& name, int def) {
    auto raw = Raw(key, name);
    if (!raw) return def;
    std::string v = (raw->rfind(kText, 0) == 0 || raw->rfind(kInt, 0) == 0) ? raw->substr(2) : *raw;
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

bool SettingsStore::Modify(const std::function<void(TMemIniFile&)>& change) {
    std::lock_guard lock(mutex_);
    if (lockFd_ < 0) {
        MakeParents(path_);
        lockFd_ = open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    FileLock fileLock(lockFd_);
    Refresh();  // another process may have written since we looked
    if (damaged_) {
        setAside_ = path_ + ".damaged-" + std::to_string(time(nullptr));
        if (rename(path_.c_str(), setAside_.c_str()) != 0) return false;
        fprintf(stderr, "vantorel: settings file %s could not be read in full; kept as %s\n",
                path_.c_str(), setAside_.c_str());
        damaged_ = false;
    }
    TMemIniFile changed = data_;
    change(changed);
    std::string text = "; Vantorel settings. s: marks a text value, i: an integer.\n" +
                       changed.GetText();
    if (!WriteFileAtomic(path_, text)) return false;
    data_ = std::move(changed);
    stamp_ = Look();
    return true;
}

bool SettingsStore::WriteString(const std::string& key, const std::string& name,
                                const std::string& value) {
    return Modify([&](TMemIniFile& ini) { ini.WriteString(key, name, kText + value); });
}

bool SettingsStore::WriteInteger(const std::string& key, const std::string& name, int value) {
    return Modify(
        [&](TMemIniFile& ini) { ini.WriteString(key, name, kInt + std::to_string(value)); });
}

bool SettingsStore::WriteBool(const std::string& key, const std::string& name, bool value) {
    return WriteInteger(key, name, value ? 1 : 0);
}

bool SettingsStore::WriteValues(const std::string& key, const std::vector<Value>& values) {
    return Modify([&](TMemIniFile& ini) {
        for (const auto& v : values) {
            if (const auto* text = std::get_if<std::string>(&v.Data))
                ini.WriteString(key, v.Name, kText + *text);
            else
                ini.WriteString(key, v.Name, kInt + std::to_string(std::get<int>(v.Data)));
        }
    });
}

bool SettingsStore::DeleteValue(const std::string& key, const std::string& name) {
    return Modify([&](TMemIniFile& ini) { ini.DeleteKey(key, name); });
}

bool SettingsStore::DeleteKey(const std::string& key) {
    return Modify([&](TMemIniFile& ini) { ini.EraseSection(key); });
}

}  // namespace vantorel
