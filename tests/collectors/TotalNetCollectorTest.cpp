/*
 * Drives the total-network collector against a fake system tree that holds three interfaces, a
 * manual tick source and a settings store kept under the tree's root. The tests check how
 * NetworkCard positions pick interfaces, how direction and unit scale the sum, and when the value
 * is recomputed. They also check how running totals are restored from the store and saved back to
 * it. Each test builds its collector through Load, so every collector reads the same fake counters
 * and shares one store. The last test reads this machine's real interface list instead.
 */
#include "collectors/TotalNetCollector.h"

#include <gtest/gtest.h>

#include "FakeSystemTree.h"
#include "model/MeterAssembly.h"
#include "support/Regional.h"
#include "support/SettingsStore.h"
#include "support/Text.h"
#include "support/Ticks.h"

using namespace vantorel;
using vantorel::fake::FakeSystemTree;

namespace {

// Bytes per mebibyte; with no BaseValue set, the tests expect 1 kMiB of sent traffic to show as
// 1.00.
constexpr uint64_t kMiB = 1048576;

class TotalNetCollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before any collector is made and cleared in TearDown, so no later test keeps
        // this fixture's clock.
        SetTickSource(&ticks_);
        // /proc/net/dev lists eth0 first; the table is in index order: lo, eth0, wlan0.
        tree_.Write("/proc/net/dev", "");
        WriteNics(0, 0, 0);
    }
    void TearDown() override { SetTickSource(nullptr); }

    void WriteNics(uint64_t lo, uint64_t eth0, uint64_t wlan0) {
        // Each entry is name, interface index, received bytes and sent bytes; received is always
        // half of sent, which is why the received cases in DirectionsAndUnits come out at half.
        tree_.WriteNics(
            {{"eth0", 2, eth0 / 2, eth0}, {"lo", 1, lo / 2, lo}, {"wlan0", 3, wlan0 / 2, wlan0}});
    }

    // Root and store are set before LoadFromIni, so loading already sees the fake counters and the
    // stored totals.
    std::unique_ptr<TTotalNetCollector> Load(const std::string& keys) {
        auto ini = TMemIniFile::FromText("[S]\nType=TTotalNetCollector\n" + keys);
        auto c = std::make_unique<TTotalNetCollector>();
        c->SetRoot(tree_.Root());
        c->SetSettingsStore(&store_);
        c->LoadFromIni(ini, "S");
        return c;
    }

    // The next recomputation.
    std::string Next(TTotalNetCollector& c) {
        // Moves the clock by exactly one recomputation interval, so the following GetValue reads
        // the counters again.
        ticks_.Advance(TTotalNetCollector::kRecomputeMs);
        return c.GetValue();
    }

    FakeSystemTree tree_;
    // Kept under the fake root, so totals saved by one collector are read back by the next one
    // loaded in the same test.
    SettingsStore store_{tree_.Root() + "/settings.ini"};
    // Starts far above 30000 ticks, so a collector gives a value on its first read (compare
    // FirstValueWaitsWhenTheClockIsYoung).
    ManualTicks ticks_{5000000};
    // Pins '.' as the decimal separator, so texts such as "2.00" match under any locale.
    DecimalSeparatorGuard dot_{'.'};
};

TEST_F(TotalNetCollectorTest, PositionsFollowTheIndexOrder) {
    // lo sends 1 MiB, eth0 2 MiB and wlan0 4 MiB; positions are 1-based in index order, so "1|3"
    // sums lo and wlan0 to 5.00.
    WriteNics(1 * kMiB, 2 * kMiB, 4 * kMiB);
    const std::pair<const char*, const char*> cases[] = {
        {"1", "1.00"},
        {"2", "2.00"},
        {"3", "4.00"},
        {"1|3", "5.00"},
        // Position 0 never reads and is left out while another position reads.
        {"2|", "2.00"},
        {"4", "[Error - NICs changed?]"},
        {"", "[Error - NICs changed?]"},
        {"0|25|-1", "[Error - NICs changed?]"},
    };
    // ResetOnReboot=1 keeps the store out of the result, so each value is the raw sent counter; a
    // list in which no position names an interface gives the error text, and so does an empty
    // list.
    for (const auto& [cards, value] : cases)
        EXPECT_EQ(Load(std::string("ResetOnReboot=1\nNetworkCard=") + cards + "\n")->GetValue(),
                  value)
            << cards;
}

