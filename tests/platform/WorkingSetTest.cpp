/*
 * Tests TrimCodePages, which reads smaps-style text and counts the file-backed mappings it may
 * hand back to the kernel. Synthetic entries show which mappings qualify and how their sizes add
 * up. Damaged text must yield no mappings. A final run on the live process shows that the program
 * still works after its pages are dropped.
 */
#include "platform/linux/WorkingSet.h"

#include <gtest/gtest.h>

#include <string>

using namespace vantorel;

namespace {

std::string Mapping(const std::string& range, const std::string& perms, unsigned inode,
                    const std::string& path, int anonymousKb) {
    // Each entry is a header line followed by Size, Rss, Anonymous and VmFlags lines. A nonzero
    // Anonymous count marks a mapping whose pages were written.
    return range + " " + perms + " 00000000 08:01 " + std::to_string(inode) + "    " + path +
           "\nSize:                 16 kB\nRss:                  16 kB\nAnonymous:      " +
           std::to_string(anonymousKb) + " kB\nVmFlags: rd mr mw me\n";
}

} // namespace

TEST(WorkingSet, TrimsOnlyUnwrittenMappingsOfCodeFiles) {
    const std::string smaps =
        Mapping("1000-2000", "r--p", 7, "/usr/lib/libA.so", 0) +           // read-only data: yes
        Mapping("2000-5000", "r-xp", 7, "/usr/lib/libA.so", 0) +           // code: yes
        Mapping("5000-6000", "r--p", 7, "/usr/lib/libA.so", 4) +           // relocated RELRO: no
        Mapping("6000-7000", "rw-p", 7, "/usr/lib/libA.so", 4) +           // data: no
        Mapping("7000-8000", "rw-p", 0, "", 4) +                           // bss: no
        Mapping("8000-9000", "r--s", 9, "/usr/share/fonts/a.ttf", 0) +     // not code: no
        Mapping("9000-a000", "r-xp", 11, "/opt/v/vantorel (deleted)", 0) + // rebuilt: yes
        Mapping("a000-b000", "rw-s", 12, "/SYSV00000000 (deleted)", 0) +   // shared memory: no
        Mapping("b000-c000", "r-xp", 0, "[vdso]", 0);                      // no file: no
    // Passing the text parses it instead of the process's own smaps; the no-argument form below
    // acts on the running process.
    const WorkingSetTrim done = TrimCodePages(&smaps);
    EXPECT_EQ(done.Mappings, 3u);
    // Sizes are the end minus the start of each hex range: 2000-1000, 5000-2000 and a000-9000 for
    // the three mappings that qualify.
    EXPECT_EQ(done.Bytes, 0x1000u + 0x3000u + 0x1000u);
}

TEST(WorkingSet, DamagedTextTrimsNothing) {
    // The cases are empty text, text with no mapping header, a header whose range is not hex, and
    // an Anonymous line with no header before it.
    for (const std::string& smaps : {std::string(), std::string("garbage\n\n"),
                                     std::string("zz-yy r-xp 0 0 0 /x\nAnonymous: 0 kB\n"),
                                     std::string("Anonymous: 4 kB\n")}) {
        EXPECT_EQ(TrimCodePages(&smaps).Mappings, 0u) << smaps;
    }
}

TEST(WorkingSet, TheProgramRunsOnAfterItsOwnPagesWentBack) {
    TrimHeap();
    const WorkingSetTrim done = TrimCodePages();
    // The test binary itself maps at least one unwritten code file, so the live run must find
    // something.
    EXPECT_GT(done.Mappings, 0u);
    // The code and constants come back from the file on their first use.
    std::string text = "after";
    text += std::to_string(done.Mappings);
    // Building and slicing the string runs library code and reads constants, so reaching the check
    // shows the process survived the trim.
    EXPECT_EQ(text.substr(0, 5), "after");
}
