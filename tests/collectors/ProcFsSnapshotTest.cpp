#include <gtest/gtest.h>

#include <thread>

#include "FakeSystemTree.h"
#include "platform/linux/ProcFs.h"

using namespace vantorel;

namespace {

std::string MemInfo(int totalKb, int freeKb) {
    return "MemTotal: " + std::to_string(totalKb) + " kB\nMemFree: " + std::to_string(freeKb) +
           " kB\nMemAvailable: " + std::to_string(freeKb) + " kB\n";
}

uint64_t FreeBytes(const ProcFs& fs) {
    auto m = fs.ReadMemInfo();
    return m ? m->Free : 0;
}

} // namespace

TEST(ProcFsSnapshot, ReadsEachFileOnceWhileItLives) {
    fake::FakeSystemTree tree;
    ProcFs fs(tree.Root());
    tree.Write("/proc/meminfo", MemInfo(1000, 100));
    {
        const ProcFs::Snapshot snapshot;
        EXPECT_EQ(FreeBytes(fs), 100u * 1024);
        tree.Write("/proc/meminfo", MemInfo(1000, 200));
        // A second reader in the same refresh sees the same figures.
        EXPECT_EQ(FreeBytes(ProcFs(tree.Root())), 100u * 1024);
        // A reader below another root gets that root's figures, and this one keeps its own.
        fake::FakeSystemTree other;
        other.Write("/proc/meminfo", MemInfo(1000, 700));
        EXPECT_EQ(FreeBytes(ProcFs(other.Root())), 700u * 1024);
        EXPECT_EQ(FreeBytes(fs), 100u * 1024);
        {
            const ProcFs::Snapshot inner;
            EXPECT_EQ(FreeBytes(fs), 100u * 1024);
        }
        EXPECT_EQ(FreeBytes(fs), 100u * 1024);
        // Another thread is not in this refresh.
        uint64_t seen = 0;
        std::thread([&] { seen = FreeBytes(fs); }).join();
        EXPECT_EQ(seen, 200u * 1024);
    }
    EXPECT_EQ(FreeBytes(fs), 200u * 1024);
    {
        const ProcFs::Snapshot next;
        EXPECT_EQ(FreeBytes(fs), 200u * 1024);
    }
    // Outside a snapshot every read asks again, as the collectors' tests expect.
    tree.Write("/proc/meminfo", MemInfo(1000, 300));
    EXPECT_EQ(FreeBytes(fs), 300u * 1024);
    tree.Write("/proc/meminfo", MemInfo(1000, 400));
    EXPECT_EQ(FreeBytes(fs), 400u * 1024);
}

TEST(ProcFsSnapshot, AMissingFileStaysMissingAndDiskSpaceIsAskedOnce) {
    fake::FakeSystemTree tree;
    ProcFs fs(tree.Root());
    tree.MakeDir("/mnt/disk");
    {
        const ProcFs::Snapshot snapshot;
        EXPECT_FALSE(fs.ReadMemInfo());
        tree.Write("/proc/meminfo", MemInfo(1000, 100));
        EXPECT_FALSE(fs.ReadMemInfo());
        ASSERT_TRUE(fs.GetDiskSpace("/mnt/disk"));
        tree.Remove("/mnt/disk");
        EXPECT_TRUE(fs.GetDiskSpace("/mnt/disk"));
    }
    EXPECT_TRUE(fs.ReadMemInfo());
    EXPECT_FALSE(fs.GetDiskSpace("/mnt/disk"));
}

TEST(ProcFsSnapshot, LinkNumbersAndSpeedsAreReadAgainOnlyAfterAWhile) {
    fake::FakeSystemTree tree;
    ProcFs fs(tree.Root());
    tree.WriteNics({{"eth0", 2, 10, 20}});
    tree.Write("/sys/class/net/eth0/speed", "100\n");
    auto speed = [&] {
        auto list = fs.ReadNetInterfaces();
        return list && list->size() == 1 ? (*list)[0].SpeedMbits : 0;
    };
    {
        const ProcFs::Snapshot snapshot;
        EXPECT_EQ(speed(), 100u);
    }
    tree.Write("/sys/class/net/eth0/speed", "1000\n");
    tree.WriteNics({{"eth0", 2, 11, 21}});
    {
        const ProcFs::Snapshot snapshot;
        // The counters are new, the link's speed is the one read a moment ago.
        auto list = fs.ReadNetInterfaces();
        ASSERT_TRUE(list && list->size() == 1);
        EXPECT_EQ((*list)[0].RxBytes, 11u);
        EXPECT_EQ((*list)[0].SpeedMbits, 100u);
        EXPECT_EQ((*list)[0].Index, 2);
    }
    EXPECT_EQ(speed(), 1000u);
}

