/*
 * Tests AssembleMeters, which reads numbered [Source n] and [Output n] sections from a TMemIniFile
 * and builds meters into a TMeterList. A ClassRegistry maps type names to fake sources, outputs
 * and inputs, and SetMeterFactories supplies a fake controller and input. The fakes record what
 * assembly does to them: the OffsetX seen when an output loads, the decimal separator active while
 * a source loads, and, through the shared g_rec, the order in which parts are destroyed. Each
 * Assemble call starts from a fresh ini, an empty list and no static layer, and returns one
 * AssemblyEntry per numbered meter.
 */
#include "model/MeterAssembly.h"

#include <gtest/gtest.h>

#include "graphics/Bitmap32.h"
#include "model/ClassRegistry.h"
#include "support/Regional.h"

using namespace vantorel;

namespace {

// Small stand-ins that record what assembly did to them.
struct Recorder {
    std::vector<std::string> events;
};
// Global so destructors, which cannot reach the fixture, can log into it. SetUp clears it, and so
// do tests just before the part they check.
Recorder g_rec;

class FakeSource : public TSourceBase {
public:
    void SaveToIni(TCustomIniFile&, const std::string&) override {}
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override {
        Format = ini.ReadString(section, "Config", Format);
        // Captured during loading so ErrorEndsAssemblyAndRestoresTheSeparator can see which
        // separator assembly had in force at that moment.
        SeparatorAtLoad = DecimalSeparator();
        // Throwing after Format is read makes the load fail part-way. The fixture then checks that
        // assembly stops there.
        if (ini.ReadBool(section, "Throw", false)) throw LoadError("source refused to load");
    }
    std::unique_ptr<TSourceBase> Clone() const override { return std::make_unique<FakeSource>(); }
    std::string DefaultText() const override { return "%v"; }
    std::string GetValue() override { return "1"; }
    const char* ClassName() const override { return "TFakeCollector"; }
    void SetFormatText(const std::string& text) override { Format = text; }
    std::string Format = "default";
    char SeparatorAtLoad = 0;
};

class FakeNullSource : public FakeSource {
public:
    // Registered as TNullCollector; meters with this source are painted once into the static layer
    // and not kept in the list.
    bool IsNullSource() const override { return true; }
};

class FakeOutput : public TOutputContract {
public:
    explicit FakeOutput(TBitmap32& target) : Target(&target) {}
    ~FakeOutput() override { g_rec.events.push_back("~output"); }
    // Returning Kind lets one class stand for several registered output types.
    const char* ClassName() const override { return Kind.c_str(); }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override {
        // Assembly has already set OffsetX by the time LoadFromIni runs; ProjectValuesAndOffsets
        // expects 100 here.
        OffsetAtLoad = OffsetX;
        // With OffsetX=100 and Left=110 this stores 10.
        Left = ini.ReadInteger(section, "Left", 0) - OffsetX;
        // ReadInteger accepts "$" hex here, so "$FF00FF00" becomes that colour in the static layer
        // test.
        Color = TColor32(ini.ReadInteger(section, "Color", 0));
        // With AllowLink set and a non-empty Link, assembly gives the meter's controller an input
        // (see LinkAddsALeftClickInput).
        AllowLink = ini.ReadBool(section, "AllowLink", false);
        Link = "xdg-open https://example.invalid";
    }
    void SaveToIni(TCustomIniFile&, const std::string&) override {}
    void Paint() override {
        ++Paints;
        // Filling the whole target with Color makes it easy to see which bitmap a paint went to.
        Target->Clear(Color);
    }
    TBitmap32* Target;
    std::string Kind = "TFakeOutput";
    int OffsetAtLoad = -1, Left = 0, Paints = 0;
    TColor32 Color = 0;
};

class FakeInput : public TInputContract {
public:
    const char* ClassName() const override { return "TFakeInput"; }
};

class FakeController : public TControllerContract {
public:
    ~FakeController() override { g_rec.events.push_back("~controller"); }
    void SetWindow(void*) override {}
    void LoadFromIni(TCustomIniFile&, const std::string& section, TVanObject&) override {
        // Kept so a test can check which section name assembly passed for this meter's controller.
        Section = section;
    }
    void AddInput(int id, std::unique_ptr<TInputContract>) override { Inputs.push_back(id); }
    void SetAllowInput(bool allow) override { allowInput_ = allow; }
    bool AllowInput() const override { return allowInput_; }
    std::string Section;
    std::vector<int> Inputs;
    bool allowInput_ = false;
};

class MeterAssemblyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both collector names build the same FakeSource, so the legacy battery name can be
        // checked through Format alone.
        registry.Source<FakeSource>("TDateTimeCollector");
        registry.Source<FakeSource>("TLaptopBatteryCollector");
        registry.Source<FakeNullSource>("TNullCollector");
        registry.Output<FakeOutput>("TTextOutput");
        // A factory instead of Output<> so Kind can be set and ClassName distinguishes this type
        // from TImageOutput.
        registry.RegisterOutput("TImageMeterOutput", [](TBitmap32& t) {
            auto o = std::make_unique<FakeOutput>(t);
            o->Kind = "TImageMeterOutput";
            return o;
        });
        registry.Output<FakeOutput>("TImageOutput");
        registry.Input<FakeInput>("TMouseInput");
        SetMeterFactories({[] { return std::make_unique<FakeController>(); },
                           [](TVanObject&, const std::string&, void*) {
                               return std::make_unique<FakeInput>();
                           }});
        // Cleared last, so registration and factory setup leave no events behind.
        g_rec.events.clear();
    }
    // The factories are global, so they are reset to keep fakes from reaching other test suites.
    void TearDown() override { SetMeterFactories({}); }

    std::vector<AssemblyEntry> Assemble(const std::string& text) {
        // The frame is not reset here and keeps whatever size an earlier Assemble gave it.
        ini = TMemIniFile::FromText(text);
        meters.clear();
        staticLayer.reset();
        std::vector<AssemblyEntry> report;
        AssembleMeters(ini, meters, frame, nullptr, staticLayer, registry, &report);
        return report;
    }
    // Indexes count built meters only, and the cast holds because every registered output is a
    // FakeOutput; at() throws past the end.
    FakeOutput& Out(size_t i) { return static_cast<FakeOutput&>(*meters.at(i)->Output); }
    FakeSource& Src(size_t i) { return static_cast<FakeSource&>(*meters.at(i)->Source); }

    ClassRegistry registry;
    TMemIniFile ini;
    TMeterList meters;
    TBitmap32 frame;
    std::unique_ptr<TBitmap32> staticLayer;
};

