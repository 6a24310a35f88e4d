/*
 * Loads and saves whole files and keeps INI files in memory. ReadRegularFile reads a regular file
 * within a size limit and tells a missing file from a refused one. WriteFileAtomic replaces a file
 * through a temporary copy and rename. TCustomIniFile parses integers, booleans and floats out of
 * ReadString and writes them through WriteString, recording at most one problem per key.
 * TMemIniFile keeps sections in file order with a lowercase name index that SetText, FindOrAdd and
 * EraseSection keep in step, and GetText and UpdateFile write them back.
 */
#include "support/IniFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "support/NumberFormat.h"
#include "support/Regional.h"
#include "support/Text.h"

namespace vantorel {

FileReadResult ReadRegularFile(const std::string& path, std::string& out, size_t maxBytes,
                               std::string* why, struct stat* info) {
    // Stores the reason when the caller asked for one and reports the file as refused.
    auto refuse = [&](std::string reason) {
        if (why) *why = std::move(reason);
        return FileReadResult::Refused;
    };
    out.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the type check follows.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Only a file that does not exist counts as missing; every other open error is refused
        // with the system's message.
        if (errno == ENOENT) return FileReadResult::Missing;
        return refuse(strerror(errno));
    }
    struct stat st;
    // Directories, FIFOs and devices are refused after opening, using the descriptor itself, so
    // the checked file is the one read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return refuse("not a regular file");
    }
    // The stated size is checked before any memory is reserved.
    if (uint64_t(st.st_size) > maxBytes) {
        close(fd);
        return refuse("larger than " + std::to_string(maxBytes) + " bytes");
    }
    try {
        out.reserve(size_t(st.st_size));
        char buf[65536];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                std::string reason = strerror(errno);
                close(fd);
                out.clear();
                return refuse(reason);
            }
            if (n == 0) break;
            // The file may grow while it is read.
            if (out.size() + size_t(n) > maxBytes) {
                close(fd);
                out.clear();
                return refuse("larger than " + std::to_string(maxBytes) + " bytes");
            }
            out.append(buf, size_t(n));
        }
    } catch (const std::bad_alloc&) {
        close(fd);
        out.clear();
        out.shrink_to_fit();
        return refuse("not enough memory to read it");
    }
    close(fd);
    // info is filled only on success, with the status taken before reading.
    if (info) *info = st;
    return FileReadResult::Ok;
}

