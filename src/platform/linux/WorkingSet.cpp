/*
 * Reads this process's own /proc/self/smaps, turns each mapping header into a Mapping record, and
 * marks a mapping as copied when any of its pages show as anonymous. TrimCodePages drives the
 * flow. It takes the text from the caller or from ReadSelfSmaps and parses it with ParseSmaps. A
 * first pass collects every path that is mapped executable. A second pass then asks the kernel to
 * drop the pages of each read-only, uncopied mapping of those paths. Heap trimming is a separate
 * call to malloc_trim.
 */
#include "platform/linux/WorkingSet.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>
#include <vector>

namespace vantorel {

namespace {

struct Mapping {
    uintptr_t Start = 0, End = 0;
    bool Writable = false, Executable = false, Copied = false;
    std::string Path;
};

std::string ReadSelfSmaps() {
    std::string text;
    const int fd = open("/proc/self/smaps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        // Reading stops after 64 MiB (64 << 20 = 67108864 bytes), so a file that keeps growing
        // cannot loop forever; a cut-off text only yields fewer mappings.
        if (text.size() > (size_t(64) << 20)) break; // never endless
    }
    close(fd);
    return text;
}

// "start-end perms offset dev inode path"; false for anything else.
bool ParseHeader(std::string_view line, Mapping& m) {
    unsigned long start = 0, end = 0, inode = 0;
    char perms[5] = {};
    int pathAt = 0;
    const std::string copy(line);
    // %n stores the offset reached after the inode and its trailing spaces, which is where the
    // path begins; %n is not counted in the return value, so 4 means start, end, perms and inode
    // were all read.
    if (std::sscanf(copy.c_str(), "%lx-%lx %4s %*x %*s %lu %n", &start, &end, perms, &inode,
                    &pathAt) < 4)
        return false;
    m = Mapping{};
    m.Start = start;
    m.End = end;
    m.Writable = perms[1] == 'w';
    m.Executable = perms[2] == 'x';
    // Mappings with inode 0 (anonymous memory, heap, stack) keep an empty path, so they are never
    // trimmed.
    if (inode != 0 && pathAt > 0 && size_t(pathAt) <= copy.size())
        m.Path = copy.substr(size_t(pathAt));
    return true;
}

std::vector<Mapping> ParseSmaps(std::string_view text) {
    std::vector<Mapping> list;
    size_t i = 0;
    while (i < text.size()) {
        size_t e = text.find('\n', i);
        if (e == std::string_view::npos) e = text.size();
        const std::string_view line = text.substr(i, e - i);
        i = e + 1;
        Mapping m;
        // A header is unindented and has its first space before any colon, as in "7f00-7f01 r-xp
        // ... /lib/x.so"; field lines such as "Rss:   4 kB" have the colon first. A line without a
        // colon gets npos from find, which passes this test.
        if (!line.empty() && line[0] != ' ' && line.find(':') > line.find(' ') &&
            ParseHeader(line, m)) {
            list.push_back(std::move(m));
            continue;
        }
        // Field lines before the first header have no mapping to belong to.
        if (list.empty()) continue;
        // Pages copied on write show as anonymous memory of a file mapping.
        if (line.substr(0, 10) == "Anonymous:" &&
            std::strtoul(std::string(line.substr(10)).c_str(), nullptr, 10) != 0)
            list.back().Copied = true;
    }
    return list;
}

} // namespace

void TrimHeap() {
    malloc_trim(0);
}

WorkingSetTrim TrimCodePages(const std::string* smaps) {
    const std::string text = smaps ? *smaps : ReadSelfSmaps();
    const std::vector<Mapping> maps = ParseSmaps(text);
    std::set<std::string> code;
    for (const Mapping& m : maps)
        if (m.Executable && !m.Path.empty()) code.insert(m.Path);
    WorkingSetTrim done;
    for (const Mapping& m : maps) {
        // Once a path is mapped executable anywhere, every mapping of it qualifies, including its
        // read-only data, unless it is writable or has copied pages.
        if (m.Path.empty() || m.Writable || m.Copied || !code.count(m.Path) || m.End <= m.Start)
            continue;
        // With caller text no madvise is made, so the result counts what would be trimmed; a
        // failed madvise leaves that mapping out of the count.
        if (!smaps &&
            madvise(reinterpret_cast<void*>(m.Start), m.End - m.Start, MADV_DONTNEED) != 0)
            continue;
        ++done.Mappings;
        done.Bytes += m.End - m.Start;
    }
    return done;
}

} // namespace vantorel
