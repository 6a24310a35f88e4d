/*
 * Tests the drive-space source, which maps drive-letter or plain paths to folders, sums statvfs
 * figures over one or more '|'-separated paths, and reports total, free or used space in a chosen
 * unit or as a percentage. Fixture reads run against a fake tree root and its own DriveMap. The
 * static Figure and DriveMap::Resolve are checked on their own. Live tests compare the results
 * with df and with a performance counter on the running machine.
 */
#include "collectors/DriveSpaceCollector.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <sstream>
#include <sys/statvfs.h>

#include "FakeSystemTree.h"
#include "collectors/PerfCounters.h"
#include "support/NumberFormat.h"
#include "support/Regional.h"
#include "support/SettingsStore.h"
#include "support/Text.h"

using namespace vantorel;
using vantorel::fake::FakeSystemTree;

namespace {

class DriveSpaceCollectorTest : public ::testing::Test {
protected:
    // Builds a fresh source for each read: root and drive map first, then the keys loaded from a
    // one-section ini named S. Keys not given keep the source's defaults.
    std::string Value(const std::string& keys, const std::string& root) {
        auto ini = TMemIniFile::FromText("[S]\n" + keys);
        TDriveSpaceCollector source;
        source.SetRoot(root);
        source.SetDriveMap(drives_);
        source.LoadFromIni(ini, "S");
        return source.GetValue();
    }
    std::string Value(const std::string& keys) { return Value(keys, tree_.Root()); }

    // A statvfs failure is not checked. The zero-initialised struct then yields zero figures.
    static struct statvfs Stat(const std::string& path) {
        struct statvfs st {};
        statvfs(path.c_str(), &st);
        return st;
    }