// Meter(0, "A", "B", "Left=1\n") gives "[Source 0]\nType=A\n[Output 0]\nType=B\nLeft=1\n". Extra
// lines land in the output section unless they open a new header. An empty output omits that
// section.
std::string Meter(int n, const std::string& source, const std::string& output,
                  const std::string& extra = "") {
    std::string s = "[Source " + std::to_string(n) + "]\nType=" + source + "\n";
    if (!output.empty()) s += "[Output " + std::to_string(n) + "]\nType=" + output + "\n";
    return s + extra;
}

TEST_F(MeterAssemblyTest, NumberingEndsAtTheFirstGap) {
    Assemble(Meter(0, "TDateTimeCollector", "TTextOutput") +
             Meter(1, "TDateTimeCollector", "TTextOutput") +
             Meter(3, "TDateTimeCollector", "TTextOutput"));
    // Meters 0 and 1 are built; 2 is missing, so 3 is never read.
    EXPECT_EQ(meters.size(), 2u);
    EXPECT_EQ(CountMeters(ini), 2);
    // A header with no line under it counts as missing.
    Assemble(Meter(0, "TDateTimeCollector", "TTextOutput") +
             Meter(1, "TDateTimeCollector", "TTextOutput") + "[Source 2]\n" +
             Meter(3, "TDateTimeCollector", "TTextOutput"));
    EXPECT_EQ(meters.size(), 2u);
}