TEST_F(TotalNetCollectorTest, DirectionsAndUnits) {
    // The shift applies to the product, so eth0 has sent 3 TiB and received 1.5 TiB.
    WriteNics(0, 3 * uint64_t(1) << 40, 0);
    const std::pair<const char*, const char*> cases[] = {
        {"ResultType=Total Sent\nBaseValue=TeraBytes", "3.00"},
        {"ResultType=Total Sent\nBaseValue=PetaBytes", "3.00"}, // any other unit: terabytes
        {"ResultType=Total Sent\nBaseValue=GigaBytes", "3072.00"},
        {"ResultType=Received\nBaseValue=GigaBytes", "1536.00"},
        {"ResultType=Total Sent\nBaseValue=KiloBytes", "3221225472.00"},
        {"ResultType=Total Received\nBaseValue=Bytes", "1649267441664.00"},
    };
    // Units step by 1024, so 3 TiB is 3072 GiB and 3221225472 KiB, and 1.5 TiB received is
    // 1649267441664 bytes; both "Received" and "Total Received" read the received counter here.
    for (const auto& [keys, value] : cases)
        EXPECT_EQ(Load(std::string("ResetOnReboot=1\nNetworkCard=2\n") + keys + "\n")->GetValue(),
                  value)
            << keys;
}

TEST_F(TotalNetCollectorTest, RecomputesEvery30Seconds) {
    auto c = Load("ResetOnReboot=1\nNetworkCard=2\nBaseValue=Bytes\n");
    EXPECT_EQ(c->GetValue(), "0.00");
    WriteNics(0, 500, 0);
    // 29999 ms after load the old 0.00 still shows; the next tick reaches the interval and the new
    // counter of 500 is read.
    ticks_.Advance(29999);
    EXPECT_EQ(c->GetValue(), "0.00"); // the table is not read within 30 s
    ticks_.Advance(1);
    EXPECT_EQ(c->GetValue(), "500.00");
    // A counter that went back was reset: what it shows now is new traffic.
    WriteNics(0, 200, 0);
    // The whole new counter is added: 500 + 200 = 700, with no negative step.
    EXPECT_EQ(Next(*c), "700.00");
    WriteNics(0, (uint64_t(1) << 32) + 200, 0); // 64-bit counters do not wrap at 2^32
    // The step is exactly 2^32, so 700 + 4294967296 = 4294967996.
    EXPECT_EQ(Next(*c), "4294967996.00");
}

TEST_F(TotalNetCollectorTest, FirstValueWaitsWhenTheClockIsYoung) {
    // At a tick count of 20000 the value is still empty; once the count reaches 30000 the first
    // value appears.
    ticks_.Set(20000);
    auto c = Load("ResetOnReboot=1\nNetworkCard=2\n");
    EXPECT_EQ(c->GetValue(), "");
    ticks_.Set(30000);
    EXPECT_EQ(c->GetValue(), "0.00");
    // Elapsed time also counts across a wrap of the tick count.
    ticks_.Set(0xFFFFFFF0u);
    c->GetValue();
    // Counted modulo 2^32, the step from 0xFFFFFFF0 to 30000 is 16 + 30000 = 30016 ticks, which is
    // past the interval, so the new 1 MiB is read.
    ticks_.Set(30000);
    WriteNics(0, kMiB, 0);
    EXPECT_EQ(c->GetValue(), "1.00");
}

TEST_F(TotalNetCollectorTest, TotalsSurviveRestarts) {
    WriteNics(0, 1000, 0);
    auto first = Load("NetworkCard=2|3\nBaseValue=Bytes\n");
    // Restoring counts only what comes after loading.
    EXPECT_EQ(first->GetValue(), "0.00");
    WriteNics(0, 1500, 300);
    first->SaveTotals();
    // Totals are stored per interface index under "General\<index>", with one key per direction:
    // eth0 gives 1500 − 1000 = 500 and wlan0 gives 300 − 0.
    EXPECT_EQ(store_.ReadString("General\\2", "Total Sent", ""), "500");
    EXPECT_EQ(store_.ReadString("General\\3", "Total Sent", ""), "300");
    EXPECT_EQ(first->GetValue(), "0.00"); // saving does not recompute

    // The next run continues from the stored totals.
    WriteNics(0, 100, 400);
    auto second = Load("NetworkCard=2|3\nBaseValue=Bytes\n");
    WriteNics(0, 150, 400);
    // The stored 500 + 300, plus eth0's 50 bytes since its new baseline of 100; wlan0 has not
    // moved from 400.
    EXPECT_EQ(second->GetValue(), "850.00");

    // Another direction is another value; ResetOnReboot neither restores nor saves.
    store_.WriteString("General\\2", "Total Received", "1000000");
    // The received counter of eth0 at load (75) is only a baseline, so just the stored 1000000
    // shows.
    EXPECT_EQ(Load("ResultType=Total Received\nNetworkCard=2\nBaseValue=Bytes\n")->GetValue(),
              "1000000.00");
    auto reset = Load("ResetOnReboot=1\nNetworkCard=2\nBaseValue=Bytes\n");
    // With ResetOnReboot the value is the raw counter, 150, and SaveTotals leaves the stored 500
    // untouched.
    EXPECT_EQ(reset->GetValue(), "150.00");
    reset->SaveTotals();
    EXPECT_EQ(store_.ReadString("General\\2", "Total Sent", ""), "500");
}

