/*
 * Checks the in-memory INI reader and writer. TMemIniFile parses text or a file into sections of
 * keys and answers typed reads with a fallback default. Each value it cannot read is recorded in
 * Problems() rather than failing the read. Float reads follow the process-wide decimal separator,
 * which DecimalSeparatorGuard sets for a scope and then restores. Writes change only the loaded
 * copy until UpdateFile saves it, and loading refuses anything but a regular file of at most
 * kMaxFileBytes, giving the reason in LoadError().
 */
#include "support/IniFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "support/Regional.h"

using namespace vantorel;

namespace {

// Shared input for the first two tests: a line before any header, a comment line, a key repeated
// with different case, an empty section, a line without "=", and a second header that differs from
// [Project] only in case.
const char* kConfig =
    "key=before any section\n"
    "[Project]\n"
    "  Width = 0x140 \n"
    "Height=abc\n"
    "; comment=ignored\n"
    "Name=\"quoted\" value \n"
    "[Source 0]\n"
    "Type=TOld\n"
    "type=TNew\n"
    "[Source 1]\n"
    "[Source 2]\n"
    "no equals sign here\n"
    "[project]\n"
    "Width=320\n"
    "OffsetX=-12\n"
    "Hex=$ff\n"
    "Flag=7\n"
    "Off=0\n"
    "Ratio=1.5\n"
    "Sci=2.5E3\n"
    "Empty=\n"
    "Eq=a=b\n";

TEST(IniFile, ReadingRules) {
    TMemIniFile ini = TMemIniFile::FromText(kConfig);
    // The second [project] header hides everything under the first.
    EXPECT_EQ(ini.ReadString("PROJECT", "Width", ""), "320");
    // Name and Height stand only under the first header, so they come back as the default even
    // though the text holds them.
    EXPECT_EQ(ini.ReadString("Project", "Name", "gone"), "gone");
    EXPECT_EQ(ini.ReadString("Project", "Height", "gone"), "gone");
    // Keys ignore case and the last one wins; values are trimmed and literal.
    EXPECT_EQ(ini.ReadString("source 0", "TYPE", ""), "TNew");
    EXPECT_EQ(ini.ReadString("Project", "Eq", ""), "a=b");
    EXPECT_EQ(ini.ReadString("Project", "Empty", "def"), "");
    // "key=" comes before any header, so it belongs to no section.
    EXPECT_FALSE(ini.ValueExists("Project", "key"));
    // The leading ";" makes the whole line a comment, so its "=" creates no key.
    EXPECT_FALSE(ini.ValueExists("Project", "comment"));
    // A header with nothing under it does not exist; a line without "=" makes it exist.
    EXPECT_TRUE(ini.SectionExists("Source 0"));
    EXPECT_FALSE(ini.SectionExists("Source 1"));
    EXPECT_TRUE(ini.SectionExists("Source 2"));
    // The bare line makes the section exist but is not stored as a key.
    EXPECT_EQ(ini.ReadString("Source 2", "no equals sign here", "def"), "def");
    EXPECT_FALSE(ini.SectionExists("Nowhere"));
}

TEST(IniFile, TypedReads) {
    TMemIniFile ini = TMemIniFile::FromText(kConfig);
    // Float reads follow the process-wide separator, so it is pinned to "." here and restored when
    // dot leaves scope.
    DecimalSeparatorGuard dot('.');
    EXPECT_EQ(ini.ReadInteger("Project", "Width", 1), 320);
    EXPECT_EQ(ini.ReadInteger("Project", "OffsetX", 1), -12);
    // Hex=$ff: a "$" prefix reads as hexadecimal, and 0xff is 255.
    EXPECT_EQ(ini.ReadInteger("Project", "Hex", 1), 255);
    // Ratio=1.5 is not an integer, so the default 9 comes back and the value is recorded as a
    // problem.
    EXPECT_EQ(ini.ReadInteger("Project", "Ratio", 9), 9);
    EXPECT_EQ(ini.ReadInteger("Project", "Missing", 9), 9);
    // An empty value also gives the default, but unlike Ratio it adds no problem, as the count of
    // one below shows.
    EXPECT_EQ(ini.ReadInteger("Project", "Empty", 9), 9);
    EXPECT_TRUE(ini.ReadBool("Project", "Flag", false));
    EXPECT_FALSE(ini.ReadBool("Project", "Off", true));
    // Whatever ReadBool makes of 1.5, it adds no second entry to Problems(), as the count below
    // shows.
    EXPECT_TRUE(ini.ReadBool("Project", "Ratio", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Project", "Ratio", 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Project", "Sci", 0), 2500);
    // An integer text also reads as a float: "320" gives 320.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Project", "Width", 0), 320);
    {
        DecimalSeparatorGuard comma(',');
        // With "," as the separator "1.5" no longer parses and the default 7 comes back; the guard
        // restores "." at the closing brace, as the next line checks.
        EXPECT_DOUBLE_EQ(ini.ReadFloat("Project", "Ratio", 7), 7);
    }
    EXPECT_EQ(DecimalSeparator(), '.');
    // Each unreadable value is reported once, however often it is read.
    ASSERT_EQ(ini.Problems().size(), 1u);
    EXPECT_EQ(ini.Problems()[0].Key, "Ratio");
    EXPECT_EQ(ini.Problems()[0].Expected, "integer");
}

TEST(IniFile, ProblemsNameWhatWasExpected) {
    // One key of each kind that cannot be read, plus "ok", which reads cleanly and must add
    // nothing.
    TMemIniFile ini = TMemIniFile::FromText("[s]\ni=x\nb=yes\nf=1,5\nok=1\n");
    DecimalSeparatorGuard dot('.');
    ini.ReadInteger("s", "i", 0);
    ini.ReadBool("s", "b", false);
    ini.ReadFloat("s", "f", 0);
    ini.ReadFloat("s", "ok", 0);
    ASSERT_EQ(ini.Problems().size(), 3u);
    EXPECT_EQ(ini.Problems()[0].Expected, "integer");
    EXPECT_EQ(ini.Problems()[1].Expected, "boolean");
    EXPECT_EQ(ini.Problems()[2].Expected, "number");
    // Value holds the raw text, so "1,5" shows why it failed under ".".
    EXPECT_EQ(ini.Problems()[2].Value, "1,5");
}

TEST(IniFile, IntegerForms) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"0x140", 320}, {"0X1f", 31},   {"$10", 16},          {"-$10", -16},  {"+5", 5},
        {"-0", 0},      {"0x", -1},     {"$", -1},            {"12abc", -1},  {"1 2", -1},
        {"abc", -1},    {"-", -1},      {"2147483647", 2147483647},           {"2147483648", -1},
        {"$FFFFFFFF", -1}, {"$100000000", -1}, {"007", 7},
    };
    for (const auto& c : cases) {
        // Each text goes after "k=" in a one-key file, and -1 is the default, so an expected -1
        // means the text was refused. "007" reads as decimal 7, and "2147483648", one above the
        // int maximum, is refused rather than wrapped.
        TMemIniFile ini = TMemIniFile::FromText(std::string("[s]\nk=") + c.text + "\n");
        EXPECT_EQ(ini.ReadInteger("s", "k", -1), c.expected) << c.text;
    }
}

