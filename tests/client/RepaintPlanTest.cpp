// Which meters paint again: those whose drawing changed, and every meter whose pixels lie
// where the layer under them is laid again.
#include <gtest/gtest.h>

#include "client/RepaintPlan.h"

using namespace vantorel;

namespace {

constexpr int kWidth = 128, kHeight = 40, kWords = 1;

struct Plan {
    TRepaintPlan plan;
    std::vector<TPixelRect> rects;
    std::vector<std::string> drawn;  // each meter's key, as last drawn

    // Meters at `rects`, painted once as a whole frame would, each over all of its rectangle.
    explicit Plan(std::vector<TPixelRect> r) : rects(std::move(r)), drawn(rects.size(), "0") {
        plan.Start(kWidth, kHeight, kWords, rects.size());
        Frame(std::vector<std::string>(drawn), std::vector<char>(rects.size(), 1));
    }
    TBitmap32::TDamageBits Bits(const TPixelRect& r) const {
        TBitmap32::TDamageBits bits(size_t(kWords) * kHeight, 0);
        plan.Mark(bits, r);
        return bits;
    }
    // One frame: which meters painted ("0110..."), each painting its own rectangle.
    std::string Frame(std::vector<std::string> keys, std::vector<char> keyed,
                      TPixelRect foreign = {}) {
        TBitmap32::TDamageBits relay = Bits(foreign);
        plan.Decide(keys, keyed, rects, relay);
        std::string painted;
        for (size_t i = 0; i < rects.size(); ++i) {
            painted += plan.Paints(i) ? '1' : '0';
            if (plan.Paints(i)) {
                EXPECT_TRUE(plan.Painted(i, Bits(rects[i])));
            }
        }
        return painted;
    }
    std::string Change(size_t meter, bool keyed = true) {
        std::vector<std::string> keys(drawn);
        keys[meter] += "+";
        drawn[meter] = keys[meter];
        std::vector<char> known(rects.size(), 1);
        known[meter] = keyed;
        return Frame(keys, known);
    }
};

}  // namespace

TEST(RepaintPlanTest, AChangeRepaintsWhatLiesOverOrUnderItAndNothingApart) {
    // 0 and 1 overlap, 2 overlaps 1 only, 3 is apart, 4 lies under 3's row but in other pieces.
    Plan p({{0, 0, 40, 10}, {30, 5, 70, 15}, {60, 12, 90, 20}, {0, 30, 20, 40}, {32, 30, 64, 40}});
    EXPECT_EQ(p.Frame(p.drawn, std::vector<char>(5, 1)), "00000");
    EXPECT_EQ(p.Change(0), "11100");  // through 1 to 2
    // 1 is laid again under 2, which wipes 0 where 1 lies over it.
    EXPECT_EQ(p.Change(2), "11100");
    EXPECT_EQ(p.Change(3), "00010");
    // A meter that cannot tell what it draws paints every frame, as does what it touches.
    EXPECT_EQ(p.Change(4, false), "00001");
    EXPECT_EQ(p.Frame(p.drawn, {1, 1, 1, 1, 0}), "00001");
    // Drawing from outside the meters lays the layer again there.
    EXPECT_EQ(p.Frame(p.drawn, {1, 1, 1, 1, 0}, {0, 35, 8, 36}), "00011");
    EXPECT_EQ(p.Frame(p.drawn, std::vector<char>(5, 1)), "00001");  // 4 tells again, as drawn
    EXPECT_EQ(p.Frame(p.drawn, std::vector<char>(5, 1)), "00000");
}

TEST(RepaintPlanTest, DrawingOverAKeptMeterAboveIsReported) {
    Plan p({{0, 0, 32, 10}, {0, 20, 32, 30}, {0, 10, 32, 20}});
    std::vector<std::string> keys{"changed", "0", "0"};
    TBitmap32::TDamageBits relay = p.Bits({});
    p.plan.Decide(keys, {1, 1, 1}, p.rects, relay);
    ASSERT_TRUE(p.plan.Paints(0));
    ASSERT_FALSE(p.plan.Paints(1));
    // Meter 0 drew down into 1 (above it, kept): wrong; into 2 would be too.
    EXPECT_FALSE(p.plan.Painted(0, p.Bits({0, 0, 32, 25})));
    // Meter 2 drawing over 0, which is below it, is sound.
    Plan q({{0, 0, 32, 10}, {0, 20, 32, 30}, {0, 10, 32, 20}});
    std::vector<std::string> again{"0", "0", "changed"};
    relay = q.Bits({});
    q.plan.Decide(again, {1, 1, 1}, q.rects, relay);
    ASSERT_TRUE(q.plan.Paints(2));
    EXPECT_TRUE(q.plan.Painted(2, q.Bits({0, 0, 32, 20})));
}

TEST(RepaintPlanTest, APaintThatBrokeOffIsTriedAgain) {
    Plan p({{0, 0, 32, 10}});
    std::string painted;
    for (bool whole : {false, true, true}) {
        std::vector<std::string> keys{"new"};
        TBitmap32::TDamageBits relay = p.Bits({});
        p.plan.Decide(keys, {1}, p.rects, relay);
        painted += p.plan.Paints(0) ? '1' : '0';
        if (p.plan.Paints(0)) p.plan.Painted(0, p.Bits({0, 0, 16, 10}), whole);
    }
    EXPECT_EQ(painted, "110");
}
