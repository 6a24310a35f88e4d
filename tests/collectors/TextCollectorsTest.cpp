/*
 * Tests the text-file, text-only and null collectors and checks that the registry creates each of
 * them by class name. Each TextFileTest writes into a fresh TempDir, builds a TTextFileCollector
 * through the Collector helper and compares what GetValue returns. The tests cover line selection
 * from either end, missing and locked files, encodings, rereading only after a change in size or
 * two-second stamp, bounded reads of huge sparse files, and ini load, save and clone round trips
 * with relative paths resolved against the install folder. SetUp and TearDown unload any language
 * and clear the install-folder override, so a translation or folder set by one test does not reach
 * the next. One standalone test calls SelectFromEnd with a synthetic reader to count how many
 * bytes a selection costs.
 */
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BackgroundTestSupport.h"
#include "collectors/NullCollector.h"
#include "collectors/TextFileCollector.h"
#include "collectors/TextOnlyCollector.h"
#include "collectors/TimeAndTextCollectors.h"
#include "model/ClassRegistry.h"
#include "support/IniFile.h"
#include "support/InstallFolder.h"
#include "support/Language.h"
#include "support/Text.h"

namespace vantorel {
namespace {

// Records the text that ApplyDefaultText passes in, so a test can compare a source's default
// format string.
struct FormatTextSink : TTextOutputContract {
    std::string text;
    void SetFormatText(const std::string& t) override { text = t; }
};

using bgtest::TempDir;

// Sets both access and modification time to whole seconds with zero nanoseconds, so change
// detection sees exactly the stamp a test picks; a failed ASSERT here returns only from this
// helper, not from the calling test.
void SetMtime(const std::string& path, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// first is 1-based and counts from the top when fromStart is true and from the bottom otherwise;
// count is how many lines are taken from there toward the file's start or end.
std::unique_ptr<TTextFileCollector> Collector(const std::string& path, bool fromStart, int first,
                                              int count) {
    auto c = std::make_unique<TTextFileCollector>();
    c->SetFilePath(path);
    c->SetReadFromStart(fromStart);
    c->SetOffsetLine(first);
    c->SetNrOfLines(count);
    return c;
}

class TextFileTest : public ::testing::Test {
protected:
    // An empty path means TempDir could not create its folder, and every Write would then land in
    // the wrong place.
    void SetUp() override {
        UnloadLanguage();
        ASSERT_FALSE(dir_.Path().empty());
    }
    // The override is cleared here because RelativePathsUseTheInstallFolder sets it, and later
    // loads would otherwise resolve against a folder that no longer exists.
    void TearDown() override {
        UnloadLanguage();
        SetInstallFolderOverride("");
    }
    TempDir dir_;
};

TEST_F(TextFileTest, LineSelection) {
    struct Case {
        const char* text;
        bool fromStart;
        int first, count;
        const char* expected;
    };
    const char* three = "l1\nl2\nl3\n";
    const Case cases[] = {
        {three, true, 1, 1, "l1"},
        {three, true, 2, 1, "l2"},
        {three, true, 2, 2, "l2\nl3"},
        {three, true, 1, 10, "l1\nl2\nl3"},
        {three, true, 4, 1, ""}, // the empty line after the last line feed
        {three, true, 9, 1, ""},
        {three, true, 0, 1, ""},
        {three, true, 1, 0, ""},
        {three, false, 1, 1, ""}, // the empty line after the last line feed
        {three, false, 2, 1, "l3"},
        {three, false, 2, 2, "l2\nl3"},
        {three, false, 1, 2, "l3"},
        {three, false, 3, 1, "l2"},
        {three, false, 4, 1, "l1"},
        {three, false, 3, 5, "l1\nl2"},
        {three, false, 5, 1, ""}, // before the file's first line
        {three, false, 0, 1, ""}, // counts as line 1
        {three, false, 2, 0, ""},
        {"l1\nl2", false, 1, 1, "l2"},
        {"l1\nl2", true, 2, 1, "l2"},
        {"l1\r\nl2\r\nl3\r\n", true, 1, 2, "l1\r\nl2"}, // inner carriage returns stay
        {"l1\r\nl2\r\nl3\r\n", false, 2, 2, "l2\r\nl3"},
        {"", true, 1, 1, ""},
        {"", false, 1, 1, ""},
        {"\n\n\n", false, 2, 1, ""},
        {"text \t \r\n\n", true, 1, 5, "text"}, // trailing blanks and controls go
        {"  indented\n", true, 1, 1, "  indented"},
    };
    // Every case rewrites the same file name but builds a new collector, so no cached text or
    // stamp carries over from the case before.
    for (const auto& c : cases) {
        std::string path = dir_.Write("lines.txt", c.text);
        auto source = Collector(path, c.fromStart, c.first, c.count);
        EXPECT_EQ(source->GetValue(), c.expected)
            << (c.fromStart ? "start " : "end ") << c.first << "+" << c.count << " of "
            << ::testing::PrintToString(std::string(c.text));
    }
}

// An absent file, a folder and a collector with an empty path all give the same untranslated
// marker.
TEST_F(TextFileTest, MissingFiles) {
    auto source = Collector(dir_.Path() + "/absent.txt", true, 1, 1);
    EXPECT_EQ(source->GetValue(), "File not Found");
    auto folder = Collector(dir_.Path(), true, 1, 1);
    EXPECT_EQ(folder->GetValue(), "File not Found");
    TTextFileCollector empty;
    EXPECT_EQ(empty.GetValue(), "File not Found");
}

// Backslashes in the configured path are treated as folder separators, so a path written with them
// still opens the file.
TEST_F(TextFileTest, BackslashesNameTheSameFile) {
    dir_.Write("back.txt", "slash\n");
    auto source = Collector(ReplaceAll(dir_.Path() + "/back.txt", "/", "\\"), true, 1, 1);
    EXPECT_EQ(source->GetValue(), "slash");
}

// A FIFO must be reported as locked without blocking in open or read, or this test would hang with
// no writer on the other end.
TEST_F(TextFileTest, FilesThatCannotBeReadAreLocked) {
    std::string fifo = dir_.Path() + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto pipeSource = Collector(fifo, true, 1, 1);
    EXPECT_EQ(pipeSource->GetValue(), "[File Locked]"); // and does not wait for a writer

    // root ignores the mode bits, so the unreadable-file half of this test cannot fail as
    // intended.
    if (geteuid() == 0) GTEST_SKIP() << "root reads files without permission";
    std::string secret = dir_.Write("secret.txt", "hidden\n");
    chmod(secret.c_str(), 0);
    auto source = Collector(secret, true, 1, 1);
    EXPECT_EQ(source->GetValue(), "[File Locked]");
}

// An exclusive flock blocks only reads from the start. After the lock is gone, the same collector
// returns the text again although the file's size and stamp never changed, so the locked result
// must not be kept as the file's cached content.
TEST_F(TextFileTest, WriterLockKeepsReadingFromTheStartOut) {
    std::string path = dir_.Write("log.txt", "first\nlast\n");
    auto fromStart = Collector(path, true, 1, 1);
    auto fromEnd = Collector(path, false, 2, 1);
    EXPECT_EQ(fromStart->GetValue(), "first");

    int writer = open(path.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    // flock is advisory, so the collector can only see this lock if it tries to take a shared
    // flock of its own when reading from the start.
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    EXPECT_EQ(fromStart->GetValue(), "[File Locked]");
    EXPECT_EQ(fromEnd->GetValue(), "last"); // from the end, the file is shared
    close(writer);

    // Unchanged file, same stamp: the text comes back all the same.
    EXPECT_EQ(fromStart->GetValue(), "first");
}

// A POSIX record lock is held by a separate process because fcntl locks held by the reading
// process itself would not block it. The ready pipe reports whether the child got the lock, and
// the child waits on the release pipe until the parent closes its write end and the read returns
// end of file.
TEST_F(TextFileTest, PosixWriteLockOfAnotherProcess) {
    std::string path = dir_.Write("held.txt", "content\n");
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(release[1]); // so that the parent closing its end ends the wait below
        int fd = open(path.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // The lock struct is value-initialized, so l_start and l_len are zero and the lock covers
        // the whole file.
        char c = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        // _exit skips the atexit handlers and the stdio buffers the child inherited from the test
        // process.
        _exit(0);
    }
    char state = 0;
    ASSERT_EQ(read(ready[0], &state, 1), 1);
    ASSERT_EQ(state, 'y');
    auto source = Collector(path, true, 1, 1);
    EXPECT_EQ(source->GetValue(), "[File Locked]");
    close(release[1]);
    int status = 0;
    // Waiting for the child makes sure its lock is released with its exit before the second read.
    waitpid(child, &status, 0);
    EXPECT_EQ(source->GetValue(), "content");
    close(ready[0]);
    close(ready[1]);
    close(release[0]);
}

// FileLocked in the [Misc] section of a loaded language file replaces the locked marker, while the
// missing-file marker keeps its English text.
TEST_F(TextFileTest, LockedTextIsTranslated) {
    std::string lang = dir_.Write("German.lng", "[Misc]\nFileLocked=[Gesperrt]\n");
    ASSERT_TRUE(LoadLanguageFile(lang));
    std::string path = dir_.Write("log.txt", "x\n");
    int writer = open(path.c_str(), O_RDWR);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    auto source = Collector(path, true, 1, 1);
    EXPECT_EQ(source->GetValue(), "[Gesperrt]");
    close(writer);
    // "File not Found" is not translated.
    auto missing = Collector(dir_.Path() + "/none", true, 1, 1);
    EXPECT_EQ(missing->GetValue(), "File not Found");
}

TEST_F(TextFileTest, Encodings) {
    struct Case {
        const char* bytes;
        const char* expected;
    };
    const Case cases[] = {
        {"Gr\xC3\xBC\xC3\x9F"
         "e\n",
         "Grüße"},
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9\n",
         "café"}, // the byte-order mark goes
        {"Gr\xFC\xDF"
         "e \x80 5\n",
         "Grüße € 5"}, // not UTF-8: Windows-1252
    };
    for (const auto& c : cases) {
        auto source = Collector(dir_.Write("enc.txt", c.bytes), true, 1, 1);
        EXPECT_EQ(source->GetValue(), c.expected);
    }
}

// A reread needs a new size or a modification time in a new two-second step: 1700000000 and
// 1700000001 share a step, and 1700000002 starts the next.
TEST_F(TextFileTest, ReadsAgainOnlyWhenTheFileChanged) {
    std::string path = dir_.Write("watch.txt", "one\n");
    SetMtime(path, 1700000000);
    auto source = Collector(path, true, 1, 1);
    EXPECT_EQ(source->GetValue(), "one");

    // Same size, within the same two seconds: not read again.
    dir_.Write("watch.txt", "two\n");
    SetMtime(path, 1700000001);
    EXPECT_EQ(source->GetValue(), "one");
    // ForceUpdate rereads on every call whatever the stamp says; it is switched off again so the
    // cases below test detection alone.
    source->SetForceUpdate(true);
    EXPECT_EQ(source->GetValue(), "two");
    source->SetForceUpdate(false);

    dir_.Write("watch.txt", "six\n");
    SetMtime(path, 1700000002); // the next two-second step
    EXPECT_EQ(source->GetValue(), "six");

    dir_.Write("watch.txt", "seven\n");
    // "six\n" is 4 bytes and "seven\n" is 6, so the size change alone triggers the reread.
    SetMtime(path, 1700000002); // another size
    EXPECT_EQ(source->GetValue(), "seven");
}

TEST_F(TextFileTest, NewSelectionOfAnUnchangedFile) {
    std::string path = dir_.Write("same.txt", "one\ntwo\n");
    auto source = Collector(path, true, 1, 1);
    EXPECT_EQ(source->GetValue(), "one");
    source->SetOffsetLine(2);
    EXPECT_EQ(source->GetValue(), "two");
    source->SetReadFromStart(false);
    EXPECT_EQ(source->GetValue(), "two");
    source->SetNrOfLines(3);
    EXPECT_EQ(source->GetValue(), "one\ntwo");
}

// When the file goes missing, the kept stamp must be dropped; otherwise the file coming back with
// the same size and stamp would leave "File not Found" in place.
TEST_F(TextFileTest, FileBackWithTheSameStampIsReadAgain) {
    std::string path = dir_.Write("gone.txt", "here\n");
    SetMtime(path, 1700000000);
    auto source = Collector(path, true, 1, 1);
    EXPECT_EQ(source->GetValue(), "here");
    ASSERT_EQ(rename(path.c_str(), (path + ".away").c_str()), 0);
    EXPECT_EQ(source->GetValue(), "File not Found");
    ASSERT_EQ(rename((path + ".away").c_str(), path.c_str()), 0);
    EXPECT_EQ(source->GetValue(), "here");
}

TEST_F(TextFileTest, BigFilesAreReadOnlyAsFarAsTheSelectionNeeds) {
    // A sparse gigabyte: reading it whole would take a gigabyte of memory.
    std::string path = dir_.Path() + "/big.log";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 1LL << 30), 0);
    const char tail[] = "\nsecond last\nlast\n";
    ASSERT_EQ(pwrite(fd, tail, sizeof tail - 1, 1LL << 30), ssize_t(sizeof tail - 1));
    ASSERT_EQ(pwrite(fd, "head\n", 5, 0), 5);
    close(fd);
    auto fromEnd = Collector(path, false, 2, 2);
    EXPECT_EQ(fromEnd->GetValue(), "second last\nlast");
    auto fromStart = Collector(path, true, 1, 1);
    EXPECT_EQ(fromStart->GetValue(), "head");
}

// SelectFromEnd reads only through the callback, so this test can fake a 16 GiB file without
// storage. kBound allows the scan limit, twice the selection cap and 64 KiB of slack; any case
// that reads more fails even if its text is right.
TEST(TextFileSelection, FromTheEndReadsABoundedPart) {
    // A 16 GiB file of one character, with line feeds only where a case puts them.
    constexpr int64_t kSize = int64_t(16) << 30;
    const int64_t kMax = int64_t(TTextFileCollector::kMaxSelectionBytes);
    const int64_t kBound = TTextFileCollector::kMaxScanBytes + 2 * kMax + 65536;
    struct Case {
        int64_t FeedFromEnd; // a line feed this many bytes before the end, 0 for none
        int First, Count;
        int64_t Size; // of the selection
    };
    const Case cases[] = {
        {0, 1, 1, kMax}, // the last line, cut to the size kept
        {0, 1, 3, kMax},
        {0, 2, 1, 0},                // line 2 would start before the file
        {10, 1, 1, 9},               // a short last line is found at once
        {10, 2, 1, kMax},            // the line before it has no start in reach
        {int64_t(1) << 30, 2, 1, 0}, // its end lies beyond the search
        {int64_t(1) << 30, 1, 2, kMax},
    };
    for (const auto& c : cases) {
        int64_t bytesRead = 0;
        // The fake file is all 'x' except one line feed placed kSize - FeedFromEnd bytes in,
        // written only when that byte falls inside the requested window.
        auto readAt = [&](int64_t at, char* buf, size_t len) {
            bytesRead += int64_t(len);
            memset(buf, 'x', len);
            const int64_t feed = kSize - c.FeedFromEnd;
            if (c.FeedFromEnd && feed >= at && feed < at + int64_t(len)) buf[feed - at] = '\n';
            return true;
        };
        std::string out;
        ASSERT_TRUE(TTextFileCollector::SelectFromEnd(readAt, kSize, c.First, c.Count, out));
        EXPECT_EQ(int64_t(out.size()), c.Size) << c.FeedFromEnd << " " << c.First;
        // Each case is a bounded search: with no line feed in reach, the answer is cut or empty
        // instead of reading all 16 GiB.
        EXPECT_LE(bytesRead, kBound) << c.FeedFromEnd << " " << c.First;
    }
}

TEST_F(TextFileTest, HugeFileWithoutLineFeedsFromTheEnd) {
    // 16 GiB of nothing (sparse) and a short text at its end.
    std::string path = dir_.Path() + "/huge.log";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const int64_t size = int64_t(16) << 30;
    ASSERT_EQ(ftruncate(fd, size), 0);
    const char tail[] = "x\nlast line";
    ASSERT_EQ(pwrite(fd, tail, sizeof tail - 1, size - int64_t(sizeof tail - 1)),
              ssize_t(sizeof tail - 1));
    close(fd);
    EXPECT_EQ(Collector(path, false, 1, 1)->GetValue(), "last line");
    std::string two = Collector(path, false, 1, 2)->GetValue();
    EXPECT_TRUE(EndsText("x\nlast line", two));
    EXPECT_LE(two.size(), TTextFileCollector::kMaxSelectionBytes);
    EXPECT_EQ(Collector(path, false, 3, 1)->GetValue(), "");
}

TEST_F(TextFileTest, OverlongSelectionIsCutAtACharacter) {
    const size_t limit = TTextFileCollector::kMaxSelectionBytes;
    std::string line;
    while (line.size() < limit + 1000) line += "é"; // two bytes each
    // With "x" first, every "é" starts at an odd offset; the cut backs off to the last whole
    // character, which is one byte short of the limit.
    line.insert(0, "x");                            // so the limit falls inside a character
    auto source = Collector(dir_.Write("long.txt", line + "\n"), true, 1, 1);
    std::string value = source->GetValue();
    EXPECT_EQ(value.size(), limit - 1);
    EXPECT_TRUE(IsValidUtf8(value));
    EXPECT_EQ(value.substr(0, 3), "xé");

    // From the end the part nearest the end is kept.
    auto tail = Collector(dir_.Path() + "/long.txt", false, 1, 2);
    value = tail->GetValue();
    EXPECT_TRUE(IsValidUtf8(value));
    // From the end, the kept part starts wherever the cap falls and then drops any partial leading
    // character, so a few bytes below the limit are allowed.
    EXPECT_GE(value.size(), limit - 4);
    EXPECT_LE(value.size(), limit);
    EXPECT_TRUE(EndsText("éé", value));
}

TEST_F(TextFileTest, FilesWithoutASizeAreReadFromTheEnd) {
    std::ifstream in("/proc/version");
    std::string first;
    ASSERT_TRUE(std::getline(in, first));
    auto source = Collector("/proc/version", false, 2, 1);
    EXPECT_EQ(source->GetValue(), first);
}

// The constructor and LoadFromIni use different defaults: a load with no keys sets NrOfLines to 1
// instead of 10 and overwrites values set before it, and the default path "NoFile" is resolved to
// a full path.
TEST_F(TextFileTest, DefaultsOfConstructionAndOfLoading) {
    TTextFileCollector constructed;
    EXPECT_EQ(constructed.FilePath(), "");
    EXPECT_TRUE(constructed.ReadFromStart());
    EXPECT_FALSE(constructed.ForceUpdate());
    EXPECT_EQ(constructed.OffsetLine(), 1);
    EXPECT_EQ(constructed.NrOfLines(), 10);

    auto ini = TMemIniFile::FromText("[Source 0]\nType=TTextFileCollector\n");
    TTextFileCollector loaded;
    loaded.SetNrOfLines(7);
    loaded.SetReadFromStart(false);
    loaded.LoadFromIni(ini, "Source 0");
    EXPECT_TRUE(EndsText("NoFile", loaded.FilePath()));
    EXPECT_TRUE(loaded.ReadFromStart());
    EXPECT_EQ(loaded.NrOfLines(), 1);
    EXPECT_EQ(loaded.OffsetLine(), 1);
}

// SaveToIni writes Type first and then the fields in a fixed order, with booleans as 0 and 1.
TEST_F(TextFileTest, LoadSaveCloneAndDescription) {
    std::string path = dir_.Write("notes.txt", "a\nb\nc\n");
    auto ini = TMemIniFile::FromText(
        "[S]\nFilePath=" + path + "\nReadFromStart=0\nForceUpdate=1\nOffsetLine=2\nNrOfLines=2\n");
    TTextFileCollector source;
    source.LoadFromIni(ini, "S");
    EXPECT_EQ(source.FilePath(), path);
    EXPECT_FALSE(source.ReadFromStart());
    EXPECT_TRUE(source.ForceUpdate());
    EXPECT_EQ(source.GetValue(), "b\nc");

    TMemIniFile out;
    source.SaveToIni(out, "S");
    EXPECT_EQ(out.GetText(), "[S]\nType=TTextFileCollector\nFilePath=" + path +
                                 "\nReadFromStart=0\nForceUpdate=1\nOffsetLine=2\nNrOfLines=2\n");

    // The clone starts with the cached text.
    source.SetFilePath(dir_.Path() + "/absent");
    // Clone keeps the path, selection and flags, shown here by the file path changed just before
    // cloning and by the line count.
    auto clone = source.Clone();
    auto* copy = dynamic_cast<TTextFileCollector*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->FilePath(), dir_.Path() + "/absent");
    EXPECT_EQ(copy->NrOfLines(), 2);
    // The XML gives the start line, line count, READFROM and FORCEUPDATE as attributes and the
    // path as element text, with CRLF between the parts.
    EXPECT_EQ(copy->GetXmlDescription(),
              "<SOURCE>\r\n<FORMATTEXT>\r\nFile not Found</FORMATTEXT>\r\n"
              "<TEXTFILE STARTLINE=\"2\" LINES=\"2\" READFROM=\"END\" FORCEUPDATE=\"True\">" +
                  dir_.Path() + "/absent</TEXTFILE>");