TEST(IniFile, LineEndingsAndEncodings) {
    // CRLF, a bare CR and a last line with no ending all end a line; the empty line between [a]
    // and [b] is skipped.
    TMemIniFile crlf = TMemIniFile::FromText("[a]\r\nx=1\r\n\r\n[b]\ry=2\rz=3");
    EXPECT_EQ(crlf.ReadString("a", "x", ""), "1");
    EXPECT_EQ(crlf.ReadString("b", "y", ""), "2");
    EXPECT_EQ(crlf.ReadString("b", "z", ""), "3");

    auto dir = std::filesystem::temp_directory_path() / "vantorel-ini-test";
    std::filesystem::create_directories(dir);
    auto path = (dir / "latin.ini").string();
    {
        std::ofstream f(path, std::ios::binary);
        f << "[M\xe9ter]\nText=Gr\xfc\xdf " "\x80" "5\n";  // Windows-1252
    }
    // The file is not valid UTF-8, so its bytes are taken as the code page named above and come
    // back as UTF-8.
    TMemIniFile latin(path);
    EXPECT_TRUE(latin.Loaded());
    EXPECT_EQ(latin.ReadString("Méter", "Text", ""), "Grüß €5");
    {
        std::ofstream f(path, std::ios::binary);
        // The three leading bytes are the UTF-8 byte order mark; they must be skipped so the first
        // header still reads as [Meter].
        f << "\xEF\xBB\xBF[Meter]\nText=Grüß €5\n";  // UTF-8 with a byte order mark
    }
    TMemIniFile utf8(path);
    EXPECT_EQ(utf8.ReadString("Meter", "Text", ""), "Grüß €5");

    // A missing file is not an error: Loaded() is false and every read gives its default.
    TMemIniFile missing((dir / "missing.ini").string());
    EXPECT_FALSE(missing.Loaded());
    EXPECT_EQ(missing.ReadInteger("Project", "Width", 5), 5);
    std::filesystem::remove_all(dir);
}

