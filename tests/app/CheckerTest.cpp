#include <gtest/gtest.h>

#include "AppTestSupport.h"

using namespace vantorel::testing;

TEST(Checker, ReportsBuiltSkippedAndUnreadable) {
    TempFolder dir;
    const std::string config = dir.Write("Configs/a.ini",
        "[Project]\nProjectName=P\nWidth=abc\n"
        "[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\nText=hi\n"
        "[Meter 0]\nName=Hello\n"
        "[Source 1]\nType=TNoSuchCollector\n[Output 1]\nType=TTextOutput\n"
        "[Source 2]\nType=TTextOnlyCollector\n"
        "[Source 3]\nType=TTextOnlyCollector\n[Output 3]\nType=TTextOutput\nFontSize=big\n");
    RunResult r = RunVantorel({"--check", config});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("meter 0: built TTextOnlyCollector -> TTextOutput \"Hello\" group \"P\""),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("meter 1: skipped (unregistered source type TNoSuchCollector)"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("meter 2: skipped (missing [Output 2] section)"), std::string::npos);
    EXPECT_NE(r.out.find("unreadable: [Project] Width = \"abc\""), std::string::npos);
    EXPECT_NE(r.out.find("unreadable: [Output 3] FontSize = \"big\""), std::string::npos);
    EXPECT_NE(r.out.find("summary: 2 built, 0 static, 2 skipped, 2 unreadable"), std::string::npos);
}

TEST(Checker, CleanConfigAndBadArguments) {
    TempFolder dir;
    const std::string config = dir.Write("Configs/ok.ini",
        "[Project]\nWidth=10\nHeight=10\n"
        "[Source 0]\nType=TNullCollector\n[Output 0]\nType=TTextOutput\n");
    RunResult ok = RunVantorel({"--check", config});
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("meter 0: static TNullCollector"), std::string::npos) << ok.out;

    EXPECT_EQ(RunVantorel({"--check", dir / "missing.ini"}).status, 1);
    EXPECT_EQ(RunVantorel({"--check"}).status, 2);
    EXPECT_EQ(RunVantorel({"--check", "a", "b"}).status, 2);
    // A bad colour ends the load: what was built so far is reported.
    const std::string bad = dir.Write("Configs/bad.ini",
        "[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\nColor=red\n");
    RunResult r = RunVantorel({"--check", bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("'red' is not a valid colour"), std::string::npos) << r.out;
}
