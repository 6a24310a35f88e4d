/*
 * Checks SettingsStore, which keeps typed settings in an INI-style file that several processes may
 * share. Each value is stored with its kind, texts as "s:" and integers and booleans as "i:".
 * Every write goes back to the file, so another store on the same path sees it at once, and a
 * damaged file is copied aside before it is rewritten. The tests fork children to write at the
 * same time, to drop privileges or to limit file size, and check that a file the store cannot read
 * stays exactly as it was.
 */
#include "support/SettingsStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantorel;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vantorel-settings-" + std::to_string(getpid()));
        // Clears leftovers from an earlier run with the same process id; the "sub" folder is left
        // for the store to create on its first write.
        std::filesystem::remove_all(dir_);
        path_ = (dir_ / "sub" / "settings.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes raw bytes and creates the folder, so a test can plant any file content.
    void Put(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << bytes;
    }
    static std::string Get(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), {});
    }
    // Names in the settings folder other than the file itself.
    std::vector<std::string> Others() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_ / "sub")) {
            std::string n = e.path().filename().string();
            // The lock file kept beside the settings is expected, so it is left out; any other
            // name is a temporary or set-aside file left behind.
            if (n != "settings.ini" && n != "settings.ini.lock") names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Runs `body` in a child process that is stopped after 10 s, so a store that blocks fails
    // the test instead of hanging it. The child's exit status is `body`'s result.
    static int InChild(const std::function<bool()>& body) {
        pid_t pid = fork();
        if (pid == 0) {
            // SIGALRM ends the child after 10 s; waitpid then sees a signal, and the result is 128
            // plus its number, which is never 0.
            alarm(10);
            // _exit skips the atexit handlers and test framework teardown that the child copied
            // from the parent.
            _exit(body() ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(SettingsStoreTest, ValuesKeepTheirKind) {
    SettingsStore store(path_);
    EXPECT_EQ(store.ReadString("Instance Default", "ConfigFile", "none"), "none");
    EXPECT_EQ(store.ReadInteger("Instance Default", "WindowStatus", 2), 2);
    // The backslash is part of the text, not an escape, and it reads back as written.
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
    // A text that is not a number also gives the default.
    EXPECT_EQ(other.ReadInteger("Instance Default", "ConfigFile", 7), 7);

    // Several values in one rewrite keep their kinds too.
    ASSERT_TRUE(store.WriteValues("Instance Work", {{"ConfigFile", std::string("w.ini")},
                                                    {"OffsetX", 7}}));
    EXPECT_EQ(other.ReadString("Instance Work", "ConfigFile", ""), "w.ini");
    EXPECT_EQ(other.ReadInteger("Instance Work", "OffsetX", 0), 7);

    // A delete through one store is seen by the other, so reads do not rely on a copy taken when
    // the store was built.
    ASSERT_TRUE(other.DeleteValue("Instance Default", "Locked"));
    EXPECT_FALSE(store.ValueExists("Instance Default", "Locked"));
    EXPECT_TRUE(store.KeyExists("General"));
    // DeleteKey removes a whole section: a "Key" here names a section.
    ASSERT_TRUE(store.DeleteKey("General"));
    EXPECT_FALSE(other.KeyExists("General"));
}

TEST_F(SettingsStoreTest, ConcurrentWritersLoseNothing) {
    // Four processes each write 25 values to their own section. Every write must merge with what
    // the others saved, so all 100 values must survive.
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
        // A child that died or saw a failed write fails the test.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    SettingsStore store(path_);
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(store.ReadInteger("P" + std::to_string(p), "V" + std::to_string(i), -1), i);
}

TEST_F(SettingsStoreTest, DamagedFileIsKeptAside) {
    std::filesystem::create_directories(dir_ / "sub");
    // A readable key between a line without "=" and a line of control bytes.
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
    // The set-aside copy holds the damaged bytes unchanged.
    EXPECT_EQ(content, damaged);
    // After the rewrite, the readable value is still there and the new one has been added.
    EXPECT_EQ(store.ReadString("General", "Language", ""), "Deutsch.lng");
    EXPECT_EQ(store.ReadInteger("General", "X", 0), 1);
}

TEST_F(SettingsStoreTest, UnwritableLocationFails) {
    // No folder can be created under /proc, so the write must fail.
    SettingsStore store("/proc/vantorel-cannot-write/settings.ini");
    EXPECT_FALSE(store.WriteInteger("General", "X", 1));
    // The failed write leaves no value behind in memory: the read still gives the default 5.
    EXPECT_EQ(store.ReadInteger("General", "X", 5), 5);
}

TEST_F(SettingsStoreTest, WhatCannotBeReadIsNeverReplaced) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
    };
    // Each case makes a settings file the store must not read: a fifo, a link to /dev/zero, a
    // directory, a file of 64 << 20 bytes (64 MiB) taken as too large, and a file with mode 0.
    const Case cases[] = {
        {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero",
         [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
        {"directory", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"too large", [](const std::string& p) {
             { std::ofstream f(p); f << "[General]\nX=i:1\n"; }
             std::filesystem::resize_file(p, 64 << 20);
         }},
        {"no permission", [](const std::string& p) {
             { std::ofstream f(p); f << "[General]\nLanguage=s:Deutsch.lng\n"; }
             chmod(p.c_str(), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "sub");
        // The folder is open to all, so only the file itself stands in the way.
        chmod((dir_ / "sub").c_str(), 0777);
        chmod(dir_.c_str(), 0755);
        c.make(path_);
        struct stat before;
        // lstat looks at the link itself, so a replaced link would show up as a new inode or mode.
        ASSERT_EQ(lstat(path_.c_str(), &before), 0);
        // Root can read a file even with mode 0, so only in that case does the child switch to
        // user and group 65534; the group is changed first, because after setuid it no longer
        // could be.
        const bool dropRoot = std::string(c.what) == "no permission" && geteuid() == 0;
        EXPECT_EQ(InChild([&] {
                      // Root reads any file: be someone who may not.
                      if (dropRoot && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
                      SettingsStore store(path_);
                      return store.ReadInteger("General", "X", 5) == 5 &&
                             !store.WriteInteger("General", "X", 1) &&
                             store.ReadString("General", "Language", "none") == "none";
                  }),
                  0);
        struct stat after;
        ASSERT_EQ(lstat(path_.c_str(), &after), 0);
        // Same inode, mode and size: the file was neither rewritten nor replaced by a rename.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        // No temporary or set-aside file may be left in the folder either.
        EXPECT_TRUE(Others().empty());
    }
}

TEST_F(SettingsStoreTest, FullDiskLeavesTheDamagedFileInPlace) {
    const std::string damaged = "[General]\nLanguage=s:Deutsch.lng\njunk\x01junk\n";
    Put(path_, damaged);
    EXPECT_EQ(InChild([&] {
                  // A disk with room for no more than a few bytes.
                  signal(SIGXFSZ, SIG_IGN);
                  // A file size limit of 16 bytes makes any larger write fail; with SIGXFSZ
                  // ignored, that shows up as a failed write instead of killing the child.
                  rlimit limit{16, 16};
                  setrlimit(RLIMIT_FSIZE, &limit);
                  SettingsStore store(path_);
                  return !store.WriteInteger("General", "X", 1);
              }),
              0);
    // Neither a rewrite nor a set-aside copy may survive: the file keeps its bytes and the folder
    // holds nothing else.
    EXPECT_EQ(Get(path_), damaged);
    EXPECT_TRUE(Others().empty());
    SettingsStore store(path_);
    EXPECT_EQ(store.ReadString("General", "Language", ""), "Deutsch.lng");
}

TEST_F(SettingsStoreTest, EverySetAsideKeepsItsOwnName) {
    SettingsStore store(path_);
    std::vector<std::string> asides;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        // A new damaged file is renamed over the old one each round, so every write meets fresh
        // damage.
        Put(path_ + ".new", "[General]\nN=i:" + std::to_string(i) + "\n\x02\n");
        std::filesystem::rename(path_ + ".new", path_);
        ASSERT_TRUE(store.WriteInteger("General", "X", i));
        // Three writes must give three different set-aside names, each one named in a message on
        // stderr.
        asides.push_back(store.SetAsidePath());
    }
    const std::string err = testing::internal::GetCapturedStderr();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Get(asides[i]), "[General]\nN=i:" + std::to_string(i) + "\n\x02\n");
        EXPECT_NE(err.find("kept as " + asides[i]), std::string::npos) << err;
    }
    EXPECT_EQ(std::set<std::string>(asides.begin(), asides.end()).size(), 3u);
    // N comes from the last planted file and survives the rewrite.
    EXPECT_EQ(store.ReadInteger("General", "N", -1), 2);
}

TEST_F(SettingsStoreTest, LinksModesCommentsAndBomStay) {
    const std::string real = (dir_ / "real" / "mine.ini").string();
    const std::string bom = "\xEF\xBB\xBF";
    // Comments, stray text, a note line and CRLF endings, which a rewrite must keep byte for byte.
    const std::string original = bom +
        "; my settings\r\n"
        "stray text before any section\r\n"
        "[General]\r\n"
        "; the language I use\r\n"
        "Language=s:Deutsch.lng\r\n"
        "a note of mine\r\n"
        "\r\n"
        "; next comes the default instance\r\n"
        "[Instance Default]\r\n"
        "Locked=i:0\r\n";
    Put(real, original);
    // The target is read-only and is reached through a relative link; the test expects both its
    // mode and the link to stay.
    chmod(real.c_str(), 0444);
    std::filesystem::create_directories(dir_ / "sub");
    std::filesystem::create_symlink("../real/mine.ini", path_);

    SettingsStore store(path_);
    ASSERT_TRUE(store.WriteString("General", "Language", "English.lng"));
    ASSERT_TRUE(store.WriteInteger("General", "Count", 3));
    ASSERT_TRUE(store.WriteBool("Instance Work", "Locked", true));
    EXPECT_TRUE(store.SetAsidePath().empty());  // a BOM is no damage

    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    // Only the changed line differs in place, and it keeps its CRLF. The new key goes after the
    // section's last non-blank line with a plain "\n", and the new section is added at the end
    // after an empty line.
    EXPECT_EQ(Get(real), bom +
        "; my settings\r\n"
        "stray text before any section\r\n"
        "[General]\r\n"
        "; the language I use\r\n"
        "Language=s:English.lng\r\n"
        "a note of mine\r\n"
        "Count=i:3\n"
        "\r\n"
        "; next comes the default instance\r\n"
        "[Instance Default]\r\n"
        "Locked=i:0\r\n"
        "\n"
        "[Instance Work]\n"
        "Locked=i:1\n");
    SettingsStore other(path_);
    EXPECT_EQ(other.ReadString("General", "Language", ""), "English.lng");

    ASSERT_TRUE(store.WriteString("General", "Language", "Deutsch.lng"));
    ASSERT_TRUE(store.DeleteValue("General", "Count"));
    ASSERT_TRUE(store.DeleteKey("Instance Work"));
    // Undoing every change restores the original bytes exactly, so the added key, the added
    // section and its empty line are removed again.
    EXPECT_EQ(Get(real), original);
    EXPECT_TRUE(Others().empty());

    // A link to a file that is not there yet: the file is made where the link points.
    const std::string linked = (dir_ / "sub" / "linked.ini").string();
    std::filesystem::create_symlink("../real/later.ini", linked);
    SettingsStore later(linked);
    ASSERT_TRUE(later.WriteInteger("General", "X", 4));
    EXPECT_TRUE(std::filesystem::is_symlink(linked));
    SettingsStore target((dir_ / "real" / "later.ini").string());
    EXPECT_EQ(target.ReadInteger("General", "X", 0), 4);
}

TEST_F(SettingsStoreTest, TextsReadBackExactly) {
    // Each text holds something a line-based file could misread: bytes that are not UTF-8, line
    // breaks and a header inside the text, blanks at either end, a backslash, control bytes, and
    // the empty text.
    const std::string values[] = {
        "caf\xE9.ini",           // Latin-1, not UTF-8
        "\xC3",                  // a cut UTF-8 sequence
        "ünïcode\\Demo.ini",    // plain UTF-8 stays as it is
        "line\nbreak\r[General]",
        "trailing blank ",
        " leading blank",
        "\\x41 is not an escape",
        "tab\tand\x01control",
        "",
    };
    SettingsStore store(path_);
    for (const auto& v : values) {
        SCOPED_TRACE(v);
        ASSERT_TRUE(store.WriteString("Instance Default", "ConfigFile", v));
        SettingsStore other(path_);
        EXPECT_EQ(other.ReadString("Instance Default", "ConfigFile", "?"), v);
        // The "[General]" inside the text must not become a section of its own.
        EXPECT_FALSE(other.KeyExists("General"));
        // Bytes that need escaping are not damage, so nothing is set aside.
        EXPECT_TRUE(store.SetAsidePath().empty());
    }
    ASSERT_TRUE(store.WriteString("Instance Default", "ConfigFile", "ünïcode\\Demo.ini"));
    // Valid UTF-8 is written as plain bytes, not escaped.
    EXPECT_NE(Get(path_).find("ConfigFile=s:ünïcode\\Demo.ini\n"), std::string::npos);

    // Files written before texts were escaped hold the bytes of such names as they are.
    Put(path_, "[Instance Default]\nConfigFile=s:caf\xE9.ini\n");
    SettingsStore old(path_);
    // Raw Latin-1 from such a file reads back byte for byte.
    EXPECT_EQ(old.ReadString("Instance Default", "ConfigFile", ""), "caf\xE9.ini");
    ASSERT_TRUE(old.WriteInteger("General", "X", 1));
    // Rewriting the file for another key counts nothing here as damage and keeps the old text
    // readable.
    EXPECT_TRUE(old.SetAsidePath().empty());
    EXPECT_EQ(old.ReadString("Instance Default", "ConfigFile", ""), "caf\xE9.ini");
}

}  // namespace
