/*
 * Tests the plug-in output and input classes. TPluginOutput has its plug-in's repaint draw into
 * PluginSurface, which covers the output's rectangle of a shared TBitmap32 frame. TPluginInput
 * asks its plug-in which actions it provides and forwards PerformAction together with the ids of
 * the meter's source and output. The later tests drive the gallery's click meter through
 * TInputController and the class registry. Faults set through VANTOREL_TEST_FAULT check that a
 * failing plug-in leaves the frame as the base drew it and handles no action.
 */
#include <gtest/gtest.h>

#include "PluginTestSupport.h"
#include "graphics/Bitmap32.h"
#include "model/VanObject.h"
#include "plugins/ActiveDLLCollector.h"
#include "plugins/PluginInput.h"
#include "plugins/PluginOutput.h"
#include "support/IniFile.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

TEST(PluginOutput, RepaintDrawsIntoTheSharedBufferAndKeepsItsPixels) {
    PluginFolder folder;
    TBitmap32 frame(40, 20);
    frame.Clear(0);
    TPluginOutput out(frame);
    TMemIniFile ini = TMemIniFile::FromText(
        "[Output 1]\nLeft=10\nTop=5\nRight=30\nBottom=15\nDLLName=probe.so\n");
    out.LoadFromIni(ini, "Output 1");
    ASSERT_TRUE(out.Module.Loaded()) << out.Module.Problem();
    EXPECT_EQ(out.InstanceId % 10, 2);
    out.Paint();
    out.Paint();
    // Blue from the value "" (0) under full alpha; pixel 0 counted two paints.
    EXPECT_EQ(out.PluginSurface.Width(), 20);
    EXPECT_EQ(out.PluginSurface.Bits()[0] & 0xFFFFFF, 2u);
    // Frame pixel (20,10) lies inside the rectangle and shows the plug-in's opaque black.
    EXPECT_EQ(frame.Pixel(20, 10), 0xFF000000u);
    // This pixel keeps the 0 from Clear, so the plug-in draws only inside the rectangle.
    EXPECT_EQ(frame.Pixel(5, 10), 0u); // outside the rectangle
    TMemIniFile saved;
    out.SaveToIni(saved, "O");
    EXPECT_EQ(saved.ReadString("O", "Type", ""), "TPluginOutput");
    EXPECT_EQ(saved.ReadString("O", "DLLName", ""), "probe.so");
    EXPECT_NE(out.GetXmlDescription(0).find("<DISPLAY><PLUGIN>probe.so</PLUGIN></DISPLAY>"),
              std::string::npos);
}

// Whatever goes wrong in repaint, the frame keeps what the base painted.
TEST(PluginOutput, FailingRepaintLeavesTheBasePart) {
    PluginFolder folder;
    // The empty entry loads noexports.so, whose missing repaint export is a failure too; the
    // others load faulty.so with the fault set.
    const char* faults[] = {"", "crash:repaint", "hang:repaint", "exit:repaint",
                            "scribble:repaint-scribble"};
    for (const char* fault : faults) {
        if (*fault)
            setenv("VANTOREL_TEST_FAULT", fault, 1);
        else
            unsetenv("VANTOREL_TEST_FAULT");
        // Each case uses a new frame and output, so a pixel drawn in one case cannot satisfy a
        // later one.
        TBitmap32 frame(40, 20);
        frame.Clear(0);
        TPluginOutput out(frame);
        TMemIniFile ini = TMemIniFile::FromText(
            "[Output 1]\nLeft=10\nTop=5\nRight=30\nBottom=15\nAddBackground=1\n"
            "Background=FF102030\nDLLName=" +
            std::string(*fault ? "faulty.so" : "noexports.so") + "\n");
        out.LoadFromIni(ini, "Output 1");
        out.Paint();
        out.Paint();
        // The AddBackground fill survives two paints whatever the plug-in did.
        EXPECT_EQ(frame.Pixel(20, 10), 0xFF102030u) << fault;
    }
    // The same file behaving draws its green.
    unsetenv("VANTOREL_TEST_FAULT");
    TBitmap32 frame(40, 20);
    TPluginOutput out(frame);
    TMemIniFile ini = TMemIniFile::FromText("[Output 1]\nRight=40\nBottom=20\nDLLName=faulty.so\n");
    out.LoadFromIni(ini, "Output 1");
    out.Paint();
    // (39,19) is the last pixel of the 40 by 20 frame and lies inside the rectangle.
    EXPECT_EQ(frame.Pixel(39, 19), 0xFF00FF00u);
}

