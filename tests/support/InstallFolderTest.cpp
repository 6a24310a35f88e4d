#include "support/InstallFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace vantorel;
namespace fs = std::filesystem;

namespace {

class InstallFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = (fs::temp_directory_path() / ("vantorel-install-" + std::to_string(getpid())))
                    .string() +
                "/";
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        SetInstallFolderOverride("");
        fs::remove_all(root_);
    }
    void MakeConfigs(const std::string& folder) {
        fs::create_directories(root_ + folder + "Configs");
    }
    std::string root_;
};

TEST_F(InstallFolderTest, CandidatesComeInOrderNormalisedAndOnce) {
    auto c = InstallFolderCandidates("/usr/bin", "/src/vantorel/data");
    std::vector<std::string> want{"/usr/bin/", "/usr/share/vantorel/", "/usr/data/",
                                  "/src/vantorel/data/"};
    EXPECT_EQ(c, want);

    // A program built in the source tree names its data folder twice; it is tried once.
    c = InstallFolderCandidates("/src/vantorel/build/", "/src/vantorel/data/");
    want = {"/src/vantorel/build/", "/src/vantorel/share/vantorel/", "/src/vantorel/data/"};
    EXPECT_EQ(c, want);

    // Built without a source folder: only the folders around the program.
    EXPECT_EQ(InstallFolderCandidates("/opt/v/bin/", "").size(), 3u);
}

TEST_F(InstallFolderTest, FirstFolderWithConfigsWins) {
    struct Case {
        const char* name;
        std::vector<std::string> withConfigs; // relative to root_
        std::string want;                     // relative to root_, "-" for none
    };
    const Case cases[] = {
        {"configs beside the program", {"prefix/bin/", "prefix/share/vantorel/"}, "prefix/bin/"},
        {"installed data", {"prefix/share/vantorel/"}, "prefix/share/vantorel/"},
        {"build tree", {"prefix/data/"}, "prefix/data/"},
        {"source tree elsewhere", {"src/data/"}, "src/data/"},
        {"installed before source",
         {"src/data/", "prefix/share/vantorel/"},
         "prefix/share/vantorel/"},
        {"nothing anywhere", {}, "-"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        fs::remove_all(root_);
        fs::create_directories(root_ + "prefix/bin");
        for (const auto& f : tc.withConfigs) MakeConfigs(f);
        auto found =
            FindInstallFolder(InstallFolderCandidates(root_ + "prefix/bin", root_ + "src/data"));
        EXPECT_EQ(found, tc.want == "-" ? "" : root_ + tc.want);
    }
}

TEST_F(InstallFolderTest, AFileNamedConfigsIsNotAConfigsFolder) {
    fs::create_directories(root_ + "bin");
    {
        std::FILE* f = std::fopen((root_ + "bin/Configs").c_str(), "w");
        ASSERT_TRUE(f);
        std::fclose(f);
    }
    MakeConfigs("data/");
    EXPECT_EQ(FindInstallFolder(InstallFolderCandidates(root_ + "bin", "")), root_ + "data/");
}

TEST_F(InstallFolderTest, OverrideWinsAndIsDescribed) {
    SetInstallFolderOverride(root_ + "mine");
    EXPECT_EQ(InstallFolder(), root_ + "mine/");
    EXPECT_EQ(InstallPath("Configs\\Demo.ini"), root_ + "mine/Configs/Demo.ini");
    EXPECT_EQ(InstallPath("/abs/x.png"), "/abs/x.png");
    EXPECT_EQ(DescribeInstallFolder(), "--dir " + root_ + "mine/");
    SetInstallFolderOverride("");
    EXPECT_NE(InstallFolder(), root_ + "mine/");
}

// The test program lives in a build folder of this source tree, as build/vantorel does: with no
// --dir and no DirPath it finds the repository's data folder instead of its own folder.
TEST_F(InstallFolderTest, ABuiltProgramFindsTheSourceTreesData) {
    // Read before any other use of the user settings in this process, so an empty file stands
    // in for the developer's own settings.
    setenv("VANTOREL_SETTINGS", (root_ + "settings.ini").c_str(), 1);
    const fs::path want = fs::canonical(fs::path(VANTOREL_SOURCE_DIR) / "data");
    EXPECT_EQ(fs::canonical(InstallFolder()), want);
    EXPECT_EQ(fs::canonical(DescribeInstallFolder()), want);
    EXPECT_TRUE(fs::exists(InstallPath("Configs\\Clock.ini")));
}

}  // namespace