TEST_F(MeterAssemblyTest, TypeLookupAndLegacyNames) {
    auto report = Assemble(
        "[source 0]\ntype=tdatetimecollector\n[output 0]\ntype=ttextoutput\n" +
        Meter(1, "TDateTimeCollector", "TPNGOutput") +
        Meter(2, "TDateTimeCollector", "tpngoutput") +
        Meter(3, "TDateTimeCollector", "TPNGMeterOutput") +
        Meter(4, "TTextOutput", "TTextOutput") +        // an output class as a source
        Meter(5, "TDateTimeCollector", "TMouseInput") +  // an input class as an output
        Meter(6, "TDateTimeCollector", "") +              // no output section
        Meter(7, "TNoSuchCollector", "TTextOutput") +
        Meter(8, "TLaptopStatusCollector", "TTextOutput", "Config=%p percent\n"));
    ASSERT_EQ(report.size(), 9u);
    const AssemblyEntry::Outcome B = AssemblyEntry::Built, S = AssemblyEntry::Skipped;
    // Meter 0 shows that section and type lookup ignores case. TPNGOutput and TPNGMeterOutput map
    // to the image outputs, but lowercase "tpngoutput" does not. A type registered under the wrong
    // kind, a missing output section and an unknown source each skip the meter.
    // TLaptopStatusCollector builds with the battery source.
    const AssemblyEntry::Outcome expected[] = {B, B, S, B, S, S, S, S, B};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(report[i].Result, expected[i]) << i;
    EXPECT_EQ(report[1].OutputType, "TImageOutput");
    EXPECT_EQ(report[2].Reason, "unregistered output type tpngoutput");
    EXPECT_EQ(report[6].Reason, "missing [Output 6] section");
    // Built meters 0, 1, 3 and 8 occupy indexes 0 to 3, so Out(2) is meter 3 and Src(3) is meter
    // 8.
    ASSERT_EQ(meters.size(), 4u);
    EXPECT_STREQ(Out(2).ClassName(), "TImageMeterOutput");
    // The legacy battery source shows only the status token, whatever its Config says.
    EXPECT_EQ(Src(3).Format, "%st");
}

TEST_F(MeterAssemblyTest, NamesAreMadeUniqueWithinGroups) {
    Assemble("[Project]\nProjectName=Desk\n" +
             Meter(0, "TDateTimeCollector", "TTextOutput", "[Meter 0]\nName=CPU\n") +
             Meter(1, "TDateTimeCollector", "TTextOutput", "[Meter 1]\nName=CPU\n") +
             Meter(2, "TDateTimeCollector", "TTextOutput", "[Meter 2]\nName=CPU\n") +
             Meter(3, "TDateTimeCollector", "TTextOutput", "[Meter 3]\nName=Net\nGroup=A\n") +
             Meter(4, "TDateTimeCollector", "TTextOutput", "[Meter 4]\nName=Net\nGroup=B\n") +
             Meter(5, "TDateTimeCollector", "TTextOutput", "[Meter 5]\nLocking=1\n") +
             // An empty group clashes with a same-named meter of any group.
             Meter(6, "TDateTimeCollector", "TTextOutput", "[Meter 6]\nName=Net\n"));
    // Duplicates gain "Copy Of " until free, and names clash only within a group, so the two Nets
    // in A and B keep their names. A missing group becomes ProjectName. A missing name becomes the
    // section title "Meter 5".
    ASSERT_EQ(meters.size(), 7u);
    EXPECT_EQ(meters[0]->Name, "CPU");
    EXPECT_EQ(meters[1]->Name, "Copy Of CPU");
    EXPECT_EQ(meters[2]->Name, "Copy Of Copy Of CPU");
    EXPECT_EQ(meters[0]->Group, "Desk");
    EXPECT_EQ(meters[1]->Group, "Desk");
    EXPECT_EQ(meters[3]->Name, "Net");
    EXPECT_EQ(meters[4]->Name, "Net");
    EXPECT_EQ(meters[5]->Name, "Meter 5");
    EXPECT_TRUE(meters[5]->Locking);
    EXPECT_EQ(meters[6]->Name, "Copy Of Net");
}