TEST_F(TotalNetCollectorTest, StoredTotalsReadInEveryForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"1234", "1234.00"},
        {"15000000000000000", "15000000000000000.00"},
        {"1.5E16", "15000000000000000.00"},
        {"2.5", "2.00"}, // rounded to a whole number, halves to even
        {"abc", "0.00"},
        {"", "0.00"},
    };
    for (const auto& [stored, value] : cases) {
        store_.WriteString("General\\2", "Total Sent", stored);
        // All counters are 0 at load, so each value is the stored total alone; an unparseable or
        // empty text counts as 0.
        EXPECT_EQ(Load("NetworkCard=2\nBaseValue=Bytes\n")->GetValue(), value) << stored;
    }
    // A large total goes out in exponent form and comes back.
    store_.WriteString("General\\2", "Total Sent", "15000000000000000");
    Load("NetworkCard=2\nBaseValue=Bytes\n")->SaveTotals();
    EXPECT_EQ(store_.ReadString("General\\2", "Total Sent", ""), "1.5E16");
    EXPECT_EQ(Load("NetworkCard=2\nBaseValue=Bytes\n")->GetValue(), "15000000000000000.00");
}

TEST_F(TotalNetCollectorTest, MetersOnOneInterfaceShareTheStoredTotal) {
    auto a = Load("NetworkCard=2\nBaseValue=Bytes\n");
    auto b = Load("NetworkCard=2\nBaseValue=Bytes\n");
    WriteNics(0, 100, 0);
    a->SaveTotals();
    WriteNics(0, 300, 0);
    b->SaveTotals(); // the later meter writes last
    // Each meter writes its own total to the shared key, so the later one overwrites it: 300
    // rather than 100 + 300.
    EXPECT_EQ(store_.ReadString("General\\2", "Total Sent", ""), "300");
}

TEST_F(TotalNetCollectorTest, BadNetworkCardFailsTheLoad) {
    EXPECT_THROW(Load("NetworkCard=2|x\n"), LoadError);
    // Spaces around a position are accepted, while a piece that is not a number, such as "x",
    // makes the load throw LoadError.
    EXPECT_EQ(Load("NetworkCard= 2 |3\n")->Interfaces(), (std::vector<int>{2, 3}));
    // Positions outside the table's range never touch the totals.
    auto c = Load("NetworkCard=99|-5|2\nBaseValue=Bytes\n");
    c->SaveTotals();
    // Only position 2 is inside the table, so only its key is written.
    EXPECT_FALSE(store_.KeyExists("General\\99"));
    EXPECT_TRUE(store_.KeyExists("General\\2"));
}

TEST_F(TotalNetCollectorTest, SavesClonesAndDescribes) {
    auto c = Load("ResultType=Total Received\nBaseValue=GigaBytes\nNetworkCard=2|3\n"
                  "ResetOnReboot=1\n");
    TMemIniFile saved;
    // The clone saves the same keys, and NetworkCard is written with a '|' after every position.
    c->Clone()->SaveToIni(saved, "S");
    EXPECT_EQ(saved.GetText(), "[S]\nType=TTotalNetCollector\nResultType=Total Received\n"
                               "BaseValue=GigaBytes\nNetworkCard=2|3|\nResetOnReboot=1\n");
    // FORMATTEXT carries the current value and is followed by one UPDOWN element for each chosen
    // interface.
    EXPECT_EQ(
        c->GetXmlDescription(),
        "<SOURCE>\r\n<FORMATTEXT>\r\n0.00</FORMATTEXT>\r\n"
        "<UPDOWN NIC=\"2\" UNIT=\"GIGABYTES\" RETURNVALUE=\"RECEIVED\" RESETONREBOOT=\"True\" />"
        "<UPDOWN NIC=\"3\" UNIT=\"GIGABYTES\" RETURNVALUE=\"RECEIVED\" RESETONREBOOT=\"True\" />");
    fake::FakeTextOutput out;
    c->ApplyDefaultText(out);
    EXPECT_EQ(out.Text, "Total Value: %v");
}

TEST(TotalNetCollectorLiveTest, ReadsThisMachine) {
    // The loopback interface is always there.
    auto nics = ProcFs().ReadNetInterfaces();
    ASSERT_TRUE(nics);
    size_t lo = 0;
    for (size_t i = 0; i < nics->size(); ++i)
        if ((*nics)[i].Name == "lo") lo = i + 1;
    ASSERT_NE(lo, 0u);
    // A tick count far above 30000 lets the first GetValue give a number.
    ManualTicks ticks(1000000);
    SetTickSource(&ticks);
    DecimalSeparatorGuard dot('.');
    // No root is set, so the collector reads the real interface table.
    auto ini = TMemIniFile::FromText(
        "[S]\nResetOnReboot=1\nBaseValue=Bytes\nNetworkCard=" + std::to_string(lo) + "\n");
    TTotalNetCollector c;
    c.LoadFromIni(ini, "S");
    auto v = ParseFloat(c.GetValue(), '.');
    SetTickSource(nullptr);
    ASSERT_TRUE(v) << c.GetValue();
    EXPECT_GE(*v, 0);
}

} // namespace