TEST(IniFile, WriteAndUpdateFile) {
    auto dir = std::filesystem::temp_directory_path() / "vantorel-ini-write";
    std::filesystem::create_directories(dir);
    auto path = (dir / "out.ini").string();
    {
        TMemIniFile ini(path);
        ini.WriteString("Misc", "ERROR", "[Fehler]");
        ini.WriteInteger("Misc", "Count", 3);
        // Sections and keys match without regard to case, so this overwrites ERROR in Misc instead
        // of adding an entry; Misc ends up with three keys.
        ini.WriteString("misc", "error", "[Fehler2]");
        ini.WriteFloat("Misc", "Ratio", 0.25);
        ini.WriteBool("Other", "On", true);
        // Nothing reaches the disk before UpdateFile, and its result says whether the save worked.
        ASSERT_TRUE(ini.UpdateFile());
    }
    TMemIniFile back(path);
    EXPECT_EQ(back.ReadString("MISC", "Error", ""), "[Fehler2]");
    EXPECT_EQ(back.ReadInteger("Misc", "Count", 0), 3);
    // The float was written as text in "." form, "0.25", and reads back as that string.
    EXPECT_EQ(back.ReadString("Misc", "Ratio", ""), "0.25");
    EXPECT_TRUE(back.ReadBool("Other", "On", false));
    EXPECT_EQ(back.ReadSection("Misc").size(), 3u);
    // Deletes also ignore case, and they change only the loaded copy, since no UpdateFile follows.
    back.DeleteKey("Misc", "count");
    back.EraseSection("other");
    EXPECT_FALSE(back.ValueExists("Misc", "Count"));
    EXPECT_FALSE(back.SectionExists("Other"));
    EXPECT_EQ(back.ReadSections().size(), 1u);
    std::filesystem::remove_all(dir);
}

TEST(IniFile, OnlyRegularFilesOfBoundedSize) {
    auto dir = std::filesystem::temp_directory_path() / "vantorel-ini-hostile";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "fifo.ini").string();
    // A fifo with no writer and the endless /dev/zero would block a read or never end it, so the
    // loader must refuse them by their file type.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = (dir / "big.ini").string();
    { std::ofstream(big) << "[Project]\nWidth=1\n"; }
    // One byte over kMaxFileBytes is enough to be refused, whatever the content.
    std::filesystem::resize_file(big, kMaxFileBytes + 1);
    const std::pair<std::string, const char*> cases[] = {
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {dir.string(), "not a regular file"},
        {big, "larger than"},
    };
    for (const auto& [path, why] : cases) {
        TMemIniFile ini(path);
        EXPECT_FALSE(ini.Loaded()) << path;
        EXPECT_NE(ini.LoadError().find(why), std::string::npos) << path << ": " << ini.LoadError();
    }
    TMemIniFile missing((dir / "none.ini").string());
    EXPECT_FALSE(missing.Loaded());
    // A missing file leaves LoadError() empty, which tells it apart from a file that was refused.
    EXPECT_TRUE(missing.LoadError().empty());
    std::filesystem::remove_all(dir);
}

TEST(IniFile, OverlongLinesAreIgnoredAndReported) {
    // "B=" plus these kMaxIniLineBytes − 4 letters plus "\r\n" make a line of exactly
    // kMaxIniLineBytes bytes, while the A line is kMaxIniLineBytes + 2 bytes before its newline.
    const std::string longest(kMaxIniLineBytes - 4, 'a');
    TMemIniFile ini = TMemIniFile::FromText("[S]\nA=" + std::string(kMaxIniLineBytes, 'b') +
                                            "\nB=" + longest + "\r\nC=1\n");
    EXPECT_FALSE(ini.ValueExists("S", "A"));
    EXPECT_EQ(ini.ReadString("S", "B", ""), longest);  // a line of exactly the limit stays
    EXPECT_EQ(ini.ReadInteger("S", "C", 0), 1);
    // Only line A is too long, so only it is dropped and later lines still parse. Its problem
    // gives the section, the kind "line" and, as Value, its length: 2 for "A=" plus
    // kMaxIniLineBytes letters.
    ASSERT_EQ(ini.Problems().size(), 1u);
    EXPECT_EQ(ini.Problems()[0].Section, "S");
    EXPECT_EQ(ini.Problems()[0].Expected, "line");
    EXPECT_EQ(ini.Problems()[0].Value, std::to_string(kMaxIniLineBytes + 2));
}

}  // namespace