TEST_F(MeterAssemblyTest, UniqueNamesFollowTheRuleForManyMeters) {
    // Names, groups and static meters mixed; the names must be what putting "Copy Of " in
    // front until IsNameFree holds gives, meter by meter.
    const char* names[] = {"CPU", "Copy Of CPU", "Net", "Copy Of Copy Of CPU"};
    const char* groups[] = {"", "A", "B", "Desk"};
    std::string config = "[Project]\nProjectName=Desk\n";
    struct Planned {
        std::string name, group;
        bool isStatic;
    };
    std::vector<Planned> plan;
    unsigned seed = 7;
    for (int n = 0; n < 600; ++n) {
        seed = seed * 1103515245 + 12345;
        // Each meter takes different bits of one step of the generator for name, group and
        // staticness; about one in seven meters is static.
        Planned p{names[(seed >> 8) % 4], groups[(seed >> 12) % 4], (seed >> 16) % 7 == 0};
        plan.push_back(p);
        config += Meter(n, p.isStatic ? "TNullCollector" : "TDateTimeCollector", "TTextOutput",
                        "[Meter " + std::to_string(n) + "]\nName=" + p.name + "\nGroup=" +
                            p.group + "\n");
    }
    // A second [Project] section; later project keys override earlier ones, as
    // ProjectValuesAndOffsets shows for Width.
    config += "[Project]\nProjectName=Desk\nWidth=4\nHeight=4\n";
    Assemble(config);

    TMeterList expected;
    for (const auto& p : plan) {
        auto meter = std::make_unique<TVanObject>();
        meter->Group = p.group;
        meter->Name = p.name;
        while (!IsNameFree(meter->Name, *meter, expected)) meter->Name = "Copy Of " + meter->Name;
        if (meter->Group.empty()) meter->Group = "Desk";
        // Static meters are dropped after their one paint, so their names never block later
        // meters.
        if (!p.isStatic) expected.push_back(std::move(meter));
    }
    ASSERT_EQ(meters.size(), expected.size());
    for (size_t i = 0; i < meters.size(); ++i) {
        EXPECT_EQ(meters[i]->Name, expected[i]->Name) << i;
        EXPECT_EQ(meters[i]->Group, expected[i]->Group) << i;
    }

    // Thousands of one name: the last one carries a prefix for each before it.
    std::string same;
    for (int n = 0; n < 2000; ++n)
        same += Meter(n, "TDateTimeCollector", "TTextOutput",
                      "[Meter " + std::to_string(n) + "]\nName=X\n");
    Assemble(same);
    ASSERT_EQ(meters.size(), 2000u);
    std::string last;
    for (int i = 0; i < 1999; ++i) last += "Copy Of ";
    // Each of the 1999 earlier X meters forces one more prefix.
    EXPECT_EQ(meters.back()->Name, last + "X");
}

TEST_F(MeterAssemblyTest, ProjectValuesAndOffsets) {
    Assemble("[Project]\nWidth=1\n[Project]\nWidth=0x140\nHeight=abc\nOffsetX=100\n" +
             Meter(0, "TDateTimeCollector", "TTextOutput", "Left=110\n"));
    // Of two [Project] sections the later Width wins, and "0x140" is read as hex, 320.
    EXPECT_EQ(frame.Width(), 320);
    // The unreadable "abc" falls back to 0 and is recorded as the one problem.
    EXPECT_EQ(frame.Height(), 0);
    ASSERT_EQ(meters.size(), 1u);
    EXPECT_EQ(Out(0).OffsetAtLoad, 100);
    EXPECT_EQ(Out(0).Left, 10);
    EXPECT_EQ(meters[0]->Output->Owner, meters[0].get());
    EXPECT_EQ(static_cast<FakeController&>(*meters[0]->Controller).Section, "InputController 0");
    ASSERT_EQ(ini.Problems().size(), 1u);
    EXPECT_EQ(ini.Problems()[0].Key, "Height");
}

