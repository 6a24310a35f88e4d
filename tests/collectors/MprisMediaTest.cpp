// The media sources against a real private bus and a test player on it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "MprisTestPlayer.h"
#include "collectors/FoobarCollector.h"
#include "collectors/QCDCollector.h"
#include "collectors/WinampCollector.h"
#include "platform/linux/MprisWatcher.h"

namespace vantorel {
namespace {

using testbus::DbusDaemon;
using testbus::TestPlayer;
using testbus::Track;

std::string Fixture(const char* name) {
    return std::string(VANTOREL_TEST_DATA) + "/id3/" + name;
}

// Polls `f` until it holds; the bus normally answers within milliseconds, ten seconds is
// the outer limit of a broken run.
template <class F> bool Eventually(F&& f) {
    // 2000 tries 5 ms apart; the check after the loop catches a state reached during the last
    // sleep.
    for (int i = 0; i < 2000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return f();
}

std::string Value(TSourceBase& s) {
    return s.GetValue();
}

TEST(MprisMedia, NoBusMeansNoSong) {
    // No bus listens at this path, so the watcher never connects and every source reports no song
    // with zero time.
    MprisWatcher watcher("unix:path=/nonexistent/vantorel-test-bus");
    TWinampCollector w;
    w.Watcher = &watcher;
    w.Format = "%wt|%min:%sec|%t";
    EXPECT_EQ(w.GetValue(), "No song playing|0:00|");
    TFoobarCollector f;
    f.Watcher = &watcher;
    EXPECT_EQ(f.GetValue(), "No song playing");
    EXPECT_FALSE(watcher.Connected());
}

TEST(MprisMedia, CodesTrackChangePauseSeekAndPlayersGoingAway) {
    DbusDaemon bus;
    ASSERT_FALSE(bus.Address().empty());
    MprisWatcher watcher(bus.Address());
    ASSERT_TRUE(Eventually([&] { return watcher.Connected(); }));

    TWinampCollector w;
    w.Watcher = &watcher;
    w.Format = "%wt|%t|%ar|%min:%sec|%pl|%pp|%f";
    // Before any player joins, times and counts are zero and every text code is empty.
    EXPECT_EQ(w.GetValue(), "No song playing|||0:00|0|0|");

    TestPlayer a(bus.Address(), "vantoreltest", "Test Player");
    a.SetTracks({"/t/0", "/t/1", "/t/2"});
    // /t/1 is the second of the three listed tracks, so the playlist position is 2 of 3.
    a.SetTrack({"/t/1", "One", "Album", "file://" + Fixture("v23.mp3"), {"Artist"}, 185'000'000});
    a.SetPosition(69'800'000);
    a.SetStatus("Playing");
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(Eventually([&] {
        auto p = watcher.Current();
        return p && p->Title == "One" && p->TrackCount == 3;
    }));
    // %wt uses the bus metadata "One" with its artist, while %t and %ar come from the ID3 tags of
    // the file the track's URL names; 185 s shows as 3:05.
    EXPECT_EQ(w.GetValue(), "2. Artist - One|Song Title|The Artist|3:05|3|2|" + Fixture("v23.mp3"));
    // The position is not signalled; the watcher asks for it after the track arrives.
    w.Format = "%pm";
    EXPECT_TRUE(Eventually([&] { return w.GetValue() == "1"; })) << w.GetValue();

    // Track change: new tags, new playlist position.
    w.Format = "%wt|%t|%pp";
    a.SetTrack(
        {"/t/2", "Two", "", "file://" + Fixture("v24_v11.mp3"), {"Artist", "Guest"}, 60'000'000});
    ASSERT_TRUE(Eventually([&] {
        auto p = watcher.Current();
        return p && p->Title == "Two";
    }));
    // /t/2 is the third track, and the two artists are joined with ", ".
    EXPECT_EQ(w.GetValue(), "3. Artist, Guest - Two|Eleven Title|3");

    a.SetStatus("Paused");
    ASSERT_TRUE(Eventually([&] {
        return w.GetValue() == "3. Artist, Guest - Two [Paused]|Eleven Title|3";
    })) << w.GetValue();
    a.Seek(10'000'000);
    w.Format = "%pm:%ps";
    // Polled, since the new position reaches the watcher some time after the seek.
    ASSERT_TRUE(Eventually([&] { return w.GetValue() == "0:10"; })) << w.GetValue();

    // A second, stopped player: the paused one stays the active one unless named.
    TestPlayer b(bus.Address(), "other.instance7", "Other Player");
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(Eventually([&] {
        // Naming a player picks it even while another one is active; the identity below also
        // matches when written in upper case.
        auto p = watcher.Current("other");
        return p && p->Identity == "Other Player";
    }));
    EXPECT_EQ(watcher.Current()->Identity, "Test Player");
    EXPECT_EQ(watcher.Current("OTHER PLAYER")->Identity, "Other Player");
    TFoobarCollector f;
    f.Watcher = &watcher;
    EXPECT_EQ(f.GetValue(), "Artist, Guest - Two"); // DeaDBeeF absent: the active player
    f.Player = "Other Player";
    EXPECT_EQ(f.GetValue(), "No song playing"); // named, and stopped
    TQCDCollector q;
    q.Watcher = &watcher;
    // QCD follows the active player as well.
    EXPECT_EQ(q.GetValue(), "Artist, Guest - Two");

    // The paused player leaves: the stopped one remains.
    a.Stop();
    w.Format = "%wt|%pl";
    ASSERT_TRUE(Eventually(
        [&] { return watcher.Current() && watcher.Current()->Identity == "Other Player"; }));
    // The remaining player is stopped and never set a track list, so there is no song and %pl is
    // 0.
    EXPECT_EQ(w.GetValue(), "No song playing|0");
    b.Stop();
    ASSERT_TRUE(Eventually([&] { return !watcher.Current(); }));
    // f still names Other Player, which has left the bus.
    EXPECT_EQ(Value(f), "No song playing");
}

TEST(MprisMedia, ThePlayingOneElseTheOneThatPlayedLast) {
    DbusDaemon bus;
    MprisWatcher watcher(bus.Address());
    ASSERT_TRUE(Eventually([&] { return watcher.Connected(); }));
    TestPlayer a(bus.Address(), "a", "A"), b(bus.Address(), "b", "B");
    a.SetTrack({"/t/1", "Song A", "", "", {}, -1});
    b.SetTrack({"/t/1", "Song B", "", "", {}, -1});
    a.SetStatus("Playing");
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    auto current = [&] {
        auto p = watcher.Current();
        return p ? p->Identity : std::string();
    };
    ASSERT_TRUE(Eventually([&] { return current() == "A"; }));
    b.SetStatus("Playing"); // the latest to start playing
    ASSERT_TRUE(Eventually([&] { return current() == "B"; }));
    b.SetStatus("Paused"); // A still plays
    ASSERT_TRUE(Eventually([&] { return current() == "A"; }));
    a.SetStatus("Stopped"); // neither plays: A played last
    ASSERT_TRUE(Eventually([&] {
        auto p = watcher.Current();
        return p && p->Identity == "A" && p->PlaybackStatus == MediaPlayerState::Status::Stopped;
    }));
    TWinampCollector w;
    w.Watcher = &watcher;
    w.Format = "%wt";
    // Unnamed, the watcher's player is A, stopped, so there is no song; naming b shows its paused
    // track, which has no artist and no track list and so no prefix.
    EXPECT_EQ(w.GetValue(), "No song playing");
    w.Player = "b";
    EXPECT_EQ(w.GetValue(), "Song B [Paused]");
}

TEST(MprisMedia, PlayerThatHangsAndVanishesAndBusThatDies) {
    DbusDaemon bus;
    MprisWatcher watcher(bus.Address());
    ASSERT_TRUE(Eventually([&] { return watcher.Connected(); }));
    TestPlayer c(bus.Address(), "hangs", "Hangs");
    c.SetTrack({"/t/9", "Stuck", "", "", {}, 1'000'000});
    c.SetStatus("Playing");
    ASSERT_TRUE(c.Start());
    ASSERT_TRUE(Eventually([&] {
        auto p = watcher.Current();
        return p && p->Title == "Stuck";
    }));
    // It stops answering: the watcher's position looks time out on its own thread while the
    // cache keeps answering.
    c.Freeze();
    TWinampCollector w;
    w.Watcher = &watcher;
    w.Format = "%wt";
    // The frozen player's title still comes from the cache.
    EXPECT_EQ(w.GetValue(), "Stuck");
    c.Stop();
    ASSERT_TRUE(Eventually([&] { return !watcher.Current(); }));
    EXPECT_EQ(w.GetValue(), "No song playing");

    TestPlayer d(bus.Address(), "d", "D");
    d.SetStatus("Playing");
    d.SetTrack({"/t/1", "Last", "", "", {}, -1});
    ASSERT_TRUE(d.Start());
    ASSERT_TRUE(Eventually([&] { return watcher.Current().has_value(); }));
    bus.Kill();
    // Once the daemon dies the watcher drops its connection and forgets every player.
    ASSERT_TRUE(Eventually([&] { return !watcher.Connected() && !watcher.Current(); }));
    EXPECT_EQ(w.GetValue(), "No song playing");
}

} // namespace
} // namespace vantorel
