/*
 * Tests TInputController on a single InputBench meter: loading numbered input sections from ini
 * text, dispatching event ids, hover state, and dynamic mouse actions and tooltips that a reset
 * takes back. A RecordingInput class, registered by each fixture, writes every PerformAction call
 * and its own destruction into a shared call list. A hook run inside PerformAction lets a test
 * change things while an action is still running. The fixture constructor clears both globals, so
 * every test starts from an empty log and no hook.
 */
#include "inputs/InputController.h"

#include <functional>
#include <gtest/gtest.h>

#include "InputTestSupport.h"
#include "graphics/Bitmap32.h"
#include "inputs/MouseInput.h"
#include "inputs/MouseOverInput.h"
#include "inputs/NullInput.h"
#include "inputs/ToolTipInput.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

// Filled in order with "tag:id,x,y,text" for each action and "~tag" for each destruction, so a
// test can check the order of both.
std::vector<std::string> g_calls;
std::function<void()> g_during; // runs inside PerformAction, as the client's events may

// Handles the ids its Lists key names and answers with its Result key.
class RecordingInput : public TInputBase {
public:
    // Logging here lets ControllerFreedWhileItsInputActs see whether the object died before or
    // after its action returned.
    ~RecordingInput() override { g_calls.push_back("~" + Tag); }
    const char* ClassName() const override { return "TRecordingInput"; }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override {
        Tag = ini.ReadString(section, "Tag", Tag);
        Lists = ini.ReadString(section, "Lists", Lists);
        Result = ini.ReadInteger(section, "Result", Result);
        TInputBase::LoadFromIni(ini, section);
    }
    std::unique_ptr<TInputBase> Clone() const override { return nullptr; }
    // Defaults to "5001|"; an input given "5002|50011|" is still registered under its Action but
    // does not list 5001 itself.
    std::string_view ActionsProvided() override { return Lists; }
    // The call is logged before the hook runs, so any destruction the hook causes always appears
    // after this entry.
    int PerformAction(int id, int x, int y, const std::string& text) override {
        g_calls.push_back(Tag + ":" + std::to_string(id) + "," + std::to_string(x) + "," +
                          std::to_string(y) + "," + text);
        if (g_during) g_during();
        return Result;
    }
    std::string GetDisplayName() const override { return {}; }
    std::string Tag, Lists = "5001|";
    int Result = 0;
};

// An output meter assembly can make.
class CountingOutputOn : public CountingOutput {
public:
    explicit CountingOutputOn(TBitmap32&) {}
};

// Registering the class under "TRecordingInput" is what lets ini sections name it with
// Type=TRecordingInput.
struct ControllerTest : ::testing::Test {
    ControllerTest() {
        g_calls.clear();
        g_during = nullptr;
        b.registry.Input<RecordingInput>("TRecordingInput");
    }
    // Builds one "id ClassName" line per registered entry, in order, so an object registered under
    // two ids shows up twice.
    std::vector<std::string> Classes() {
        std::vector<std::string> out;
        for (const auto& e : b.Controller().Inputs())
            out.push_back(std::to_string(e.EventId) + " " + e.InputClassName);
        return out;
    }
    InputBench b;
};

// Input 2 is absent, so Input 3 is never read even though it exists: loading stops at the first
// missing number. Loaded inputs point back at the bench's meter.
TEST_F(ControllerTest, LoadsInputSectionsUpToTheFirstGap) {
    b.Load("[InputController 0]\nAllowInput=1\n"
           "[InputController 0 Input 0]\nType=TMouseInput\nAction=5001\n"
           "[InputController 0 Input 1]\nType=TMouseInput\nAction=5002\n"
           "[InputController 0 Input 3]\nType=TMouseInput\nAction=5003\n");
    EXPECT_TRUE(b.Controller().AllowInput());
    EXPECT_EQ(Classes(), (std::vector<std::string>{"5001 TMouseInput", "5002 TMouseInput"}));
    EXPECT_EQ(b.Controller().FindInput(5001)->Meter, &b.Meter());
}

