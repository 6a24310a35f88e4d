#include "collectors/DriveSpaceCollector.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include "FakeSystemTree.h"
#include "support/NumberFormat.h"
#include "support/Regional.h"
#include "support/Text.h"

using namespace vantorel;
using vantorel::fake::FakeSystemTree;

namespace {

class DriveSpaceCollectorTest : public ::testing::Test {
protected:
    std::string Value(const std::string& keys, const std::string& root) {
        auto ini = TMemIniFile::FromText("[S]\n" + keys);
        TDriveSpaceCollector source;
        source.SetRoot(root);
        source.LoadFromIni(ini, "S");
        return source.GetValue();
    }
    std::string Value(const std::string& keys) { return Value(keys, tree_.Root()); }

    static struct statvfs Stat(const std::string& path) {
        struct statvfs st {};
        statvfs(path.c_str(), &st);
        return st;
    }

    FakeSystemTree tree_;
    DecimalSeparatorGuard dot_{'.'};
};

TEST_F(DriveSpaceCollectorTest, DrivesAndFolders) {
    tree_.MakeDir("/Q:/data");
    tree_.MakeDir("/proc");
    auto st = Stat(tree_.Root());
    const double kb = double(st.f_blocks) * double(st.f_frsize) / 1024;
    const std::string one = FloatToStr(kb), two = FloatToStr(2 * kb);
    struct Case {
        const char* DirPath;
        std::string Value;
    };
    const Case cases[] = {
        {"C:\\", one}, // no folder "C:": the root file system
        {"c:", one},
        {"/", one},
        {"proc", one}, // relative paths start at the root
        {"Q:\\data", one},
        {"C:\\|/", two},
        {"C:\\|", one}, // a trailing empty piece is dropped
        {"Q:\\missing", "[Disconnected]"},
        {"/missing", "[Disconnected]"},
        {"C:\\||/", "[Disconnected]"}, // an empty piece between bars stays, and fails
        {"\\\\server\\share", "[Disconnected]"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Value(std::string("DirPath=") + c.DirPath +
                        "\nResultType=Total Space\nBaseValue=KiloBytes\n"),
                  c.Value)
            << c.DirPath;
}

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
    auto a = Stat(tree_.Root()), b = Stat(other);
    const double freeA = double(a.f_bavail) * a.f_frsize, totalA = double(a.f_blocks) * a.f_frsize;
    const double freeB = double(b.f_bavail) * b.f_frsize, totalB = double(b.f_blocks) * b.f_frsize;
    const double share = (freeA + freeB) / (totalA + totalB) * 100;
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
    for (const auto& [result, value] : zero)
        EXPECT_EQ(
            Value(std::string("DirPath=/proc\nResultType=") + result + "\nBaseValue=%\n", "/"),
            value)
            << result;
}

TEST_F(DriveSpaceCollectorTest, DefaultsSaveAndDescribe) {
    TDriveSpaceCollector source;
    source.SetRoot(tree_.Root());
    auto ini = TMemIniFile::FromText("[S]\nType=TDriveSpaceCollector\n");
    source.LoadFromIni(ini, "S");
    EXPECT_EQ(source.Paths(), std::vector<std::string>{"C:\\"});
    EXPECT_NE(source.GetValue(), "[Disconnected]");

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
