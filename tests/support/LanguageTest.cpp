/*
 * Checks the translation lookup: Translate returns the value for a key in the [Misc] section of
 * the loaded language file, or the given default when no file is loaded, the key is missing or its
 * value is empty.
 */
#include "support/Language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vantorel;

TEST(Language, TranslateFallsBackAndReplaces) {
    // The loaded language is process-wide state, so the test starts with none.
    UnloadLanguage();
    EXPECT_EQ(Translate("[Error]", "ERROR"), "[Error]");

    auto dir = std::filesystem::temp_directory_path() / ("vantorel-lang-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto de = (dir / "Deutsch.lng").string();
    {
        std::ofstream f(de);
        f << "[Misc]\nerror=[Fehler]\nTwo=Line one*|*Line two\nEmpty=\n";
    }
    ASSERT_TRUE(LoadLanguageFile(de));
    // The key matches without regard to case: "ERROR" finds "error".
    EXPECT_EQ(Translate("[Error]", "ERROR"), "[Fehler]");
    // "*|*" in a value becomes a CRLF line break.
    EXPECT_EQ(Translate("x", "Two"), "Line one\r\nLine two");
    EXPECT_EQ(Translate("[Not Yet Executed]", "Empty"), "[Not Yet Executed]");
    EXPECT_EQ(Translate("[Disconnected]", "DISCONNECTED"), "[Disconnected]");

    // A file that does not exist keeps the language in force.
    EXPECT_FALSE(LoadLanguageFile((dir / "Missing.lng").string()));
    EXPECT_FALSE(LoadLanguageFile(""));
    EXPECT_EQ(Translate("[Error]", "ERROR"), "[Fehler]");
    UnloadLanguage();
    EXPECT_EQ(Translate("[Error]", "ERROR"), "[Error]");
    std::filesystem::remove_all(dir);
}
