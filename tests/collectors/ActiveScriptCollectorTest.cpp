/*
 * Exercises TActiveScriptCollector end to end. Most cases write a script into the Scripts folder
 * of a temporary install folder, load a collector from an in-memory ini section, then wait for its
 * first value. The cases cover how each language's return values and errors become text, time
 * limits, environment expansion in parameters, and closing or reloading sources while workers run.
 * They also cover saved settings and registration, isolation between runs of ScriptHost, and
 * choosing the language from the file name. TearDown requires that no worker and no console
 * program outlives a test.
 */
#include <gtest/gtest.h>
#include <iostream>

#include "BackgroundTestSupport.h"
#include "collectors/ActiveScriptCollector.h"
#include "collectors/BackgroundCollectors.h"
#include "model/ClassRegistry.h"
#include "model/ClientState.h"
#include "platform/ConsoleProcess.h"
#include "platform/ScriptHost.h"
#include "support/IniFile.h"
#include "support/InstallFolder.h"
#include "support/Language.h"
#include "support/Text.h"

namespace vantorel {
namespace {

using namespace bgtest;

// The same functions in every language; Fails raises "broken" on line 3 of its file.
struct LanguageScripts {
    // Picks the language through LanguageOfScript and also ends the test file names, such as
    // "f.js".
    const char* ext;
    const char* functions;   // Main, Add, Half, Text, Nothing, Yes
    const char* fails;       // Fails() raising "broken" on line 3
    const char* syntaxError; // broken on line 2
    const char* forever;     // Forever() never ends
    // Only the Perl entry expects "1"; every other language's true converts to "True".
    const char* yes;         // what Yes() gives
};

// One entry per language that a script may be written in; VBScript has no entry because it is only
// checked for its unavailability.
const LanguageScripts kLanguages[] = {
    {".js",
     "function Main() { return 42; }\nfunction Add(a, b) { return Number(a) + Number(b); }\n"
     "function Half() { return 3.5; }\nfunction Text(a) { return 'got ' + a; }\n"
     "function Nothing() { return null; }\nfunction Yes() { return true; }\n",
     "function Fails() {\n  var x = 1;\n  throw new Error('broken');\n}\n",
     "function Main() {\n  return (;\n}\n", "function Forever() { for (;;) {} }\n", "True"},
    {".py",
     "def Main(): return 42\ndef Add(a, b): return int(a) + int(b)\ndef Half(): return 3.5\n"
     "def Text(a): return 'got ' + a\ndef Nothing(): return None\ndef Yes(): return True\n",
     "def Fails():\n    x = 1\n    raise ValueError('broken')\n", "def Main():\n    return (\n",
     "def Forever():\n    while True: pass\n", "True"},
    {".pls",
     "sub Main { return 42; }\nsub Add { my ($x, $y) = @_; return $x + $y; }\n"
     "sub Half { return 3.5; }\nsub Text { return 'got ' . $_[0]; }\n"
     "sub Nothing { return undef; }\nsub Yes { return 1; }\n",
     "sub Fails {\n  my $x = 1;\n  die 'broken';\n}\n", "sub Main {\n  return (;\n}\n",
     "sub Forever { while (1) {} }\n", "1"},
    {".rb",
     "def Main() 42 end\ndef Add(a, b) a.to_i + b.to_i end\ndef Half() 3.5 end\n"
     "def Text(a) 'got ' + a end\ndef Nothing() nil end\ndef Yes() true end\n",
     "def Fails()\n  x = 1\n  raise 'broken'\nend\n", "def Main()\n  x = )\nend\n",
     "def Forever() loop {} end\n", "True"},
    {".php",
     "<?php\nfunction Main() { return 42; }\nfunction Add($a, $b) { return intval($a) + "
     "intval($b); }\n"
     "function Half() { return 3.5; }\nfunction Text($a) { return 'got ' . $a; }\n"
     "function Nothing() { return null; }\nfunction Yes() { return true; }\n",
     "<?php function Fails() {\n  $x = 1;\n  throw new Exception('broken');\n}\n",
     "<?php\nfunction Main() { return (; }\n", "<?php function Forever() { while (true) {} }\n",
     "True"},
};

class ActiveScriptTest : public ::testing::Test {
protected:
    // Interpreters run at the lowest priority; on a busy machine, and behind a version
    // manager's shim scripts, even a tiny script can take seconds to start.
    static constexpr int kRunLimitMs = 30000;
    // Unpausing lets runs start. Pointing the install folder at the temporary directory makes a
    // bare ScriptName resolve to dir/Scripts/name, as the "script not found" message in
    // UnreadableScript shows.
    void SetUp() override {
        UnloadLanguage();
        SetClientPaused(false);
        ASSERT_FALSE(dir_.Path().empty());
        ASSERT_EQ(mkdir((dir_.Path() + "/Scripts").c_str(), 0755), 0);
        SetInstallFolderOverride(dir_.Path() + "/");
    }
    // The override is cleared first, then every worker must end within 10 s and no console program
    // may be left running.
    void TearDown() override {
        SetInstallFolderOverride("");
        EXPECT_TRUE(TBackgroundExecuter::WaitForWorkersToEnd(10000));
        EXPECT_EQ(RunningConsolePrograms(), 0);
    }
    // Returns only the bare name, since the collector looks the name up in the Scripts folder.
    std::string Script(const std::string& name, const std::string& text) {
        dir_.Write("Scripts/" + name, text);
        return name;
    }
    // TimeLimitMs is set before LoadFromIni because loading starts the worker. extraKeys come
    // after Interval=60, so callers can add Param0, ExpandEnvVars and the like.
    std::unique_ptr<TActiveScriptCollector> Load(const std::string& file, const std::string& fn,
                                                 const std::string& extraKeys = "",
                                                 int timeLimitMs = kRunLimitMs) {
        auto source = std::make_unique<TActiveScriptCollector>();
        source->TimeLimitMs = timeLimitMs;
        auto ini = TMemIniFile::FromText("[S]\nScriptName=" + file + "\nScriptFunction=" + fn +
                                         "\nInterval=60\n" + extraKeys);
        source->LoadFromIni(ini, "S");
        return source;
    }
    // Waits 10 s beyond the run limit. If no value comes, the expectation fails but the
    // placeholder text is still returned for the caller's own check.
    std::string Value(const std::string& file, const std::string& fn,
                      const std::string& extraKeys = "", int timeLimitMs = kRunLimitMs) {
        auto source = Load(file, fn, extraKeys, timeLimitMs);
        EXPECT_TRUE(FirstValue(*source, kRunLimitMs + 10000)) << file << " " << fn;
        return source->GetValue();
    }
    TempDir dir_;
};

// Expected error text, with CRLF line breaks; line and column are 0 when the error belongs to no
// place in the script, such as a missing function.
std::string ErrorText(const std::string& message, const std::string& file, const std::string& fn,
                      int line, int column) {
    return "[Error] " + message + "\r\nIn " + file + " (" + fn + ")\r\nLine " +
           std::to_string(line) + ", column " + std::to_string(column);
}

TEST_F(ActiveScriptTest, EveryLanguageCallsTheFunctionAndConvertsItsResult) {
    for (const auto& lang : kLanguages) {
        const std::string ext = lang.ext;
        // An empty interpreter name means the language needs no external program, so it is always
        // tested.
        const char* interpreter = ScriptInterpreter(LanguageOfScript("x" + ext));
        if (*interpreter && FindProgram(interpreter).empty()) {
            // `make test` installs every interpreter; see MissingInterpreter for the outcome.
            std::cerr << "not tested: " << ext << " (no " << interpreter << " in PATH)\n";
            continue;
        }
        SCOPED_TRACE(ext);
        std::string file = Script("f" + ext, lang.functions);
        EXPECT_EQ(Value(file, "Main"), "42");
        // Parameters arrive as text, so the scripts convert them; "2" and "3" give 5.
        EXPECT_EQ(Value(file, "Add", "Param0=2\nParam1=3\n"), "5");
        EXPECT_EQ(Value(file, "Half"), "3.5");
        EXPECT_EQ(Value(file, "Text", "Param0=a b\n"), "got a b");
        EXPECT_EQ(Value(file, "Nothing"), "");
        EXPECT_EQ(Value(file, "Yes"), lang.yes);
        EXPECT_EQ(Value(file, "Missing"),
                  ErrorText("function 'Missing' not found", file, "Missing", 0, 0));

        // Only the prefix, the message and the line are checked, since wording and column differ
        // between languages.
        std::string fails = Value(Script("e" + ext, lang.fails), "Fails");
        EXPECT_TRUE(StartsText("[Error] ", fails)) << fails;
        EXPECT_NE(fails.find("broken"), std::string::npos) << fails;
        EXPECT_NE(fails.find("\r\nIn e" + ext + " (Fails)\r\nLine 3, column "), std::string::npos)
            << fails;

        std::string syntax = Value(Script("s" + ext, lang.syntaxError), "Main");
        EXPECT_TRUE(StartsText("[Error] ", syntax)) << syntax;
        EXPECT_NE(syntax.find("\r\nLine 2, column "), std::string::npos) << syntax;

        // A 300 ms limit ends the endless loop quickly, while Value still waits up to the full run
        // limit for that value.
        std::string loop = Value(Script("l" + ext, lang.forever), "Forever", "", 300);
        EXPECT_TRUE(StartsText("[Error] the script did not end within the time limit", loop))
            << loop;
    }
}

// VBScript is never available here. Ruby is found only through PATH, so PATH points at a folder
// that does not exist for a single run.
TEST_F(ActiveScriptTest, MissingInterpreterAndVBScriptGiveTheEngineError) {
    std::string rb = Script("x.rb", "def Main() 1 end\n");
    std::string vbs = Script("x.vbs", "Function Main()\n Main = 42\nEnd Function\n");
    EXPECT_EQ(Value(vbs, "Main"),
              ErrorText("the VBScript engine is not available on this system", vbs, "Main", 0, 0));
    const char* path = getenv("PATH");
    std::string saved = path ? path : "";
    setenv("PATH", "/nonexistent", 1);
    std::string value = Value(rb, "Main");
    // PATH is restored before any expectation, so a failure leaves later tests with a working
    // PATH.
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(value, ErrorText("the RubyScript engine is not available: ruby was not found", rb,
                               "Main", 0, 0));
}

// %NAME% is replaced by the variable's value. An unknown name or a lone % stays as written, and
// ExpandEnvVars=0 passes the parameter through untouched.
TEST_F(ActiveScriptTest, ParametersExpandEnvironmentVariablesUnlessTurnedOff) {
    setenv("VANTOREL_BG_TEST", "/some/folder", 1);
    std::string file = Script("t.js", "function Echo(a) { return a; }\n");
    EXPECT_EQ(Value(file, "Echo", "Param0=%VANTOREL_BG_TEST%/x\n"), "/some/folder/x");
    EXPECT_EQ(Value(file, "Echo", "Param0=%VANTOREL_BG_TEST%\nExpandEnvVars=0\n"),
              "%VANTOREL_BG_TEST%");
    EXPECT_EQ(ExpandEnvironmentText("100% %NO_SUCH_VAR_X% %VANTOREL_BG_TEST%"),
              "100% %NO_SUCH_VAR_X% /some/folder");
    unsetenv("VANTOREL_BG_TEST");
}

// With no script file the worker stops and never stores a value, so GetValue keeps the placeholder
// and BackgroundProblem reports the full path.
TEST_F(ActiveScriptTest, UnreadableScriptEndsTheWorkerWithoutAValue) {
    auto source = Load("missing.js", "Main");
    EXPECT_FALSE(FirstValue(*source, 10000));
    EXPECT_EQ(source->GetValue(), "[Not Yet Executed]");
    EXPECT_TRUE(TBackgroundExecuter::WaitForWorkersToEnd(10000));
    EXPECT_EQ(source->BackgroundProblem(),
              "script not found: " + dir_.Path() + "/Scripts/missing.js");
}

// The 60 s limit means only closing the source can end these runs.
TEST_F(ActiveScriptTest, CloseDuringAnEndlessScriptWaitsForNothing) {
    std::string js = Script("l.js", "function Forever() { for (;;) {} }\n");
    std::string py = Script("l.py", "def Forever():\n    while True: pass\n");
    for (const std::string& file : {js, py}) {
        if (file == py && FindProgram("python3").empty()) continue;
        auto source = Load(file, "Forever", "", 60000);
        // Python runs as a console program, so the test waits until it is running to close the
        // source mid-run. JavaScript starts no console program, so there is nothing to wait for.
        if (file == py) {
            ASSERT_TRUE(WaitUntil([] { return RunningConsolePrograms() > 0; }));
        }
        source.reset();
        EXPECT_TRUE(TBackgroundExecuter::WaitForWorkersToEnd(10000)) << file;
        EXPECT_EQ(RunningConsolePrograms(), 0) << file;
    }
}

TEST_F(ActiveScriptTest, ReloadsAndClosesAtAnyMomentOfARun) {
    // Sources closed or reloaded before, during and after their runs; under AddressSanitizer a
    // worker touching its freed source would fail here.
    std::string js = Script("r.js", "function Spin(n) { var t = 0; for (var i = 0; i < Number(n);"
                                    " i++) t += i; return t; }\n"
                                    "function Forever() { for (;;) {} }\n");
    // Settings for the mid-run reload: a short Spin run with Interval=0 and IntervalSeconds=1.
    auto reload = TMemIniFile::FromText("[S]\nScriptName=r.js\nScriptFunction=Spin\n"
                                        "Param0=10\nIntervalSeconds=1\nInterval=0\n");
    for (int round = 0; round < 20; ++round) {
        // The loop count grows by 20000 each round, so spinning runs end at varied moments.
        auto spinning = Load(js, "Spin", "Param0=" + std::to_string(round * 20000) + "\n");
        auto endless = Load(js, "Forever", "", 60000);
        // Odd rounds reload the endless source while it runs. Every third round lets the spinning
        // source finish one run before it is closed.
        if (round % 2) endless->LoadFromIni(reload, "S");
        if (round % 3 == 0) FirstValue(*spinning, 10000);
        spinning.reset();
        endless.reset();
    }
    EXPECT_TRUE(TBackgroundExecuter::WaitForWorkersToEnd(20000));
}

// Executers are turned off during loading, so no run starts and only settings are checked.
TEST_F(ActiveScriptTest, SettingsDeclarationsAndRegistration) {
    std::string file = Script("d.js", "// function Add(x)\nfunction Add(first, second) {\n"
                                      "  return first + second;\n}\n");
    TActiveScriptCollector source;
    auto ini = TMemIniFile::FromText("[S]\nScriptName=d.js\nScriptFunction=Add\nInterval=7\n"
                                     "IntervalSeconds=1\nParam0=p\nParam1=q\nParam2=r\n");
    TBackgroundCollector::SetExecutersEnabled(false);
    source.LoadFromIni(ini, "S");
    TBackgroundCollector::SetExecutersEnabled(true);
    EXPECT_EQ(source.Params, (std::vector<std::string>{"p", "q", "r"}));
    int count = 0;
    // Parameter names come from the real header of Add. The commented-out "// function Add(x)"
    // line is not taken, so count is 2.
    EXPECT_EQ(source.DeclaredParameters(&count), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(count, 2);
    // The description lists only the two declared parameters, although three are set.
    EXPECT_EQ(source.GetXmlDescription().substr(source.GetXmlDescription().find("<SCRIPT")),
              "<SCRIPT FILENAME=\"d.js\" FUNCTION=\"Add\" INTERVAL=\"7\" FREQUENCY=\"SECOND\">\r\n"
              "<PARAMETER NAME=\"first\" VALUE=\"p\" />\r\n"
              "<PARAMETER NAME=\"second\" VALUE=\"q\" />\r\n</SCRIPT>");
    TMemIniFile out;
    source.SaveToIni(out, "S");
    EXPECT_EQ(out.ReadString("S", "Type", ""), "TActiveScriptCollector");
    EXPECT_EQ(out.ReadString("S", "Param1", ""), "q");
    // Saving and cloning keep only as many parameters as the function declares, so Param2 is
    // dropped.
    EXPECT_FALSE(out.ValueExists("S", "Param2"));
    auto copy = source.Clone();
    EXPECT_EQ(dynamic_cast<TActiveScriptCollector&>(*copy).Params,
              (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(source.DefaultText(), "ActiveScript: %v");

    // Changing the function clears the parameters. A script that cannot be read makes
    // DeclaredParameters set count to -1.
    source.SetScriptFunction("Other");
    EXPECT_TRUE(source.Params.empty());
    source.ScriptName = "gone.js";
    source.DeclaredParameters(&count);
    EXPECT_EQ(count, -1);

    ClassRegistry registry;
    RegisterBackgroundCollectors(registry);
    // The class is found even under its name in capitals.
    ASSERT_NE(registry.CreateSource("TACTIVESCRIPTCOLLECTOR"), nullptr);
}

// Uses ScriptHost directly. Every run of Count gives "1,6", so globals start fresh each time, and
// Leak shows that a global created by one run is gone in the next.
TEST_F(ActiveScriptTest, NothingPersistsInTheJavaScriptEngineBetweenRuns) {
    std::string file = dir_.Write(
        "Scripts/g.js", "var counter;\nvar preset = 5;\n"
                        "function Count() { counter = (counter || 0) + 1; preset++;"
                        " return counter + ',' + preset; }\n"
                        "function Leak() { var was = typeof leaked; leaked = 1; return was; }\n");
    ScriptHost host;
    ScriptRunRequest request;
    request.Path = file;
    for (int run = 0; run < 3; ++run) {
        request.Function = "Count";
        EXPECT_EQ(host.Run(request).Value, "1,6");
        request.Function = "Leak";
        EXPECT_EQ(host.Run(request).Value, "undefined");
    }
    // After a run that hit the time limit the next one works.
    std::string loop = dir_.Write("Scripts/l.js", "function F() { for (;;) {} }\n"
                                                  "function G() { return 'fine'; }\n");
    request.Path = loop;
    request.Function = "F";
    request.TimeLimitMs = 100;
    // A run that hits the 100 ms limit reports failure, and the same host still runs G afterwards.
    EXPECT_FALSE(host.Run(request).Ok);
    request.Function = "G";
    EXPECT_EQ(host.Run(request).Value, "fine");
}

TEST_F(ActiveScriptTest, LanguageByExtension) {
    // Extensions match in any case. Unknown extensions fall back to VBScript, and so does a ".js"
    // that sits before a backslash, which counts as a folder separator.
    const std::pair<const char*, const char*> cases[] = {
        {"a.js", "JavaScript"},  {"A.JS", "JavaScript"}, {"a.py", "Python"},
        {"a.pls", "PerlScript"}, {"a.rb", "RubyScript"}, {"a.php", "PHPScript"},
        {"a.txt", "VBScript"},   {"a.vbs", "VBScript"},  {"dir.js\\a", "VBScript"},
    };
    for (const auto& [name, language] : cases)
        EXPECT_STREQ(ScriptLanguageName(LanguageOfScript(name)), language) << name;
}

} // namespace
} // namespace vantorel