    FakeSystemTree tree_;
    DriveMap drives_;
    DecimalSeparatorGuard dot_{'.'};
};

TEST_F(DriveSpaceCollectorTest, DrivesAndFolders) {
    tree_.MakeDir("/Q:/data");
    tree_.MakeDir("/proc");
    tree_.MakeDir("/mnt/data/logs");
    drives_.Set('d', "/mnt/data/");
    auto st = Stat(tree_.Root());
    // All folders in the temporary tree share one file system, so each case expects the same
    // total, blocks × fragment size / 1024 kilobytes, or twice it when two paths name it twice.
    const double kb = double(st.f_blocks) * double(st.f_frsize) / 1024;
    const std::string one = FloatToStr(kb), two = FloatToStr(2 * kb);
    struct Case {
        const char* DirPath;
        std::string Value;
    };
    const Case cases[] = {
        {"C:\\", one}, // the root file system
        {"c:", one},
        {"/", one},
        {"proc", one}, // relative paths start at the root
        {"D:\\", one}, // mapped to /mnt/data
        {"d:\\logs\\", one},
        {"E:\\", "[Disconnected]"}, // a letter that nothing maps is not the root again
        {"Q:\\data", "[Disconnected]"},
        {"C:\\|/", two},
        {"C:\\|D:\\", two},
        {"C:\\|E:\\", "[Disconnected]"},
        {"C:\\|", one}, // a trailing empty piece is dropped
        {"Q:\\missing", "[Disconnected]"},
        {"/missing", "[Disconnected]"},
        {"C:\\||/", "[Disconnected]"}, // an empty piece between bars stays, and fails
        {"\\\\server\\share", "[Disconnected]"},
        {"", ""},
    };
    // Each entry becomes a DirPath with Total Space in kilobytes. A path that does not resolve, or
    // any failing piece of a '|' list, turns the whole value into [Disconnected].
    for (const auto& c : cases)
        EXPECT_EQ(Value(std::string("DirPath=") + c.DirPath +
                        "\nResultType=Total Space\nBaseValue=KiloBytes\n"),
                  c.Value)
            << c.DirPath;
}

// The divisors are powers of 1024: 2^20, 2^30 and 2^40 bytes. Unit names must match exactly, so
// "megabytes" also gives 0.
TEST_F(DriveSpaceCollectorTest, Units) {
    auto st = Stat(tree_.Root());
    const double total = double(st.f_blocks) * double(st.f_frsize);
    const std::pair<const char*, double> cases[] = {
        {"MegaBytes", total / 1048576},
        {"GigaBytes", total / 1073741824},
        {"TeraBytes", total / 1099511627776},
    };
    for (const auto& [unit, expected] : cases)
        EXPECT_EQ(Value(std::string("DirPath=/\nResultType=Total\nBaseValue=") + unit + "\n"),
                  FloatToStr(expected))
            << unit;
    // A unit outside the list gives 0.
    for (const char* unit : {"Bytes", "megabytes", "PetaBytes"})
        EXPECT_EQ(Value(std::string("DirPath=/\nResultType=Free Space\nBaseValue=") + unit + "\n"),
                  "0")
            << unit;
}

TEST_F(DriveSpaceCollectorTest, PercentOverSeveralDrives) {
    // Two file systems: the temporary folder's and the shared-memory one.
    const std::string other = "/dev/shm";
    // The fake tree's file system and /dev/shm are assumed to be different file systems, so the
    // share mixes two sets of figures.
    auto a = Stat(tree_.Root()), b = Stat(other);
    // As df: used = blocks - free blocks; shares are of used + available.
    const double freeA = double(a.f_bavail) * a.f_frsize,
                 usedA = double(a.f_blocks - a.f_bfree) * a.f_frsize;
    const double freeB = double(b.f_bavail) * b.f_frsize,
                 usedB = double(b.f_blocks - b.f_bfree) * b.f_frsize;
    // The free share is the summed available space over summed used-plus-available space, with
    // reserved blocks in neither. The 0.5-point tolerance allows for writes between these stat
    // calls and the source's reads.
    const double share = (freeA + freeB) / (freeA + usedA + freeB + usedB) * 100;
    // Passing "/" as the root makes the absolute paths refer to the real file systems. A value
    // that does not parse becomes −1 and fails the comparison.
    auto pct = [&](const char* result) {
        auto v = ParseFloat(Value(std::string("DirPath=") + tree_.Root() + "|" + other +
                                      "\nResultType=" + result + "\nBaseValue=%\n",
                                  "/"),
                            '.');
        return v ? double(*v) : -1.0;
    };
    EXPECT_NEAR(pct("Free Space"), share, 0.5);
    EXPECT_NEAR(pct("Used Space"), 100 - share, 0.5);
    // A file system without blocks: nothing free, everything used.
    const std::pair<const char*, const char*> zero[] = {
        {"Free Space", "0"}, {"Used Space", "100"}, {"Total", "100"}};
    // /proc reports no blocks. Used is then 100 % and free 0 %, and Total as a percentage is
    // always 100.
    for (const auto& [result, value] : zero)
        EXPECT_EQ(
            Value(std::string("DirPath=/proc\nResultType=") + result + "\nBaseValue=%\n", "/"),
            value)
            << result;
}

TEST_F(DriveSpaceCollectorTest, DefaultsSaveAndDescribe) {
    TDriveSpaceCollector source;
    source.SetRoot(tree_.Root());
    source.SetDriveMap(drives_);
    auto ini = TMemIniFile::FromText("[S]\nType=TDriveSpaceCollector\n");
    source.LoadFromIni(ini, "S");
    EXPECT_EQ(source.Paths(), std::vector<std::string>{"C:\\"});
    EXPECT_NE(source.GetValue(), "[Disconnected]");

    // The trailing empty piece is dropped when loading and the middle empty one is kept, so the
    // saved DirPath loses only the last bar. The kept empty piece makes the value [Disconnected].
    auto two =
        TMemIniFile::FromText("[S]\nDirPath=C:\\||D:\\|\nResultType=Used Space\nBaseValue=%\n");
    source.LoadFromIni(two, "S");
    TMemIniFile saved;
    source.Clone()->SaveToIni(saved, "S");
    EXPECT_EQ(saved.GetText(), "[S]\nType=TDriveSpaceCollector\nDirPath=C:\\||D:\\\n"
                               "ResultType=Used Space\nBaseValue=%\n");
    EXPECT_EQ(source.GetXmlDescription(),
              "<SOURCE>\r\n<FORMATTEXT>\r\n[Disconnected]</FORMATTEXT>\r\n"
              "<DRIVESPACE DRIVE=\"C:\\||D:\\\" RETURN=\"USED\" UNIT=\"PERCENT\"/>");
}

// Each DiskSpace holds total, free and available bytes. Used = total − free = 70 GiB, free means
// available = 25 GiB, and percentages are over used + available = 95 GiB, so 70/95 ≈ 73.7 %. With
// two entries, 25 + 10 = 35 GiB available gives 35840 MiB. With no available bytes or no blocks,
// used is 100 %.
TEST(DriveSpaceFigureTest, ReservedBlocksAreNeitherUsedNorFree) {
    // 100 GiB of blocks, 30 GiB free of which 5 GiB are reserved for root.
    constexpr uint64_t G = uint64_t(1) << 30;
    const std::vector<ProcFs::DiskSpace> one{{100 * G, 30 * G, 25 * G}};
    const std::vector<ProcFs::DiskSpace> two{{100 * G, 30 * G, 25 * G}, {10 * G, 10 * G, 10 * G}};
    const std::vector<ProcFs::DiskSpace> full{{100 * G, 2 * G, 0}};
    const std::vector<ProcFs::DiskSpace> none{{0, 0, 0}};
    struct Case {
        const std::vector<ProcFs::DiskSpace>* Spaces;
        const char* Result;
        const char* Unit;
        double Value;
    };
    const Case cases[] = {
        {&one, "Free Space", "GigaBytes", 25},
        {&one, "Used Space", "GigaBytes", 70},
        {&one, "Total", "GigaBytes", 100},
        {&one, "Used Space", "%", 70.0 / 95 * 100}, // df: 74 %
        {&one, "Free Space", "%", 25.0 / 95 * 100},
        {&one, "Total", "%", 100},
        {&two, "Used Space", "%", 70.0 / 105 * 100},
        {&two, "Free Space", "MegaBytes", 35 * 1024},
        {&full, "Used Space", "%", 100}, // only the reserve is left
        {&full, "Free Space", "%", 0},
        {&none, "Used Space", "%", 100},
        {&none, "Free Space", "%", 0},
        {&one, "Free Space", "Bytes", 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(TDriveSpaceCollector::Figure(*c.Spaces, c.Result, c.Unit), c.Value, 1e-9)
            << c.Result << " " << c.Unit;
}

TEST(DriveMapTest, SettingsMapLetters) {
    FakeSystemTree tree;
    // Only the [Drives] section counts. A key may carry a colon, backslashes become slashes, and
    // an empty value removes even the default C mapping. A relative value maps nothing.
    tree.Write("/settings.ini", "[Drives]\nD=s:/mnt/data/\ne:=\\srv\\media\nF=relative\nGG=/x\n"
                                "C=\n[Other]\nH=/h\n");
    SettingsStore store(tree.PathOf("/settings.ini"));
    DriveMap map = DriveMap::FromSettings(store);
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"C:\\", std::nullopt}, // an empty text removes even C
        {"D:\\", "/mnt/data"},
        {"d:\\logs", "/mnt/data/logs"},
        {"E:", "/srv/media"},
        {"F:\\", std::nullopt}, // not an absolute folder
        {"H:\\", std::nullopt}, // another section
        {"\\\\server\\share", std::nullopt},
        {"", std::nullopt},
        {"\\tmp", "/tmp"},
        {"tmp", "/tmp"},
    };
    for (const auto& [path, folder] : cases) EXPECT_EQ(map.Resolve(path), folder) << path;
    // A default DriveMap maps C to the root file system and nothing else.
    EXPECT_EQ(DriveMap().Resolve("C:\\Users"), "/Users");
    EXPECT_EQ(DriveMap().Resolve("D:\\"), std::nullopt);
    // LettersOf looks the other way, from a folder back to its drive letter.
    EXPECT_EQ(map.LettersOf("/mnt/data"), "D:");
}

// Runs df on `path` and gives its 1-byte-block figures: size, used, available.
std::optional<std::array<double, 3>> Df(const std::string& path) {
    // -B1 gives the sizes in bytes. The path is placed in single quotes on the shell line.
    FILE* p = popen(("df -B1 --output=size,used,avail '" + path + "' 2>/dev/null").c_str(), "r");
    if (!p) return std::nullopt;
    char buf[512];
    std::string text;
    while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    // A non-zero exit status from df counts as failure, even if some text was read.
    if (pclose(p) != 0) return std::nullopt;
    // Skips df's header line and parses the three numbers of the first data line.
    std::istringstream in(text.substr(text.find('\n') + 1));
    std::array<double, 3> f{};
    if (!(in >> f[0] >> f[1] >> f[2])) return std::nullopt;
    return f;
}

TEST(DriveSpaceCollectorLiveTest, AgreesWithDf) {
    DecimalSeparatorGuard dot('.');
    auto value = [](const std::string& dirPath, const char* result, const char* unit) {
        TDriveSpaceCollector source;
        source.SetDriveMap(DriveMap());
        auto ini = TMemIniFile::FromText("[S]\nDirPath=" + dirPath + "\nResultType=" + result +
                                         "\nBaseValue=" + unit + "\n");
        source.LoadFromIni(ini, "S");
        auto v = ParseFloat(source.GetValue(), '.');
        return v ? double(*v) : -1.0;
    };
    for (const std::string path : {"/", "/dev/shm"}) {
        // The root is named by its C: letter through the default drive map. /dev/shm is passed as
        // a plain path.
        const std::string dirPath = path == "/" ? "C:\\" : path;
        const double used = value(dirPath, "Used Space", "MegaBytes");
        const double avail = value(dirPath, "Free Space", "MegaBytes");
        const double total = value(dirPath, "Total", "MegaBytes");
        const double pct = value(dirPath, "Used Space", "%");
        auto df = Df(path);
        ASSERT_TRUE(df) << "df " << path;
        const double mb = 1048576;
        // Other programs write meanwhile: allow 64 MiB of drift.
        EXPECT_NEAR(used, (*df)[1] / mb, 64) << path;
        EXPECT_NEAR(avail, (*df)[2] / mb, 64) << path;
        EXPECT_NEAR(total, (*df)[0] / mb, 1) << path;
        // df's percentage is used over used-plus-available. An empty file system counts as 100 %
        // used, as the source does.
        const double dfPct = (*df)[1] + (*df)[2] > 0 ? (*df)[1] / ((*df)[1] + (*df)[2]) * 100 : 100;
        EXPECT_NEAR(pct, dfPct, 0.1) << path;
    }
}

// The LogicalDisk(C:) counters must agree with df for the root file system: % Free Space over
// used-plus-available, Free Megabytes as available bytes / 2^20.
TEST(DriveSpaceCollectorLiveTest, LogicalDiskAgreesWithDf) {
    PerfQuery q;
    auto free = q.AddCounter("\\LogicalDisk(C:)\\% Free Space");
    auto megabytes = q.AddCounter("\\LogicalDisk(C:)\\Free Megabytes");
    ASSERT_NE(free, 0u);
    q.Collect();
    auto df = Df("/");
    ASSERT_TRUE(df);
    ASSERT_TRUE(q.FormattedValue(free));
    const double usable = (*df)[1] + (*df)[2];
    EXPECT_NEAR(*q.FormattedValue(free), usable > 0 ? (*df)[2] / usable * 100 : 0, 0.1);
    EXPECT_NEAR(*q.FormattedValue(megabytes), (*df)[2] / 1048576, 64);
}

// On this machine the root's used percentage must parse and lie in (0, 100].
TEST(DriveSpaceCollectorLiveTest, ReadsThisMachine) {
    DecimalSeparatorGuard dot('.');
    TDriveSpaceCollector source;
    auto ini = TMemIniFile::FromText("[S]\nDirPath=C:\\\nResultType=Used Space\nBaseValue=%\n");
    source.LoadFromIni(ini, "S");
    auto v = ParseFloat(source.GetValue(), '.');
    ASSERT_TRUE(v) << source.GetValue();
    EXPECT_GT(*v, 0);
    EXPECT_LE(*v, 100);
}

} // namespace
