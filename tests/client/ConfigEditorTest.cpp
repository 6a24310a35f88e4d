/*
 * Checks how EditConfig picks an editor for a config in an install folder. An executable Designer
 * or Designer.exe there is started from the install folder, with the config's relative path as its
 * argument. Without one, the desktop opener gets the full path. A missing or empty name gives
 * NothingToEdit, and an opener that cannot be found gives Failed with an error text. The fixture
 * builds a per-process temporary tree, puts a recording xdg-open first in PATH, and restores PATH
 * afterwards.
 */
#include "client/ConfigEditor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace vantorel;
namespace fs = std::filesystem;

namespace {

class ConfigEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent runs apart, and remove_all clears what an earlier
        // aborted run left behind.
        root_ = fs::temp_directory_path() / ("vantorel-editor-test-" + std::to_string(getpid()));
        fs::remove_all(root_);
        install_ = root_ / "install";
        fs::create_directories(install_ / "Configs" / "sub");
        Write(install_ / "Configs" / "Clock.ini", "[Project]\n");
        Write(install_ / "Configs" / "sub" / "Dial.ini", "[Project]\n");
        // A stand-in for xdg-open, found first in PATH.
        fs::create_directories(root_ / "bin");
        WriteProgram(root_ / "bin" / "xdg-open");
        oldPath_ = getenv("PATH") ? getenv("PATH") : "";
        // Prepending the fixture's bin folder makes the recording xdg-open win over any system
        // one.
        setenv("PATH", ((root_ / "bin").string() + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath_.c_str(), 1);
        fs::remove_all(root_);
    }

    static void Write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // A program that records its folder and arguments in ran.txt beside the install folder.
    void WriteProgram(const fs::path& path) {
        const std::string out = (root_ / "ran.txt").string();
        // The script writes to a .tmp file and then renames it, so Ran, which waits only for
        // ran.txt to exist, never reads a half-written line. The line holds the program's own
        // name, its working folder and its arguments joined by spaces.
        Write(path, "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$(basename \"$0\")\" \"$PWD\" \"$*\" > '" +
                        out + ".tmp'\nmv '" + out + ".tmp' '" + out + "'\n");
        fs::permissions(path, fs::perms::owner_all);
    }
    // What the started program recorded (it runs detached, so wait for it).
    std::string Ran() {
        const fs::path file = root_ / "ran.txt";
        // Waits at most 1000 × 10 ms, about ten seconds; if nothing appears, the empty line fails
        // the caller's expectation. The file is removed so that the next call waits for a new run.
        for (int i = 0; i < 1000 && !fs::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        fs::remove(file);
        return line;
    }
    // The trailing slash matters: the expected xdg-open argument is this string followed directly
    // by "Configs/...".
    std::string Folder() const { return install_.string() + "/"; }

    fs::path root_, install_;
    std::string oldPath_;
};

TEST_F(ConfigEditorTest, DesignerGetsTheConfigWhenItExists) {
    WriteProgram(install_ / "Designer");
    // Backslashes in the name become slashes. A missing or empty config still starts the designer,
    // only with no argument, so the recorded line ends in "|".
    const std::pair<const char*, std::string> cases[] = {
        {"Clock.ini", "Configs/Clock.ini"},
        {"sub\\Dial.ini", "Configs/sub/Dial.ini"},
        {"Missing.ini", ""},
        {"", ""},
    };
    for (const auto& [name, arg] : cases) {
        std::string error;
        EXPECT_EQ(EditConfig(Folder(), name, &error), EditOutcome::StartedDesigner) << error;
        EXPECT_EQ(Ran(), "Designer|" + install_.string() + "|" + arg) << name;
    }
}

TEST_F(ConfigEditorTest, DesignerExeRunsThroughItsOwnInterpreterLine) {
    WriteProgram(install_ / "Designer.exe");
    EXPECT_EQ(EditConfig(Folder(), "Clock.ini"), EditOutcome::StartedDesigner);
    EXPECT_EQ(Ran(), "Designer.exe|" + install_.string() + "|Configs/Clock.ini");
}

TEST_F(ConfigEditorTest, WithoutADesignerTheConfigOpensInTheDesktopEditor) {
    // Neither a file without execute permission nor a Windows program counts as the editor.
    Write(install_ / "Designer", "#!/bin/sh\n");
    Write(install_ / "Designer.exe", "MZ\x90");
    fs::permissions(install_ / "Designer.exe", fs::perms::owner_all);
    EXPECT_EQ(EditConfig(Folder(), "sub\\Dial.ini"), EditOutcome::OpenedConfig);
    EXPECT_EQ(Ran(), "xdg-open|" + install_.string() + "|" + Folder() + "Configs/sub/Dial.ini");

    EXPECT_EQ(EditConfig(Folder(), "Missing.ini"), EditOutcome::NothingToEdit);
    EXPECT_EQ(EditConfig(Folder(), ""), EditOutcome::NothingToEdit);
}

TEST_F(ConfigEditorTest, MissingDesktopEditorIsAFailure) {
    // A PATH naming only a nonexistent folder leaves xdg-open unfindable.
    setenv("PATH", (root_ / "empty").string().c_str(), 1);
    std::string error;
    EXPECT_EQ(EditConfig(Folder(), "Clock.ini", &error), EditOutcome::Failed);
    EXPECT_FALSE(error.empty());
}

} // namespace