bool ReadFileBytes(const std::string& path, std::string& out) {
    return ReadRegularFile(path, out, kMaxFileBytes) == FileReadResult::Ok;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes) {
    // The process id keeps two processes from sharing a temporary file: "a.ini" from process 4242
    // goes through "a.ini.tmp.4242".
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        // Partial writes continue the loop; an error or a zero-byte write gives up and removes the
        // temporary file.
        if (w <= 0) {
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        done += size_t(w);
    }
    // rename puts the new contents in place in one step, so readers see either the old file or the
    // complete new one. A failed close counts as failure.
    if (close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// ---- TCustomIniFile ----

void TCustomIniFile::ReportProblem(const std::string& section, const std::string& key,
                                   const std::string& value, const char* expected) const {
    // Only the first problem per section and key, compared case-insensitively, is kept.
    for (const auto& p : problems_)
        if (SameText(p.Section, section) && SameText(p.Key, key)) return;
    problems_.push_back({section, key, value, expected});
}

int TCustomIniFile::ReadInteger(const std::string& section, const std::string& key,
                                int def) const {
    std::string v = ReadString(section, key, "");
    // An absent or empty value gives the default without a report; text that does not parse gives
    // the default and one report.
    if (v.empty()) return def;
    auto n = ParseInteger(v);
    if (!n) {
        ReportProblem(section, key, v, "integer");
        return def;
    }
    return int(*n);
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& key,
                              bool def) const {
    std::string v = ReadString(section, key, "");
    if (v.empty()) return def;
    auto n = ParseInteger(v);
    if (!n) {
        ReportProblem(section, key, v, "boolean");
        return def;
    }
    // Any nonzero integer reads as true. WriteBool writes 1 or 0, which reads back the same.
    return *n != 0;
}

double TCustomIniFile::ReadFloat(const std::string& section, const std::string& key,
                                 double def) const {
    std::string v = ReadString(section, key, "");
    if (v.empty()) return def;
    auto n = ParseFloat(v, DecimalSeparator());
    // Parsing uses the regional decimal separator. Text that parses but lies beyond the largest
    // finite double is also reported, so the cast below stays finite.
    if (!n || *n > 1.7976931348623157e308L || *n < -1.7976931348623157e308L) {
        ReportProblem(section, key, v, "number");
        return def;
    }
    return double(*n);
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TCustomIniFile::WriteFloat(const std::string& section, const std::string& key,
                                double value) {
    WriteString(section, key, FloatToStr(value));
}

// ---- TMemIniFile ----

TMemIniFile::TMemIniFile(const std::string& fileName) : fileName_(fileName) {
    std::string bytes, why;
    // A missing file gives an empty, unloaded object with no error; a refused one records the
    // reason in loadError_.
    switch (ReadRegularFile(fileName, bytes, kMaxFileBytes, &why)) {
    case FileReadResult::Missing:
        return;
    case FileReadResult::Refused:
        loadError_ = why;
        return;
    case FileReadResult::Ok:
        break;
    }
    // Running out of memory while decoding or parsing drops any partial sections, so the object
    // stays empty.
    try {
        SetText(DecodeText(bytes));
        loaded_ = true;
    } catch (const std::bad_alloc&) {
        sections_.clear();
        index_.clear();
        loadError_ = "not enough memory to read it";
    }
}

TMemIniFile TMemIniFile::FromText(std::string_view text) {
    // The object has no file name, so UpdateFile on it returns false.
    TMemIniFile ini;
    ini.SetText(text);
    return ini;
}

void TMemIniFile::SetText(std::string_view text) {
    sections_.clear();
    index_.clear();
    Section* current = nullptr;
    size_t i = 0;
    while (i < text.size()) {
        size_t e = i;
        while (e < text.size() && text[e] != '\n' && text[e] != '\r') ++e;
        std::string_view raw = text.substr(i, e - i);
        i = e;
        // Steps past the line end: "\n" and a lone "\r" take one character and "\r\n" takes two,
        // so "a\r\nb" gives the lines "a" and "b".
        if (i < text.size() && text[i++] == '\r' && i < text.size() && text[i] == '\n') ++i;
        // An over-long line is skipped and reported with its section, its start as key and its
        // length as value.
        if (raw.size() > kMaxIniLineBytes) {
            ReportProblem(current ? current->Name : std::string(),
                          std::string(Utf8Left(Trim(raw.substr(0, 64)), 32)),
                          std::to_string(raw.size()), "line");
            continue;
        }

        std::string line = Trim(raw);
        // Blank lines, and lines that start with ';' after trimming, are dropped, so GetText does
        // not write them back.
        if (line.empty() || line[0] == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
            std::string lower = LowerCase(name);
            auto it = index_.find(lower);
            // A repeated header, matched case-insensitively, empties the earlier section and takes
            // the new spelling while keeping its place.
            if (it != index_.end()) {
                // Only the lines under the last header of a name are seen.
                current = &sections_[it->second];
                current->Lines.clear();
                current->Name = name;
            } else {
                index_.emplace(std::move(lower), sections_.size());
                sections_.push_back({name, {}});
                current = &sections_.back();
            }
            continue;
        }
        // Lines before the first header are ignored.
        if (!current) continue;
        size_t eq = line.find('=');
        // A line without '=' is kept as text, so GetText writes it back.
        if (eq == std::string::npos) {
            current->Lines.push_back({"", line, false});
        } else {
            // The line is split at the first '=', so "Path = a=b" gives key "Path" and value
            // "a=b".
            current->Lines.push_back(
                {Trim(std::string_view(line).substr(0, eq)),
                 Trim(std::string_view(line).substr(eq + 1)), true});
        }
    }
}

std::string TMemIniFile::GetText() const {
    std::string out;
    for (const auto& s : sections_) {
        // A blank line separates sections. Keys are written as key=value with no spaces and with
        // \n line ends.
        if (!out.empty()) out += "\n";
        out += "[" + s.Name + "]\n";
        for (const auto& l : s.Lines) {
            if (l.HasEquals) out += l.Key + "=" + l.Value + "\n";
            else out += l.Value + "\n";
        }
    }
    return out;
}

bool TMemIniFile::UpdateFile() const {
    if (fileName_.empty()) return false;
    return WriteFileAtomic(fileName_, GetText());
}

const TMemIniFile::Section* TMemIniFile::Find(const std::string& section) const {
    auto it = index_.find(LowerCase(section));
    return it == index_.end() ? nullptr : &sections_[it->second];
}

TMemIniFile::Section& TMemIniFile::FindOrAdd(const std::string& section) {
    std::string lower = LowerCase(section);
    auto it = index_.find(lower);
    if (it != index_.end()) return sections_[it->second];
    index_.emplace(std::move(lower), sections_.size());
    sections_.push_back({section, {}});
    return sections_.back();
}

const TMemIniFile::Line* TMemIniFile::FindKey(const Section& s, const std::string& key) const {
    // The search runs from the end, so with a repeated key the last line wins; keys are compared
    // case-insensitively.
    for (auto it = s.Lines.rbegin(); it != s.Lines.rend(); ++it)
        if (it->HasEquals && SameText(it->Key, key)) return &*it;
    return nullptr;
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
    const Section* s = Find(section);
    if (!s) return def;
    const Line* l = FindKey(*s, key);
    return l ? l->Value : def;
}

void TMemIniFile::WriteString(const std::string& section, const std::string& key,
                              const std::string& value) {
    Section& s = FindOrAdd(section);
    // The last matching line is changed in place. FindKey returns a const pointer, but the section
    // here is not const.
    if (Line* l = const_cast<Line*>(FindKey(s, key))) {
        l->Value = value;
        return;
    }
    // A new key goes at the end of its section, and FindOrAdd adds a missing section at the end of
    // the file.
    s.Lines.push_back({key, value, true});
}

bool TMemIniFile::SectionExists(const std::string& section) const {
    const Section* s = Find(section);
    // A section with a header but no lines counts as absent.
    return s && !s->Lines.empty();
}

bool TMemIniFile::ValueExists(const std::string& section, const std::string& key) const {
    const Section* s = Find(section);
    return s && FindKey(*s, key);
}

std::vector<std::string> TMemIniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const auto& s : sections_) names.push_back(s.Name);
    return names;
}

std::vector<std::string> TMemIniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> keys;
    const Section* s = Find(section);
    if (!s) return keys;
    for (const auto& l : s->Lines) {
        if (!l.HasEquals) continue;
        bool seen = false;
        // Each key is listed once, with its first spelling, in order of first appearance.
        for (const auto& k : keys) seen = seen || SameText(k, l.Key);
        if (!seen) keys.push_back(l.Key);
    }
    return keys;
}

void TMemIniFile::EraseSection(const std::string& section) {
    auto it = index_.find(LowerCase(section));
    if (it == index_.end()) return;
    size_t slot = it->second;
    // Erasing shifts every later section down by one, so the whole index is rebuilt.
    sections_.erase(sections_.begin() + slot);
    index_.clear();
    for (size_t i = 0; i < sections_.size(); ++i) index_.emplace(LowerCase(sections_[i].Name), i);
}

void TMemIniFile::DeleteKey(const std::string& section, const std::string& key) {
    auto it = index_.find(LowerCase(section));
    if (it == index_.end()) return;
    auto& lines = sections_[it->second].Lines;
    // Every line with the key goes, not only the last one that FindKey would read. The section
    // stays even when left empty.
    std::erase_if(lines, [&](const Line& l) { return l.HasEquals && SameText(l.Key, key); });
}

}  // namespace vantorel