// Each case puts one section at Input 0 and a valid one at Input 1; Input 1 always loading shows a
// bad section is skipped without ending the scan. A missing Type or "Error" gives a TNullInput,
// while a missing, zero or non-numeric Action, an unregistered or non-input class, or an empty
// Type drops the section. Class names match regardless of case.
TEST_F(ControllerTest, SectionsThatAreSkipped) {
    struct Case {
        const char* keys;
        std::vector<std::string> loaded;
    } cases[] = {
        {"Action=5001\n", {"5001 TNullInput"}}, // no Type
        {"Type=Error\nAction=5001\n", {"5001 TNullInput"}},
        {"Type=TMouseInput\n", {}}, // no Action
        {"Type=TMouseInput\nAction=0\n", {}},
        {"Type=TMouseInput\nAction=x\n", {}},
        {"Type=TNoSuchInput\nAction=5001\n", {}},
        {"Type=TTextOutput\nAction=5001\n", {}},
        {"Type=\nAction=5001\n", {}},
        {"Type=tmouseinput\nAction=5020\n", {"5020 TMouseInput"}},
    };
    // Each Load replaces the earlier inputs, since only this case's entries are expected.
    for (const auto& c : cases) {
        b.Load(std::string("[InputController 0]\nAllowInput=1\n[InputController 0 Input 0]\n") +
               c.keys + "[InputController 0 Input 1]\nType=TMouseInput\nAction=5004\n");
        auto want = c.loaded;
        want.push_back("5004 TMouseInput");
        EXPECT_EQ(Classes(), want) << c.keys;
    }
}

// AllowInput=0 keeps the configured Input 0 at 5002 from loading. Assembling a meter whose output
// has AllowLink=1 still turns input on and adds one enabled mouse input at 5001, whose action is
// the Link path.
TEST_F(ControllerTest, AllowInputOffReadsNoInputsButALinkCanBeAdded) {
    // Through meter assembly: a link output turns input on.
    b.registry.Source<CountingSource>("TCountingCollector");
    // Registered under the name the [Output 0] section uses, so assembly builds this subclass and
    // CountingOutput::LoadFromIni reads AllowLink and Link.
    b.registry.Output<CountingOutputOn>("TCountingOutput");
    TMemIniFile ini = TMemIniFile::FromText(
        "[Project]\nWidth=100\nHeight=100\n"
        "[Source 0]\nType=TCountingCollector\n[Output 0]\nType=TCountingOutput\n"
        "AllowLink=1\nLink=/tmp/x.txt\n"
        "[InputController 0]\nAllowInput=0\n"
        "[InputController 0 Input 0]\nType=TMouseInput\nAction=5002\n");
    TMeterList meters;
    TBitmap32 frame;
    std::unique_ptr<TBitmap32> staticLayer;
    AssembleMeters(ini, meters, frame, nullptr, staticLayer, b.registry);
    ASSERT_EQ(meters.size(), 1u);
    auto& controller = dynamic_cast<TInputController&>(*meters[0]->Controller);
    EXPECT_TRUE(controller.AllowInput());
    ASSERT_EQ(controller.Inputs().size(), 1u);
    EXPECT_EQ(controller.Inputs()[0].EventId, 5001);
    auto* link = dynamic_cast<TMouseInput*>(controller.FindInput(5001));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->ActionAllowed);
    EXPECT_EQ(link->MouseAction, "/tmp/x.txt");
    EXPECT_EQ(link->Meter, meters[0].get());
}

// Every tooltip or mouse-over input gets a second entry at 5011 that shares the same object: 5010
// adds 5010 and 5011, and 5012 adds 5012 and 5011, so 5011 appears three times.
TEST_F(ControllerTest, HoverInputsAreRegisteredTwiceAndFreedOnce) {
    RecordingToolTipHost host;
    b.Output().CachedValue = "1";
    b.Load("[InputController 0]\nAllowInput=1\n"
           "[InputController 0 Input 0]\nType=TToolTipInput\nAction=5010\nallowToolTip=1\n"
           "ToolTip=%v\n"
           "[InputController 0 Input 1]\nType=TMouseOverInput\nAction=5010\n"
           "[InputController 0 Input 2]\nType=ttooltipinput\nAction=5012\n");
    EXPECT_EQ(Classes(), (std::vector<std::string>{"5010 TToolTipInput", "5011 TToolTipInput",
                                                   "5010 TMouseOverInput", "5011 TMouseOverInput",
                                                   "5012 TToolTipInput", "5011 TToolTipInput"}));
    const auto& in = b.Controller().Inputs();
    EXPECT_EQ(in[0].Input, in[1].Input);
    EXPECT_EQ(in[2].Input, in[3].Input);
    // Only the two entries hold the shared object.
    EXPECT_EQ(in[0].Input.use_count(), 2);

    // Shows the tooltip through the bench's value reader, which hands out CachedValue "1"; the
    // host keys what it shows by owner.
    b.Controller().DispatchEvent(5010, 3, 4, "");
    EXPECT_EQ(host.Shown.size(), 1u);
    // Clearing drops both entries of each shared object, and each object is destroyed once.
    b.Controller().Clear();
    EXPECT_TRUE(b.Controller().Inputs().empty());
    EXPECT_EQ(host.Hides, 1); // one object, taken down once
    EXPECT_TRUE(host.Shown.empty());
}