    TTextFileCollector fresh;
    fresh.SetFilePath(path);
    auto freshClone = fresh.Clone();
    FormatTextSink sink;
    // A clone of a freshly built collector hands "%v" to the sink as its default format text.
    freshClone->ApplyDefaultText(sink);
    EXPECT_EQ(sink.text, "%v");
}

// Relative paths are resolved against the install folder on load but saved back exactly as
// configured. A leading slash, a drive letter with a colon, a double backslash, or a path shorter
// than two characters is kept as it stands.
TEST_F(TextFileTest, RelativePathsUseTheInstallFolder) {
    dir_.Write("notes.txt", "relative\n");
    SetInstallFolderOverride(dir_.Path());
    const std::string dir = dir_.Path() + "/";
    struct Case {
        const char* configured;
        std::string loaded;
    };
    const Case cases[] = {
        {"notes.txt", dir + "notes.txt"},
        {"sub\\notes.txt", dir + "sub\\notes.txt"},
        {"NoFile", dir + "NoFile"},
        {"/abs/notes.txt", "/abs/notes.txt"},
        {"C:\\notes.txt", "C:\\notes.txt"},
        {"\\\\server\\share\\notes.txt", "\\\\server\\share\\notes.txt"},
        {"n", "n"}, // shorter than two characters
    };
    for (const auto& c : cases) {
        auto ini = TMemIniFile::FromText(std::string("[S]\nFilePath=") + c.configured + "\n");
        TTextFileCollector source;
        source.LoadFromIni(ini, "S");
        EXPECT_EQ(source.FilePath(), c.loaded) << c.configured;
        TMemIniFile out;
        source.SaveToIni(out, "S");
        EXPECT_EQ(out.ReadString("S", "FilePath", "?"), c.configured);
    }
    auto ini = TMemIniFile::FromText("[S]\nFilePath=notes.txt\n");
    TTextFileCollector source;
    source.LoadFromIni(ini, "S");
    // The resolved path is the one opened, so the relative name reads the file written in the
    // temporary folder.
    EXPECT_EQ(source.GetValue(), "relative");
}

