/*
 * Tests the ID3v2 reader, the Winamp-style format codes, the Foobar and QCD title renderers and
 * the file-URL decoder, all without a media bus. Each case builds a MediaPlayerState by hand
 * through Playing, points its Url at an ID3 fixture file when tags matter, and renders through
 * RenderWith. RenderWith uses a fresh TWinampCollector, so tags cached by one render never carry
 * into the next; one test keeps a single collector to show that cache.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "collectors/FoobarCollector.h"
#include "collectors/ID3v2.h"
#include "collectors/MediaPlayerTitle.h"
#include "collectors/QCDCollector.h"
#include "collectors/WinampCollector.h"
#include "support/IniFile.h"

namespace vantorel {
namespace {

using Status = MediaPlayerState::Status;

std::string Fixture(const char* name) {
    return std::string(VANTOREL_TEST_DATA) + "/id3/" + name;
}

// A playing track named Song by one artist; tests change only the fields they check.
MediaPlayerState Playing(const std::string& title = "Song",
                         std::vector<std::string> artists = {"Artist"}) {
    MediaPlayerState p;
    p.BusName = "org.mpris.MediaPlayer2.test";
    p.Identity = "Test Player";
    p.PlaybackStatus = Status::Playing;
    p.Title = title;
    p.Artists = std::move(artists);
    return p;
}

// A new collector per call, so the per-file tag cache never links two renders.
std::string RenderWith(const std::string& format, const std::optional<MediaPlayerState>& p) {
    TWinampCollector w;
    w.Format = format;
    return w.Render(p);
}

TEST(ID3v2, ReadsVersion3FramesAsWritten) {
    TID3v2 tag;
    ASSERT_TRUE(tag.Read(Fixture("v23.mp3")));
    EXPECT_TRUE(tag.Present);
    EXPECT_EQ(tag.Version, 3);
    EXPECT_GT(tag.Size, 10u);
    EXPECT_EQ(tag.Title, "Song Title");
    EXPECT_EQ(tag.Artist, "The Artist");
    EXPECT_EQ(tag.Album, "An Album");
    EXPECT_EQ(tag.Track, 7);
    EXPECT_EQ(tag.Year, "1999");
    EXPECT_EQ(tag.Genre, "Rock");
    EXPECT_EQ(tag.Comment, "Nice tune");
    EXPECT_EQ(tag.Composer, "Composer");
    EXPECT_EQ(tag.Encoder, "Encoder");
    EXPECT_EQ(tag.Tcop, "2001 Label");
    EXPECT_EQ(tag.Tope, "Original");
    EXPECT_EQ(tag.Url, "http://example.org/");
}

TEST(ID3v2, OtherVersionsDamagedAndMissingFiles) {
    struct Case {
        const char* file;
        bool ok, present;
        int version;
        const char* title;
    } cases[] = {
        {"v24_v11.mp3", true, true, 4, ""}, // frames of v2.4 are not read
        {"v22_v10.mp3", true, true, 2, ""},
        {"damaged.mp3", true, true, 3, ""}, // claims more than the file: size 0, no frames
        {"damaged_frames.mp3", true, true, 3, "Kept"},
        {"missing.mp3", false, false, 0, ""},
    };
    // missing.mp3 does not exist: Read returns false and leaves Present false and Version 0.
    for (const auto& c : cases) {
        TID3v2 tag;
        EXPECT_EQ(tag.Read(Fixture(c.file)), c.ok) << c.file;
        EXPECT_EQ(tag.Present, c.present) << c.file;
        EXPECT_EQ(tag.Version, c.version) << c.file;
        EXPECT_EQ(tag.Title, c.title) << c.file;
        EXPECT_EQ(tag.Artist, "") << c.file;
    }
    // damaged.mp3's header claims more bytes than the file holds, and the reader reports Size 0
    // instead of the claim.
    TID3v2 tag;
    tag.Read(Fixture("damaged.mp3"));
    EXPECT_EQ(tag.Size, 0u);
    // A folder is no song file, and a FIFO is not waited on.
    EXPECT_FALSE(tag.Read(VANTOREL_TEST_DATA));
    char dir[] = "/tmp/vantorel-id3-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string fifo = std::string(dir) + "/song.mp3";
    // Opening a FIFO for reading would wait for a writer, so a false result here shows the reader
    // refuses it without blocking.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(tag.Read(fifo));
    auto p = Playing();
    p.Url = "file://" + fifo;
    // Rendering with the FIFO as the track's file gives empty title and artist by the same
    // refusal.
    EXPECT_EQ(RenderWith("%t|%ar", p), "|");
    unlink(fifo.c_str());
    rmdir(dir);
}

TEST(WinampCollector, TagCodesFromId3v2OrId3v1) {
    // Twelve codes joined by "|"; a file with no readable tags gives eleven bare separators.
    const std::string format = "%ar|%t|%al|%y|%nt|%g|%c|%cmp|%cpr|%e|%u|%oa";
    struct Case {
        const char* file;
        const char* want;
    } cases[] = {
        {"v23.mp3",
         "The Artist|Song Title|An Album|1999|7|Rock|Nice tune|Composer|2001 Label|Encoder|"
         "http://example.org/|Original"},
        {"v24_v11.mp3",
         "Eleven Artist|Eleven Title|Eleven Album|2004|5||short|||||"}, // genre 255: empty
        {"v22_v10.mp3",
         "Ten Artist|Ten Title|Ten Album|1990||Rock|a comment of exactly 30 chars!|||||"},
        {"v23_empty_title.mp3", "Fallback Artist|Fallback|||1|Rock||||||"},
        {"damaged.mp3", "|||||||||||"},
        {"missing.mp3", "|||||||||||"},
    };
    for (const auto& c : cases) {
        auto p = Playing();
        p.Url = "file://" + Fixture(c.file);
        EXPECT_EQ(RenderWith(format, p), c.want) << c.file;
    }
}

TEST(WinampCollector, KeepsTheLastFilesTagsUntilTheFileChanges) {
    // One collector on purpose: it keeps the tags of the last file read and reads again only when
    // the URL names another file.
    TWinampCollector w;
    w.Format = "%t";
    auto p = Playing();
    p.Url = "file://" + Fixture("v24_v11.mp3");
    EXPECT_EQ(w.Render(p), "Eleven Title");
    EXPECT_EQ(w.Render(p), "Eleven Title");
    p.Url = "file://" + Fixture("v23.mp3");
    EXPECT_EQ(w.Render(p), "Song Title");
    p.Url = "http://radio.example/stream"; // not a file: no tags
    EXPECT_EQ(w.Render(p), "");
}

TEST(WinampCollector, TitleRules) {
    struct Case {
        Status status;
        int index;
        const char* title;
        const char* want;
    } cases[] = {
        {Status::Playing, 11, "Song", "12. Artist - Song"},
        {Status::Paused, 11, "Song", "12. Artist - Song [Paused]"},
        {Status::Stopped, 11, "Song", "No song playing"},
        {Status::Playing, -1, "Song", "Artist - Song"},
        {Status::Playing, -1, "Song (playing)", "Artist - Song (playing)"}, // rules run in order
        {Status::Playing, -1, "Winamp3", "No song playing"},
    };
    // TrackIndex is zero-based, so index 11 shows as "12." and -1 drops the number; a stopped
    // player and the title "Winamp3" both give "No song playing".
    for (const auto& c : cases) {
        auto p = Playing(c.title);
        p.PlaybackStatus = c.status;
        p.TrackIndex = c.index;
        EXPECT_EQ(RenderWith("%wt", p), c.want) << c.title;
    }
    EXPECT_EQ(RenderWith("%wt", std::nullopt), "No song playing");
    // With no title, no artists and no identity there is nothing to show.
    auto untitled = Playing("", {});
    untitled.Identity = "";
    EXPECT_EQ(RenderWith("%wt", untitled), "No song playing");
}

TEST(WinampCollector, TimesPercentagesAndPlaylist) {
    auto p = Playing();
    p.LengthUs = 185'000'000;  // 3:05
    p.PositionUs = 69'800'000; // 1:09.8
    p.TrackCount = 4;
    p.TrackIndex = 0;
    p.Url = "file:///music/a%20b.mp3";
    // Seconds are truncated, not rounded: 69.8 s shows as 1:09.
    EXPECT_EQ(RenderWith("%min:%sec %pm:%ps", p), "3:05 1:09");
    // %PRC is 69 of 185 whole seconds as a 32-bit float, 37.2972984313965 rather than 37.297297…;
    // %pp is TrackIndex 0 plus one, and %prp is 1 of 4 tracks, 25.
    EXPECT_EQ(RenderWith("%PRC|%pl|%pp|%prp", p), "37.2972984313965|4|1|25");
    // %f decodes %20 in the file URL to a space; %wp gives the title without the playlist number
    // that %wt adds.
    EXPECT_EQ(RenderWith("%sr|%r|%ch|%wp|%f|%tab", p), "0|0||Artist - Song|/music/a b.mp3|\t");
    // An unknown length, an empty playlist and no index give 0 for every time, percentage and
    // playlist code.
    p.LengthUs = -1;
    p.TrackCount = 0;
    p.TrackIndex = -1;
    EXPECT_EQ(RenderWith("%min:%sec|%prc|%pl|%pp|%prp", p), "0:00|0|0|0|0");
    // With no player at all, %sec and %ps still pad to two digits while minutes, counts and
    // percentages give 0 and every text code is empty.
    EXPECT_EQ(RenderWith("%sec|%min|%ps|%pm|%prc|%prp|%sr|%r|%pl|%pp|%ch|%wp|%f|%ar|%t|%cmp|%cpr|%"
                         "c|%al|%y|%g|%nt|%u|%oa|%e",
                         std::nullopt),
              "00|0|00|0|0|0|0|0|0|0|||||||||||||||");
}

TEST(WinampCollector, SettingsAndDescription) {
    auto ini = TMemIniFile::FromText("[S]\nType=TWinampCollector\n");
    TWinampCollector w;
    // The constructor's Format is %wp, but a section without a Config key loads %t.
    EXPECT_EQ(w.Format, "%wp");
    w.LoadFromIni(ini, "S");
    EXPECT_EQ(w.Format, "%t");
    auto ini2 = TMemIniFile::FromText("[S]\nConfig=%ar - %t\nPlayer=vlc\n");
    w.LoadFromIni(ini2, "S");
    TMemIniFile saved;
    // The clone keeps Format and Player, saved under the keys Config and Player.
    w.Clone()->SaveToIni(saved, "X");
    EXPECT_EQ(saved.ReadString("X", "Config", ""), "%ar - %t");
    EXPECT_EQ(saved.ReadString("X", "Player", ""), "vlc");
    EXPECT_EQ(w.DefaultText(), "Playing: %v");
}

TEST(FoobarAndQcdCollectors, TitleOrNoSong) {
    EXPECT_EQ(TFoobarCollector::Render(std::nullopt), "No song playing");
    EXPECT_EQ(TQCDCollector::Render(std::nullopt), "No song playing");
    auto p = Playing();
    EXPECT_EQ(TFoobarCollector::Render(p), "Artist - Song");
    EXPECT_EQ(TQCDCollector::Render(p), "Artist - Song");
    p.PlaybackStatus = Status::Stopped;
    EXPECT_EQ(TFoobarCollector::Render(p), "No song playing");
    EXPECT_EQ(TQCDCollector::Render(p), "No song playing");
    // A track whose only artist is foobar2000 counts as no song.
    auto named = Playing("Live", {"foobar2000"});
    EXPECT_EQ(TFoobarCollector::Render(named), "No song playing");
    // QCD cuts a 300-character title to 255.
    EXPECT_EQ(TQCDCollector::Render(Playing(std::string(300, 'x'), {})).size(), 255u);
    TFoobarCollector f;
    // DeaDBeeF is the player named by default.
    EXPECT_EQ(f.Player, "DeaDBeeF");
    EXPECT_NE(f.GetXmlDescription().find("<MEDIA><FOOBAR /></MEDIA>"), std::string::npos);
}

TEST(MediaPlayerTitle, FileUrlsOnly) {
    // Escapes decode byte by byte, so %C3%BA becomes ú in UTF-8 and %2F becomes a slash inside the
    // path.
    EXPECT_EQ(FileOfUrl("file:///home/u/M%C3%BAsica/a%2Fb.mp3"), "/home/u/Música/a/b.mp3");
    EXPECT_EQ(FileOfUrl("file://localhost/x.mp3"), "/x.mp3");
    EXPECT_EQ(FileOfUrl("https://host/x.mp3"), "");
    // Only an empty host or localhost is accepted; a %00 escape rejects the URL, while a malformed
    // escape such as %zz is kept as written.
    EXPECT_EQ(FileOfUrl("file://otherhost/x.mp3"), "");
    EXPECT_EQ(FileOfUrl("file:///a%00b"), "");
    EXPECT_EQ(FileOfUrl("file:///bad%zz"), "/bad%zz");
}

} // namespace
} // namespace vantorel
