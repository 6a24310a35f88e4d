/*
 * Tests TMeterAlert through its Evaluate method: the AlertWhen conditions, change conditions that
 * remember the previous value, when a sound plays, a command run as a real process, and loading
 * keys from INI text. AlertBench links each alert to a PlainOutput with AllowAlertValue on. It
 * also installs a RecordingPlayer as the system sound player, so played files are recorded rather
 * than played, and removes it on destruction.
 */
#include "outputs/MeterAlert.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "OutputTestSupport.h"
#include "outputs/OutputBase.h"
#include "platform/SoundPlayer.h"
#include "support/Regional.h"

using namespace vantorel;

namespace {

// The smallest concrete TOutputBase needed to own an alert; it only names its class.
class PlainOutput : public TOutputBase {
public:
    using TOutputBase::TOutputBase;
    const char* ClassName() const override { return "TPlainOutput"; }
};

class RecordingPlayer : public SoundPlayer {
public:
    void PlayAsync(const std::string& file) override { Played.push_back(file); }
    std::vector<std::string> Played;
};

struct AlertBench {
    AlertBench() : output(frame) {
        output.AllowAlertValue = true;
        SetSystemSoundPlayer(&player);
    }
    ~AlertBench() { SetSystemSoundPlayer(nullptr); }
    // Every alert uses the section name "Alert 0" and the bench's output as its owner.
    TMeterAlert Make(int when, const std::string& value) {
        TMeterAlert a("Alert 0", &output);
        a.AlertWhen = when;
        a.AlertValue = value;
        return a;
    }
    TBitmap32 frame;
    PlainOutput output;
    RecordingPlayer player;
};

TEST(MeterAlert, Conditions) {
    DecimalSeparatorGuard dot('.');
    AlertBench b;
    struct Case {
        int when;
        const char* alertValue;
        const char* value;
        bool fires;
    } cases[] = {
        {0, "80", "85", true},        {0, "80", "80", false},   {0, "80", "75.5", false},
        {0, "80", "85,5", true},      {0, "abc", "b", true},    {0, "abc", "75", false},
        {1, "80", "9", true},         {1, "abc", "ab", true},   {2, "1.0", "1", true},
        {2, "x", " x ", true},        {3, "err", "Error", false}, {3, "err", "server err 5", true},
        {3, "", "abc", false},        {4, "", "abc", false},    {4, "err", "fine", true},
        {3, "5", "150", true},        {4, "5", "150", false},   {5, "7", "7.0", false},
        {5, "a", "b", true},          {9, "1", "2", false},     {-1, "1", "2", false},
    };
    for (const auto& c : cases) {
        TMeterAlert a = b.Make(c.when, c.alertValue);
        EXPECT_EQ(a.Evaluate(c.value), c.fires)
            << "when " << c.when << " alert '" << c.alertValue << "' value '" << c.value << "'";
    }
}

TEST(MeterAlert, ChangeConditionsRememberThePreviousValue) {
    AlertBench b;
    struct Step {
        const char* value;
        bool changed, rose, fell;
    } steps[] = {
        {"5", false, false, false}, {"5", false, false, false}, {"7", true, true, false},
        {"3", true, false, true},   {"-1", true, false, true},  {"4", false, false, false},
        {"abc", true, true, false}, {"abd", true, true, false}, {"abd", false, false, false},
    };
    // 6, 7 and 8 test for changed, rose and fell. None of them fires on the first value, which
    // only becomes the remembered one.
    TMeterAlert changed = b.Make(6, ""), rose = b.Make(7, ""), fell = b.Make(8, "");
    for (const auto& s : steps) {
        EXPECT_EQ(changed.Evaluate(s.value), s.changed) << s.value;
        EXPECT_EQ(rose.Evaluate(s.value), s.rose) << s.value;
        EXPECT_EQ(fell.Evaluate(s.value), s.fell) << s.value;
    }
}

TEST(MeterAlert, SoundOccurrences) {
    AlertBench b;
    TMeterAlert once = b.Make(0, "50");
    once.PlaySound = true;
    once.SoundFile = "beep-%v.wav";
    // By default the sound plays once per firing episode: at 60, not at 61 or 62, then again at 70
    // after 40 ended the episode. %v in the file name becomes the value.
    for (const char* v : {"60", "61", "62", "40", "70", "70"}) once.Evaluate(v);
    EXPECT_EQ(b.player.Played, (std::vector<std::string>{"beep-60.wav", "beep-70.wav"}));

    b.player.Played.clear();
    TMeterAlert every = b.Make(0, "50");
    every.PlaySound = true;
    every.SoundFile = "%v";
    // With occurrence 1, every firing evaluation plays, including a repeated 60.
    every.SoundAlertOccurence = 1;
    for (const char* v : {"60", "60", "61", "40", "61"}) every.Evaluate(v);
    EXPECT_EQ(b.player.Played, (std::vector<std::string>{"60", "61", "61"}));

    // The placeholder of a source still working never fires and leaves the latches alone.
    b.player.Played.clear();
    once.Evaluate("[Not Yet Executed]");
    EXPECT_TRUE(once.SoundPlayed);
    EXPECT_FALSE(once.Evaluate("[Not Yet Executed]"));
    b.output.AllowAlertValue = false;
    EXPECT_FALSE(once.Evaluate("99"));
}

TEST(MeterAlert, CommandRunsAsARealProcess) {
    AlertBench b;
    auto dir = std::filesystem::temp_directory_path() / ("vantorel-alert-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    TMeterAlert a = b.Make(0, "50");
    a.PerformCommand = true;
    a.Command = "touch \"" + (dir / "fired-%v").string() + "\"";
    a.Evaluate("60");
    a.Evaluate("61");  // same firing episode: not again
    const auto fired = dir / "fired-60";
    // Waits up to 100 x 20 ms = 2 s for the process to create the file. It then gives 100 ms more
    // to show that "fired-61" never appears.
    for (int i = 0; i < 100 && !std::filesystem::exists(fired); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(std::filesystem::exists(fired));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(dir / "fired-61"));
    std::filesystem::remove_all(dir);
}

TEST(MeterAlert, LoadReadsOccurrenceFallbacks) {
    AlertBench b;
    TMemIniFile ini = TMemIniFile::FromText(
        "[A]\nAlertValue=5\nAlertText=a%spb%tabc\nPlaySound=1\nSoundAlertOccurence=0\n"
        "AlertOccurence=1\nPerformCommand=1\nCommandAlertOccurence=1\nStripValue=1\n");
    TMeterAlert a("Alert 0", &b.output);
    a.LoadFromIni(ini, "A");
    EXPECT_EQ(a.AlertName, "Alert");
    // The expected text shows %sp becoming a space and %tab a tab.
    EXPECT_EQ(a.AlertText, "a b\tc");
    // AlertOccurence, when present, wins over both specific keys.
    EXPECT_EQ(a.SoundAlertOccurence, 1);
    EXPECT_EQ(a.CommandAlertOccurence, 1);
    // No AlertImageAlpha key is given, so this is the value used when the key is missing.
    EXPECT_EQ(a.AlertImageAlpha, 255);
    EXPECT_TRUE(a.StripValue);
}

}  // namespace