TEST(PluginInput, ActionGetsTheMetersPluginIdsAndRect) {
    PluginFolder folder;
    TBitmap32 frame(40, 20);
    TVanObject meter;
    auto source = std::make_unique<TActiveDLLCollector>();
    TMemIniFile ini =
        TMemIniFile::FromText("[S]\nDLLName=probe.so\nDLLFunction=last_action\n"
                              "[O]\nLeft=10\nTop=5\nRight=30\nBottom=15\nDLLName=probe.so\n"
                              "[I]\nDLLName=probe.so\n");
    source->LoadFromIni(ini, "S");
    // The raw pointer is taken before the move, so the source can still be read once meter owns
    // it.
    auto* src = source.get();
    meter.Source = std::move(source);
    auto output = std::make_unique<TPluginOutput>(frame);
    output->LoadFromIni(ini, "O");
    const int outputId = output->InstanceId;
    meter.Output = std::move(output);
    TPluginInput input;
    input.Meter = &meter;
    input.LoadFromIni(ini, "I");
    EXPECT_EQ(input.InstanceId % 10, 4);
    // Actions are listed as ids, each ended by '|'.
    EXPECT_EQ(input.ActionsProvided(), "5001|");
    // PerformAction returns the plug-in's answer; probe returns 2 for 5001.
    EXPECT_EQ(input.PerformAction(5001, 3, 4, "t x"), 2);
    // The source reads back what the action call received. That works because instances of the
    // same file share one helper. The record shows the input id, action, source id, output id, the
    // point (3,4), the output rectangle 10 5 30 15 and the text.
    EXPECT_EQ(src->GetValue(), std::to_string(input.InstanceId) + " 5001 " +
                                   std::to_string(src->InstanceId) + " " +
                                   std::to_string(outputId) + " 3 4 10 5 30 15 t x");
    EXPECT_EQ(input.GetDisplayName(), "Plugin Input");
    TMemIniFile saved;
    input.SaveToIni(saved, "X");
    EXPECT_EQ(saved.ReadString("X", "Type", ""), "TPluginInput");
}

TEST(PluginInput, ClickerExampleCountsClicksForItsSource) {
    PluginFolder folder;
    TVanObject meter;
    TMemIniFile ini = TMemIniFile::FromText(
        "[S]\nDLLName=clicker.so\nDLLFunction=clicks\n[I]\nDLLName=clicker.so\n");
    auto source = std::make_unique<TActiveDLLCollector>();
    source->LoadFromIni(ini, "S");
    auto* src = source.get();
    meter.Source = std::move(source);
    TPluginInput input;
    input.Meter = &meter;
    input.LoadFromIni(ini, "I");
    EXPECT_EQ(input.ActionsProvided(), "5001|5002|");
    EXPECT_EQ(src->GetValue(), "0");
    // In the clicker, 5001 adds one click and 5002 resets the count; each handled action returns
    // 1.
    EXPECT_EQ(input.PerformAction(5001, 0, 0, ""), 1);
    EXPECT_EQ(input.PerformAction(5001, 0, 0, ""), 1);
    EXPECT_EQ(src->GetValue(), "2");
    EXPECT_EQ(input.PerformAction(5002, 0, 0, ""), 1);
    EXPECT_EQ(src->GetValue(), "0");
    auto clone = input.Clone();
    // The clone reaches the same source state, so its click counts from the reset 0 to 1.
    EXPECT_EQ(clone->PerformAction(5001, 0, 0, ""), 1);
    EXPECT_EQ(src->GetValue(), "1");
}

