#pragma once
// Runs one function of a script file and gives its result as a text: JavaScript (JScript)
// embedded, Python, Perl, Ruby and PHP through their interpreters in a child process. Every
// run starts from a freshly loaded script and has a time limit.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {

enum class ScriptLanguage { VBScript, JavaScript, Python, Perl, Ruby, Php };

// By the file's extension, compared in lower case: ".js", ".py", ".pls", ".rb", ".php"; any
// other is VBScript.
ScriptLanguage LanguageOfScript(const std::string& fileName);
// The language's engine name: "JavaScript", "Python", "PerlScript", "RubyScript", "PHPScript",
// "VBScript".
const char* ScriptLanguageName(ScriptLanguage language);
// The interpreter program a language runs with ("python3", ...), "" for embedded or none.
const char* ScriptInterpreter(ScriptLanguage language);

struct ScriptRunResult {
    bool Ok = false;
    std::string Value;   // the result as a text ("" for null/None/undef)
    std::string Message; // the engine's error message
    int Line = 0;        // the error's position, 0 when unknown
    int Column = 0;
    bool Stopped = false;    // ended early on the stop request
    bool Unreadable = false; // the script file could not be read
};

struct ScriptRunRequest {
    ScriptLanguage Language = ScriptLanguage::JavaScript;
    std::string Path; // the script file (read by the run)
    std::string Function;
    std::vector<std::string> Arguments;
    int TimeLimitMs = 60000;
    const std::atomic<bool>* Stop = nullptr;
};

class JavaScriptEngine;

// One per worker, used on the worker's thread only.
class ScriptHost {
public:
    ScriptHost();
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    ScriptRunResult Run(const ScriptRunRequest& request);

private:
    std::unique_ptr<JavaScriptEngine> javaScript_;
};

// JavaScript in an engine of its own for this one run; the code is given as text.
ScriptRunResult RunJavaScript(const std::string& code, const std::string& fileName,
                              const ScriptRunRequest& request);

} // namespace vantorel