// The text-only source carries no value of its own; its text comes entirely from the format
// string, whose default is set through ApplyDefaultText.
TEST(TextOnlyCollector, DeliversNothing) {
    TTextOnlyCollector source;
    EXPECT_EQ(source.GetValue(), "");
    EXPECT_FALSE(source.IsNullSource());
    EXPECT_EQ(source.GetXmlDescription(),
              "<SOURCE>\r\n<FORMATTEXT>\r\n</FORMATTEXT>\r\n<TEXTOUTPUT />");
    FormatTextSink sink;
    source.ApplyDefaultText(sink);
    EXPECT_EQ(sink.text, "The text of your choice...");
    TMemIniFile out;
    source.SaveToIni(out, "S");
    EXPECT_EQ(out.GetText(), "[S]\nType=TTextOnlyCollector\n");
    EXPECT_NE(dynamic_cast<TTextOnlyCollector*>(source.Clone().get()), nullptr);
}

// The null source is the only one of the three shown that reports IsNullSource, and its clone
// keeps that.
TEST(NullCollector, DeliversNullAndIsTheNullSource) {
    TNullCollector source;
    EXPECT_EQ(source.GetValue(), "Null");
    EXPECT_TRUE(source.IsNullSource());
    EXPECT_EQ(source.GetXmlDescription(), "<SOURCE>\r\n<FORMATTEXT>\r\nNull</FORMATTEXT>\r\n");
    FormatTextSink sink;
    source.ApplyDefaultText(sink);
    EXPECT_EQ(sink.text, "Null: %v");
    TMemIniFile out;
    source.SaveToIni(out, "S");
    EXPECT_EQ(out.GetText(), "[S]\nType=TNullCollector\n");
    auto clone = source.Clone();
    EXPECT_TRUE(clone->IsNullSource());
}

// RegisterTimeAndTextCollectors adds exactly these four names, and an unregistered name gives
// nullptr instead of a default source.
TEST(TimeAndTextCollectors, AllFourAreRegistered) {
    ClassRegistry registry;
    RegisterTimeAndTextCollectors(registry);
    for (const char* name :
         {"TDateTimeCollector", "TTextFileCollector", "TTextOnlyCollector", "TNullCollector"}) {
        auto source = registry.CreateSource(name);
        ASSERT_NE(source, nullptr) << name;
        EXPECT_STREQ(source->ClassName(), name);
    }
    EXPECT_EQ(registry.CreateSource("TClockCollector"), nullptr);
}

} // namespace
} // namespace vantorel