TEST(PluginInput, FailuresHandleNothing) {
    PluginFolder folder;
    struct Case {
        const char* dll;
        const char* fault;
    } cases[] = {
        {"missing.so", ""},           {"noexports.so", ""},         {"faulty.so", "crash:action"},
        {"faulty.so", "hang:action"}, {"faulty.so", "exit:action"},
    };
    for (const auto& c : cases) {
        if (*c.fault)
            setenv("VANTOREL_TEST_FAULT", c.fault, 1);
        else
            unsetenv("VANTOREL_TEST_FAULT");
        TMemIniFile ini = TMemIniFile::FromText(std::string("[I]\nDLLName=") + c.dll + "\n");
        TPluginInput input;
        input.LoadFromIni(ini, "I");
        EXPECT_EQ(input.PerformAction(5001, 0, 0, ""), 0) << c.dll << c.fault;
        // A second call also returns 0; a failed input does not recover on its own.
        EXPECT_EQ(input.PerformAction(5001, 0, 0, ""), 0) << c.dll << c.fault;
    }
    setenv("VANTOREL_TEST_FAULT", "crash:actionsprovided", 1);
    TMemIniFile ini = TMemIniFile::FromText("[I]\nDLLName=faulty.so\n");
    TPluginInput input;
    input.LoadFromIni(ini, "I");
    // A crash while listing actions yields an empty list rather than an error text.
    EXPECT_EQ(input.ActionsProvided(), "");
}

} // namespace

namespace {

// An output too large to draw gets no buffer (and no 1.6 GB allocation) and keeps its base.
TEST(PluginOutput, OversizedOutputIsNotDrawn) {
    PluginFolder folder;
    TBitmap32 frame(40, 20);
    frame.Clear(0);
    TPluginOutput out(frame);
    TMemIniFile ini = TMemIniFile::FromText(
        "[Output 1]\nRight=20000\nBottom=20000\nAddBackground=1\nBackground=FF102030\n"
        "DLLName=probe.so\n");
    out.LoadFromIni(ini, "Output 1");
    // 20000 by 20000 at four bytes a pixel would be 1.6 billion bytes, so Paint draws nothing.
    out.Paint();
    EXPECT_EQ(out.PluginSurface.Width(), 0);
    EXPECT_EQ(frame.Pixel(20, 10), 0xFF102030u);
}

} // namespace

#include "inputs/InputController.h"
#include "model/ClassRegistry.h"
#include "plugins/Plugins.h"

namespace {

// The gallery's click meter, through the input controller as the client drives it.
TEST(PluginInput, ControllerDeliversClicksToTheGalleryClicker) {
    PluginFolder folder;
    ClassRegistry registry;
    RegisterPlugins(registry);
    // The gallery configuration is read from the source tree; ini.Loaded() guards against a
    // missing file.
    TMemIniFile ini(std::string(VANTOREL_SOURCE_DIR) + "/data/Configs/Gallery-Plugins.ini");
    ASSERT_TRUE(ini.Loaded());
    TVanObject meter;
    // The source class is chosen from the section's Type key, which RegisterPlugins must have
    // registered.
    auto source = registry.CreateSource(ini.ReadString("Source 4", "Type", ""));
    ASSERT_TRUE(source);
    source->LoadFromIni(ini, "Source 4");
    meter.Source = std::move(source);
    TInputController controller(&registry);
    controller.LoadFromIni(ini, "InputController 4", meter);
    EXPECT_EQ(meter.Source->GetValue(), "0");
    EXPECT_EQ(controller.DispatchEvent(5001, 5, 5, ""), 1);
    EXPECT_EQ(controller.DispatchEvent(5001, 5, 5, ""), 1);
    EXPECT_EQ(meter.Source->GetValue(), "2");
    EXPECT_EQ(controller.DispatchEvent(5002, 5, 5, ""), 1);
    EXPECT_EQ(meter.Source->GetValue(), "0");
    // 5003 is not among the clicker's actions, so the dispatch is handled by no one.
    EXPECT_EQ(controller.DispatchEvent(5003, 5, 5, ""), 0);
}

} // namespace