namespace {

size_t OpenDescriptors() {
    return ProcFs("/").ListDir("/proc/self/fd").value_or(std::vector<std::string>{}).size();
}

} // namespace

TEST(ProcFsSnapshot, KernelFilesStayOpenAndAreReadAfresh) {
    // The kernel's own files are kept open and still read anew each time; a process's
    // folder and plain files are not kept.
    const ProcFs fs("/");
    std::string first, second;
    const size_t before = OpenDescriptors();
    // A new text at every read.
    ASSERT_TRUE(fs.ReadFile("/proc/sys/kernel/random/uuid", first));
    const size_t kept = OpenDescriptors();
    EXPECT_EQ(kept, before + 1);
    ASSERT_TRUE(fs.ReadFile("/proc/sys/kernel/random/uuid", second));
    EXPECT_NE(first, second);
    EXPECT_EQ(OpenDescriptors(), kept);
    ASSERT_TRUE(fs.ReadFile("/proc/1/stat", first));
    EXPECT_EQ(OpenDescriptors(), kept);
    fake::FakeSystemTree tree;
    tree.Write("/proc/uptime", "1.00 2.00\n");
    const ProcFs fake(tree.Root());
    ASSERT_TRUE(fake.ReadFile("/proc/uptime", first));
    tree.Write("/proc/uptime", "3.00 4.00\n");
    ASSERT_TRUE(fake.ReadFile("/proc/uptime", second));
    EXPECT_EQ(second, "3.00 4.00\n");
    EXPECT_EQ(OpenDescriptors(), kept);
}

// Each figure comes from its own line, in kB or bare bytes; lines no one asks for and damaged
// ones are passed over, and without MemAvailable the free, buffer and cache figures stand in.
TEST(ProcFsMemInfo, ReadsEachFigureFromItsLine) {
    fake::FakeSystemTree tree;
    ProcFs fs(tree.Root());
    tree.Write("/proc/meminfo", "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 300 kB\n"
                                "Buffers: 20 kB\nCached: 50 kB\nShmem: 999 kB\nSwapTotal: 400 kB\n"
                                "SwapFree: 350 kB\nCommitLimit: 900 kB\nCommitted_AS: 600 kB\n"
                                "Cached: lots\nHugePages_Total: 7\n");
    auto m = fs.ReadMemInfo();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Total, 1000u * 1024);
    EXPECT_EQ(m->Free, 100u * 1024);
    EXPECT_TRUE(m->HasAvailable);
    EXPECT_EQ(m->Available, 300u * 1024);
    EXPECT_EQ(m->Buffers, 20u * 1024);
    EXPECT_EQ(m->Cached, 50u * 1024);
    EXPECT_EQ(m->SwapTotal, 400u * 1024);
    EXPECT_EQ(m->SwapFree, 350u * 1024);
    EXPECT_EQ(m->CommitLimit, 900u * 1024);
    EXPECT_EQ(m->Committed, 600u * 1024);

    tree.Write("/proc/meminfo", "MemTotal: 4096\nMemFree: 1024\nBuffers: 512\nCached: 256\n");
    m = fs.ReadMemInfo();
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->HasAvailable);
    EXPECT_EQ(m->Total, 4096u);
    EXPECT_EQ(m->Available, 1024u + 512 + 256);

    tree.Write("/proc/meminfo", "MemFree: 100 kB\n");
    EXPECT_FALSE(fs.ReadMemInfo()) << "no total";
}

TEST(ProcFsRead, WholeFilesOfEverySizeAndTheLimit) {
    fake::FakeSystemTree tree;
    ProcFs fs(tree.Root());
    // Around the sizes where the reading room grows, and past the size it keeps; a small file
    // after a large one must not show the large one's tail.
    for (size_t size : {size_t(0), size_t(1), size_t(16383), size_t(16384), size_t(16385),
                        size_t(70000), size_t(300000), size_t(5)}) {
        std::string text(size, 'x');
        for (size_t i = 0; i < size; ++i) text[i] = char('a' + i * 7 % 26);
        tree.Write("/proc/sample", text);
        std::string out = "stale";
        ASSERT_TRUE(fs.ReadFile("/proc/sample", out)) << size;
        ASSERT_EQ(out, text) << size;
        // A file over the limit is refused, and nothing of it is handed out.
        if (size > 0) {
            EXPECT_FALSE(fs.ReadFile("/proc/sample", out, size - 1)) << size;
            EXPECT_TRUE(out.empty()) << size;
            EXPECT_TRUE(fs.ReadFile("/proc/sample", out, size)) << size;
        }
    }
}
