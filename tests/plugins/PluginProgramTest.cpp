// The program with bad plug-ins: --render keeps every other meter going, --check names them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "../app/AppTestSupport.h"
#include "PluginTestSupport.h"

using namespace vantorel::testing;

namespace {

// Frames are 60 high, split into three 20 px bands. Meters 0 and 1 fill the top two bands, and
// meters 2 and 3 share the bottom band half and half. Meter 0 uses faulty.so, whose behaviour
// depends on VANTOREL_TEST_FAULT. Meter 2 names a missing file, and meter 3 uses noexports.so for
// both its source and its output.
const char* kConfig = R"([Project]
Width=100
Height=60
Interval=1000
[Source 0]
Type=TActiveDLLCollector
DLLName=faulty.so
DLLFunction=value
[Output 0]
Type=TTextOutput
Right=100
Bottom=20
[Meter 0]
Name=Bad
[Source 1]
Type=TDateTimeCollector
Config=hh:nn:ss
[Output 1]
Type=TTextOutput
Top=20
Right=100
Bottom=40
[Meter 1]
Name=Clock
[Source 2]
Type=TNullCollector
[Output 2]
Type=TPluginOutput
DLLName=missing.so
Top=40
Right=50
Bottom=60
[Meter 2]
Name=Missing
[Source 3]
Type=TActiveDLLCollector
DLLName=noexports.so
DLLFunction=value
[Output 3]
Type=TPluginOutput
DLLName=noexports.so
Left=50
Top=40
Right=100
Bottom=60
[Meter 3]
Name=Empty
)";

TEST(PluginProgram, RenderKeepsOtherMetersGoingPastAHangingPlugin) {
    PluginFolder folder;
    const std::string config = folder.Write("bad.ini", kConfig);
    // The fault is inherited by the program that RunVantorel starts, so its value calls hang.
    setenv("VANTOREL_TEST_FAULT", "hang:value", 1);
    // Four frames 1000 ms apart from a fixed --now. --values prints one JSON record per meter per
    // frame, and VANTOREL_SETTINGS keeps the run's settings inside the temporary folder.
    const RunResult r =
        RunVantorel({"--render", config, "--dir", folder.Path(), "--frames", "4", "--step", "1000",
                     "--now", "2026-01-02 03:04:05", "--values", "--out", folder.Path() + "/out.png"},
                    "VANTOREL_SETTINGS=" + folder.Path() + "/settings.ini");
    // The hanging plug-in does not fail the run; status 0 is expected.
    EXPECT_EQ(r.status, 0) << r.out;
    for (int f = 0; f < 4; ++f) {
        const std::string frame = "{\"frame\":" + std::to_string(f) + ",";
        EXPECT_NE(r.out.find(
                      frame + "\"index\":0,\"name\":\"Bad\",\"group\":\"Vantorel Config\",\"type\":"
                              "\"TTextOutput\",\"value\":\"Error running function\""),
                  std::string::npos)
            << r.out;
        // The clock's seconds go 05, 06, 07, 08 as 5 + f, so every frame still gets the clock's
        // value next to the failed meter.
        EXPECT_NE(
            r.out.find(frame +
                          "\"index\":1,\"name\":\"Clock\",\"group\":\"Vantorel Config\",\"type\":"
                          "\"TTextOutput\",\"value\":\"03:04:0" +
                          std::to_string(5 + f) + "\""),
            std::string::npos)
            << r.out;
    }
}

TEST(PluginProgram, CheckReportsMissingFilesExportsAndCrashes) {
    PluginFolder folder;
    const std::string config = folder.Write("bad.ini", kConfig);
    // --check takes its install folder from the settings.
    std::ofstream(folder.Path() + "/settings.ini")
        << "[General]\nDirPath=s:" << folder.Path() << "/\n";
    // crash:load makes faulty.so's loading the problem reported for Source 0.
    setenv("VANTOREL_TEST_FAULT", "crash:load", 1);
    const RunResult r =
        RunVantorel({"--check", config}, "VANTOREL_SETTINGS=" + folder.Path() + "/settings.ini");
    // Status 1 means --check found problems.
    EXPECT_EQ(r.status, 1) << r.out;
    for (const char* line : {
             "problem: [Source 0]: plug-in \"faulty.so\": loading ",
             "problem: [Output 2]: plug-in \"missing.so\": plug-in file not found: ",
             "problem: [Source 3]: plug-in \"noexports.so\": missing exports: value",
             "problem: [Output 3]: plug-in \"noexports.so\": missing exports: repaint",
         })
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // A sanitized helper reports the fault itself and exits.
    EXPECT_TRUE(r.out.find("crashed (signal 11)") != std::string::npos ||
                r.out.find("ended its helper process") != std::string::npos)
        << r.out;
}

} // namespace