TEST_F(MeterAssemblyTest, NullMetersPaintOnceIntoTheStaticLayer) {
    Assemble("[Project]\nWidth=4\nHeight=3\n" +
             Meter(0, "TNullCollector", "TImageOutput", "Color=$FF00FF00\n") +
             Meter(1, "TDateTimeCollector", "TTextOutput"));
    ASSERT_EQ(meters.size(), 1u);
    ASSERT_TRUE(staticLayer);
    EXPECT_EQ(staticLayer->CombineMode, cmMerge);
    EXPECT_EQ(staticLayer->Width(), 4);
    // The null meter painted its colour into the static layer, sized 4 by 3 from the project, down
    // to the bottom-right pixel (3, 2), while the frame stays empty.
    EXPECT_EQ(*staticLayer->PixelPtr(3, 2), 0xFF00FF00u);
    EXPECT_EQ(*frame.PixelPtr(0, 0), 0u);
    // Out(0) is the date-time meter, the only one kept; its output still targets the frame.
    EXPECT_EQ(Out(0).Target, &frame);
    // The null meter was destroyed after its one paint.
    EXPECT_EQ(g_rec.events, (std::vector<std::string>{"~controller", "~output"}));
}

TEST_F(MeterAssemblyTest, LinkAddsALeftClickInput) {
    Assemble(Meter(0, "TDateTimeCollector", "TTextOutput", "AllowLink=1\n") +
             Meter(1, "TDateTimeCollector", "TTextOutput"));
    auto& c0 = static_cast<FakeController&>(*meters[0]->Controller);
    auto& c1 = static_cast<FakeController&>(*meters[1]->Controller);
    EXPECT_EQ(c0.Inputs, std::vector<int>{5001});
    EXPECT_TRUE(c0.AllowInput());
    EXPECT_TRUE(c1.Inputs.empty());
    EXPECT_FALSE(c1.AllowInput());
}

TEST_F(MeterAssemblyTest, ErrorEndsAssemblyAndRestoresTheSeparator) {
    DecimalSeparatorGuard comma(',');
    // Meter 1 has two [Source 1] sections; the second adds Throw=1, so its source throws while
    // loading. Meter 0 stays built and meter 2 is never reached.
    EXPECT_THROW(Assemble(Meter(0, "TDateTimeCollector", "TTextOutput") +
                          Meter(1, "TDateTimeCollector", "TTextOutput", "") +
                          "[Source 1]\nType=TDateTimeCollector\nThrow=1\n" +
                          Meter(2, "TDateTimeCollector", "TTextOutput")),
                 LoadError);
    EXPECT_EQ(meters.size(), 1u);
    // Sources load with '.' as separator, and the comma is back after the exception.
    EXPECT_EQ(Src(0).SeparatorAtLoad, '.');
    EXPECT_EQ(DecimalSeparator(), ',');
}

TEST_F(MeterAssemblyTest, MeterPartsAreDestroyedSourceControllerOutput) {
    struct Tracking : FakeSource {
        ~Tracking() override { g_rec.events.push_back("~source"); }
    };
    // Registering the name again replaces the earlier FakeSource, so this meter's source logs its
    // destruction.
    registry.Source<Tracking>("TDateTimeCollector");
    Assemble(Meter(0, "TDateTimeCollector", "TTextOutput"));
    g_rec.events.clear();
    meters.clear();
    // Clearing the list destroys the meter's source first, then its controller, then its output.
    EXPECT_EQ(g_rec.events, (std::vector<std::string>{"~source", "~controller", "~output"}));
}

}  // namespace
