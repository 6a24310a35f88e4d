#include "support/SettingsStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantorel;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vantorel-settings-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        path_ = (dir_ / "sub" / "settings.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(SettingsStoreTest, ValuesKeepTheirKind) {
    SettingsStore store(path_);
    EXPECT_EQ(store.ReadString("Instance Default", "ConfigFile", "none"), "none");
    EXPECT_EQ(store.ReadInteger("Instance Default", "WindowStatus", 2), 2);
    ASSERT_TRUE(store.WriteString("Instance Default", "ConfigFile", "sub\\Demo.ini"));
    ASSERT_TRUE(store.WriteInteger("Instance Default", "OffsetX", -40));
    ASSERT_TRUE(store.WriteBool("Instance Default", "Locked", true));
    ASSERT_TRUE(store.WriteString("General", "Counter", "12"));

    // Another reader of the same file (another instance) sees the values.
    SettingsStore other(path_);
    EXPECT_EQ(other.ReadString("instance default", "configfile", ""), "sub\\Demo.ini");
    EXPECT_EQ(other.ReadInteger("Instance Default", "OffsetX", 0), -40);
    EXPECT_TRUE(other.ReadBool("Instance Default", "Locked", false));
    // An integer read as text is of the wrong kind; a text holding a number reads as one.
    EXPECT_EQ(other.ReadString("Instance Default", "OffsetX", "def"), "def");
    EXPECT_EQ(other.ReadInteger("General", "Counter", 0), 12);
    EXPECT_EQ(other.ReadInteger("Instance Default", "ConfigFile", 7), 7);

    // Several values in one rewrite keep their kinds too.
    ASSERT_TRUE(store.WriteValues("Instance Work", {{"ConfigFile", std::string("w.ini")},
                                                    {"OffsetX", 7}}));
    EXPECT_EQ(other.ReadString("Instance Work", "ConfigFile", ""), "w.ini");
    EXPECT_EQ(other.ReadInteger("Instance Work", "OffsetX", 0), 7);

    ASSERT_TRUE(other.DeleteValue("Instance Default", "Locked"));
    EXPECT_FALSE(store.ValueExists("Instance Default", "Locked"));
    EXPECT_TRUE(store.KeyExists("General"));
    ASSERT_TRUE(store.DeleteKey("General"));
    EXPECT_FALSE(other.KeyExists("General"));
}

TEST_F(SettingsStoreTest, ConcurrentWritersLoseNothing) {
    constexpr int kProcesses = 4, kWrites = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            SettingsStore store(path_);
            bool ok = true;
            for (int i = 0; i < kWrites; ++i)
                ok = store.WriteInteger("P" + std::to_string(p), "V" + std::to_string(i), i) && ok;
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    SettingsStore store(path_);
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(store.ReadInteger("P" + std::to_string(p), "V" + std::to_string(i), -1), i);
}

TEST_F(SettingsStoreTest, DamagedFileIsKeptAside) {
    std::filesystem::create_directories(dir_ / "sub");
    const std::string damaged = "[General]\nLanguage=s:Deutsch.lng\ngarbage line\n\x01\x02\n";
    {
        std::ofstream f(path_, std::ios::binary);
        f << damaged;
    }
    SettingsStore store(path_);
    // What can be read is read.
    EXPECT_EQ(store.ReadString("General", "Language", ""), "Deutsch.lng");
    ASSERT_TRUE(store.WriteInteger("General", "X", 1));
    ASSERT_FALSE(store.SetAsidePath().empty());
    std::ifstream kept(store.SetAsidePath(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(content, damaged);
    EXPECT_EQ(store.ReadString("General", "Language", ""), "Deutsch.lng");
    EXPECT_EQ(store.ReadInteger("General", "X", 0), 1);
}

TEST_F(SettingsStoreTest, UnwritableLocationFails) {
    SettingsStore store("/proc/vantorel-cannot-write/settings.ini");
    EXPECT_FALSE(store.WriteInteger("General", "X", 1));
    EXPECT_EQ(store.ReadInteger("General", "X", 5), 5);
}

}  // namespace