// Five inputs sit at 5001. "off" has State=0 and "deaf" lists only 5002 and 50011, which does not
// count as 5001, so "a" acts and "b" after it never runs. 5040 is registered but not listed, and
// 5002 is listed but not registered, so neither acts.
TEST_F(ControllerTest, FirstEnabledInputThatListsTheIdActs) {
    b.Load("[InputController 0]\nAllowInput=1\n"
           "[InputController 0 Input 0]\nType=TRecordingInput\nAction=5001\nTag=off\nState=0\n"
           "[InputController 0 Input 1]\nType=TRecordingInput\nAction=5001\nTag=deaf\n"
           "Lists=5002|50011|\n"
           "[InputController 0 Input 2]\nType=TRecordingInput\nAction=5001\nTag=a\n"
           "[InputController 0 Input 3]\nType=TRecordingInput\nAction=5001\nTag=b\n"
           "[InputController 0 Input 4]\nType=TRecordingInput\nAction=5040\nTag=w\n");
    // Its 0 is "a"'s Result; unhandled ids also return 0, so only g_calls tells the two apart.
    EXPECT_EQ(b.Controller().DispatchEvent(5001, 7, 8, "t"), 0);
    EXPECT_EQ(b.Controller().DispatchEvent(5040, 0, 0, ""), 0); // registered, not listed
    EXPECT_EQ(b.Controller().DispatchEvent(5002, 0, 0, ""), 0); // listed, not registered
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a:5001,7,8,t"}));
    // FindInput does not care about State.
    EXPECT_EQ(static_cast<RecordingInput*>(b.Controller().FindInput(5001))->Tag, "off");
    // Gives the class of the entry registered under the id, or an empty string when none is.
    EXPECT_EQ(b.Controller().GetInputClassName(5040), "TRecordingInput");
    EXPECT_EQ(b.Controller().GetInputClassName(5041), "");
}

// Each pass reloads and takes its baseline counts afterwards, so only the dispatch itself is
// measured: Result 1 costs one fetch and one paint, while 0 and 2 cost neither.
TEST_F(ControllerTest, DispatchResults) {
    for (int result : {0, 1, 2}) {
        b.Load("[InputController 0]\nAllowInput=1\n[InputController 0 Input 0]\n"
               "Type=TRecordingInput\nAction=5001\nResult=" +
               std::to_string(result) + "\n");
        const int fetches = b.Source().Fetches, paints = b.Output().Paints;
        EXPECT_EQ(b.Controller().DispatchEvent(5001, 0, 0, ""), result);
        // Only 1 re-reads the source (the text is dropped) and repaints the output.
        EXPECT_EQ(b.Source().Fetches - fetches, result == 1 ? 1 : 0) << result;
        EXPECT_EQ(b.Output().Paints - paints, result == 1 ? 1 : 0) << result;
    }
}

// The hook clears b.meters inside the action, destroying the meter and its controller. The log
// still shows "~r" only after the action entry, and DispatchEvent returns the input's 1.
TEST_F(ControllerTest, ControllerFreedWhileItsInputActs) {
    b.Load("[InputController 0]\nAllowInput=1\n[InputController 0 Input 0]\n"
           "Type=TRecordingInput\nAction=5001\nResult=1\nTag=r\n");
    TInputController& controller = b.Controller();
    g_during = [this] { b.meters.clear(); }; // a reload inside the action
    EXPECT_EQ(controller.DispatchEvent(5001, 0, 0, ""), 1);
    // The input outlived its controller until the action returned.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"r:5001,0,0,", "~r"}));
}

// Returns true only when the id differs from the stored one, which starts at 0. For example, 5012
// then 5012 gives true then false.
TEST_F(ControllerTest, HoverStateReportsChanges) {
    auto& c = b.Controller();
    EXPECT_TRUE(c.SetHoverState(5012)); // starts at 0: the first enter is delivered
    EXPECT_FALSE(c.SetHoverState(5012));
    EXPECT_TRUE(c.SetHoverState(5010));
    EXPECT_FALSE(c.SetHoverState(5010));
    EXPECT_TRUE(c.SetHoverState(5011));
    EXPECT_EQ(c.HoverState(), 5011);
}

// Without a dynamic action, the configured 5001 is not enabled. A dynamic action enables it,
// replaces the action and clears WorkOutDir and WorkingDir; a reset leaves it enabled but empty.
// An input is changed by a reset only if it became dynamic first.
TEST_F(ControllerTest, DynamicActionsLastAsLongAsTheirValue) {
    b.Load("[InputController 0]\nAllowInput=1\n"
           "[InputController 0 Input 0]\nType=TMouseInput\nAction=5001\nMouseAction=conf\n"
           "WorkOutDir=1\nWorkingDir=/w\n"
           "[InputController 0 Input 1]\nType=TMouseInput\nAction=5020\nMouseAction=drop\n"
           "[InputController 0 Input 2]\nType=TToolTipInput\nAction=5002\n");
    auto& c = b.Controller();
    auto& left = static_cast<TMouseInput&>(*c.FindInput(5001));
    auto& drop = static_cast<TMouseInput&>(*c.FindInput(5020));
    EXPECT_FALSE(left.ActionAllowed);

    c.SetDynamicAction(5001, "calc", true, "", false);
    // Only mouse inputs that exist take a dynamic action; a tooltip id and an empty id leave
    // everything unchanged.
    c.SetDynamicAction(5002, "ignored", true, "", false); // not a mouse input
    c.SetDynamicAction(5003, "ignored", true, "", false); // nothing there
    EXPECT_TRUE(left.ActionAllowed);
    EXPECT_EQ(left.MouseAction, "calc");
    EXPECT_FALSE(left.WorkOutDir);
    EXPECT_EQ(left.WorkingDir, "");
    EXPECT_TRUE(left.Dynamic);

    c.ResetDynamicInputs();
    EXPECT_TRUE(left.ActionAllowed); // on, with nothing to do
    EXPECT_EQ(left.MouseAction, ""); // the configured action does not come back
    EXPECT_FALSE(left.Dynamic);
    EXPECT_EQ(drop.MouseAction, "drop"); // never dynamic, never reset

    c.SetDynamicAction(5020, "x", true, "", false);
    c.ResetDynamicInputs();
    EXPECT_EQ(drop.MouseAction, "");
}

// The dynamic text replaces every "%vl", in either case, inside the configured tooltip, so "Now:
// %VL and %vl" with "Hot" gives "Now: Hot and Hot". A configured tooltip without a placeholder, or
// with one at the start, is replaced whole, and an empty text keeps the configured tooltip. A
// reset restores the configured text but leaves the tooltip allowed.
TEST_F(ControllerTest, DynamicToolTips) {
    struct Case {
        const char* configured;
        const char* text;
        const char* current;
    } cases[] = {
        {"Now: %vl", "Hot", "Now: Hot"}, {"Now: %VL and %vl", "Hot", "Now: Hot and Hot"},
        {"%vl MHz", "Hot", "Hot"}, // "%vl" in the first place counts as absent
        {"plain", "Hot", "Hot"},         {"plain", "", "plain"},
    };
    for (const auto& c : cases) {
        b.Load(std::string("[InputController 0]\nAllowInput=1\n[InputController 0 Input 0]\n"
                           "Type=TToolTipInput\nAction=5010\nToolTip=") +
               c.configured + "\n");
        auto& tip = static_cast<TToolTipInput&>(*b.Controller().FindInput(5010));
        // The ini sets no allowToolTip, so it stays off until a dynamic tooltip turns it on.
        EXPECT_FALSE(tip.allowToolTip);
        b.Controller().SetDynamicToolTip(5010, c.text, true);
        EXPECT_EQ(tip.CurrentText, c.current) << c.configured;
        EXPECT_TRUE(tip.allowToolTip);
        EXPECT_TRUE(tip.Dynamic);
        b.Controller().ResetDynamicInputs();
        EXPECT_EQ(tip.CurrentText, c.configured);
        EXPECT_FALSE(tip.Dynamic);
        EXPECT_TRUE(tip.allowToolTip);
    }
    // Aimed at another input type: ignored.
    b.Load("[InputController 0]\nAllowInput=1\n[InputController 0 Input 0]\n"
           "Type=TMouseInput\nAction=5010\nMouseAction=m\n");
    // A dynamic tooltip aimed at a mouse input leaves its MouseAction unchanged.
    b.Controller().SetDynamicToolTip(5010, "Hot", true);
    EXPECT_EQ(static_cast<TMouseInput&>(*b.Controller().FindInput(5010)).MouseAction, "m");
}

// TNullInput ignores its section, saves only its Type, lists no actions, returns 0 for any action
// and clones into another TNullInput.
TEST_F(ControllerTest, NullInputHandlesNothing) {
    TNullInput in;
    TMemIniFile ini = TMemIniFile::FromText("[S]\nState=0\n");
    in.LoadFromIni(ini, "S");
    EXPECT_TRUE(in.State); // not even State is read
    TMemIniFile out;
    in.SaveToIni(out, "S");
    EXPECT_EQ(out.GetText(), TMemIniFile::FromText("[S]\nType=TNullInput\n").GetText());
    EXPECT_EQ(in.ActionsProvided(), "");
    EXPECT_EQ(in.PerformAction(5001, 0, 0, ""), 0);
    EXPECT_EQ(std::string(in.Clone()->ClassName()), "TNullInput");
}

} // namespace
