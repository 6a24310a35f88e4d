/*
 * Makes a source whose value is the result of a function in a script file. LoadFromIni reads the
 * settings and starts a TActiveScriptExecuter. The executer builds one run request when it is
 * made, then runs it through ScriptHost once per interval, storing either the value or a formatted
 * error in the channel. DeclaredParameters scans the script text for the function's declaration.
 * SaveToIni, Clone and GetXmlDescription use its count, so the number of parameters kept follows
 * the script rather than Params. BackgroundWork and BackgroundProblem describe the run for the
 * config checker.
 */
#include "collectors/ActiveScriptCollector.h"

#include <cstdlib>
#include <unistd.h>

#include "platform/ConsoleProcess.h"
#include "platform/ScriptHost.h"
#include "platform/Shell.h"
#include "support/InstallFolder.h"
#include "support/Language.h"
#include "support/Text.h"

namespace vantorel {

namespace {

// Stands in for each parameter name when no declaration of the function is found.
constexpr const char* kParsingError = "Parsing Error...";

class TActiveScriptExecuter : public TBackgroundExecuter {
public:
    TActiveScriptExecuter(std::shared_ptr<BackgroundChannel> channel,
                          const TActiveScriptCollector& source)
        : TBackgroundExecuter(std::move(channel),
                              int64_t(source.Interval) * 1000 * (source.IntervalSeconds ? 1 : 60)),
          scriptName_(source.ScriptName) {
        request_.Language = LanguageOfScript(source.ScriptName);
        request_.Path = source.ScriptPath();
        request_.Function = source.ScriptFunction();
        // Arguments are expanded once, when the executer is made, not on every run.
        for (const auto& p : source.Params)
            request_.Arguments.push_back(source.ExpandEnvVars ? ExpandEnvironmentText(p) : p);
        request_.TimeLimitMs = source.TimeLimitMs;
    }

protected:
    void RunOnce() override {
        // Passed on every run so the script host can see a stop request while a run is under way.
        request_.Stop = &StopFlag();
        ScriptRunResult run = host_.Run(request_);
        if (run.Unreadable) {
            // Stays "[Not Yet Executed]" until the config is loaded again.
            EndWorker();
            return;
        }
        // Nobody reads the result of a source that is gone.
        if (run.Stopped || StopRequested()) return;
        if (run.Ok) {
            Store(run.Value);
            return;
        }
        Store(Translate("[Error]", "ERROR") + " " + run.Message + "\r\nIn " + scriptName_ + " (" +
              request_.Function + ")\r\nLine " + std::to_string(run.Line) + ", column " +
              std::to_string(run.Column));
    }

private:
    std::string scriptName_;
    ScriptRunRequest request_;
    ScriptHost host_;
};

// The comment marker that makes a line no declaration, and the keyword that declares.
void LanguageWords(ScriptLanguage language, std::vector<std::string>& comments,
                   std::string& keyword) {
    // "rem " carries its blank so that a line such as "remove" is not taken for a comment. "*"
    // skips the inner lines of block comments.
    switch (language) {
    case ScriptLanguage::VBScript:
        comments = {"'", "rem "};
        keyword = "function";
        break;
    case ScriptLanguage::JavaScript:
        comments = {"//", "/*", "*"};
        keyword = "function";
        break;
    case ScriptLanguage::Php:
        comments = {"//", "#", "/*", "*"};
        keyword = "function";
        break;
    case ScriptLanguage::Perl:
        comments = {"#"};
        keyword = "sub";
        break;
    case ScriptLanguage::Python:
    case ScriptLanguage::Ruby:
        comments = {"#"};
        keyword = "def";
        break;
    }
}

// Used to make sure keywords and function names match only as whole words.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

// With HOME set to /h, "100% of %HOME%" works like this. " of " is not set, so "100%" is kept and
// the scan goes on from the second "%". That gives "100% of /h". A "%" with no closing "%" is
// copied as written.
std::string ExpandEnvironmentText(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find('%', i);
        size_t close = open == std::string::npos ? open : text.find('%', open + 1);
        if (close == std::string::npos) {
            out += text.substr(i);
            break;
        }
        out += text.substr(i, open - i);
        std::string name = text.substr(open + 1, close - open - 1);
        // "%%" is never looked up: one "%" is kept, and the second, left with no closing "%", is
        // copied too.
        const char* value = name.empty() ? nullptr : getenv(name.c_str());
        if (value) {
            out += value;
            i = close + 1;
        } else {
            // Not a variable: the first "%" stays and the second may open one.
            out += '%';
            i = open + 1;
        }
    }
    return out;
}

void TActiveScriptCollector::SetScriptFunction(const std::string& name) {
    scriptFunction_ = name;
    // The old parameters belonged to the old function.
    Params.clear();
}

std::string TActiveScriptCollector::ScriptPath() const {
    return InstallFolder() + "Scripts/" + NativePath(ScriptName);
}

void TActiveScriptCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    ScriptName = ini.ReadString(section, "ScriptName", ScriptName);
    // Setting the function clears Params, so a reload does not add to the parameters already
    // there.
    SetScriptFunction(ini.ReadString(section, "ScriptFunction", scriptFunction_));
    Interval = ini.ReadInteger(section, "Interval", Interval);
    IntervalSeconds = ini.ReadBool(section, "IntervalSeconds", false);
    ExpandEnvVars = ini.ReadBool(section, "ExpandEnvVars", true);
    // Param0, Param1 and so on are read up to the first missing index.
    for (int i = 0; ini.ValueExists(section, "Param" + std::to_string(i)); ++i)
        Params.push_back(ini.ReadString(section, "Param" + std::to_string(i), ""));
    // Started last, because the executer copies the settings read above.
    StartExecuter([this](std::shared_ptr<BackgroundChannel> channel) {
        return std::make_unique<TActiveScriptExecuter>(std::move(channel), *this);
    });
}

void TActiveScriptCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteString(section, "ScriptName", ScriptName);
    ini.WriteString(section, "ScriptFunction", scriptFunction_);
    ini.WriteInteger(section, "Interval", Interval);
    ini.WriteBool(section, "IntervalSeconds", IntervalSeconds);
    ini.WriteBool(section, "ExpandEnvVars", ExpandEnvVars);
    int count = 0;
    // The script decides the count. If it declares 3 and Params holds 1, Param0 is written with
    // that value and Param1 and Param2 are written empty. An unreadable script gives -1, so
    // nothing is written.
    DeclaredParameters(&count);
    for (int i = 0; i < count; ++i)
        ini.WriteString(section, "Param" + std::to_string(i),
                        size_t(i) < Params.size() ? Params[size_t(i)] : "");
}

std::unique_ptr<TSourceBase> TActiveScriptCollector::Clone() const {
    auto copy = std::make_unique<TActiveScriptCollector>();
    copy->ScriptName = ScriptName;
    copy->scriptFunction_ = scriptFunction_;
    copy->Interval = Interval;
    copy->IntervalSeconds = IntervalSeconds;
    copy->ExpandEnvVars = ExpandEnvVars;
    copy->TimeLimitMs = TimeLimitMs;
    int count = 0;
    DeclaredParameters(&count);
    // Same count rule as SaveToIni. The copy gets the latest text but no worker.
    for (int i = 0; i < count; ++i)
        copy->Params.push_back(size_t(i) < Params.size() ? Params[size_t(i)] : "");
    CopyLatestTo(*copy);
    return copy;
}

// The decoded text is trimmed line by line, and only the first non-comment line that declares the
// function counts. "function Main(a, b)" gives ["a","b"], "function Main()" gives none, and "def
// Main:" gives none.
std::vector<std::string> TActiveScriptCollector::DeclaredParameters(int* count) const {
    std::string bytes;
    if (!ReadFileBytes(ScriptPath(), bytes)) {
        if (count) *count = -1;
        return {};
    }
    std::vector<std::string> comments;
    std::string keyword;
    LanguageWords(LanguageOfScript(ScriptName), comments, keyword);
    for (std::string line : Split(DecodeText(bytes), '\n')) {
        line = Trim(line);
        bool comment = false;
        for (const auto& c : comments) comment = comment || StartsText(c, line);
        if (comment) continue;
        // keyword, blanks, the name, then "(" parameters ")" or no list at all
        size_t at = FindText(line, keyword);
        // Skips the keyword where it is part of a longer name, such as "myfunction" or
        // "functional".
        while (at != std::string::npos &&
               ((at > 0 && IsNameChar(line[at - 1])) ||
                (at + keyword.size() < line.size() && IsNameChar(line[at + keyword.size()]))))
            at = FindText(line, keyword, at + 1);
        if (at == std::string::npos) continue;
        std::string rest = TrimLeft(std::string_view(line).substr(at + keyword.size()));
        // "Main" does not match a declaration of "MainLoop".
        if (!StartsText(scriptFunction_, rest) ||
            (rest.size() > scriptFunction_.size() && IsNameChar(rest[scriptFunction_.size()])))
            continue;
        rest = TrimLeft(std::string_view(rest).substr(scriptFunction_.size()));
        std::vector<std::string> names;
        if (!rest.empty() && rest[0] == '(') {
            size_t close = rest.find(')');
            // The list ends at the first ")", or at the end of the line when there is none.
            std::string list =
                rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            // "( )" gives no names, not one empty name.
            if (!Trim(list).empty())
                for (const auto& n : Split(list, ',')) names.push_back(Trim(n));
        }
        if (count) *count = int(names.size());
        return names;
    }
    // No declaration found: one placeholder for each stored parameter.
    if (count) *count = int(Params.size());
    return std::vector<std::string>(Params.size(), kParsingError);
}

std::string TActiveScriptCollector::GetXmlDescription() {
    std::string xml = TSourceBase::GetXmlDescription() + "<SCRIPT FILENAME=\"" + ScriptName +
                      "\" FUNCTION=\"" + scriptFunction_ + "\" INTERVAL=\"" +
                      std::to_string(Interval) + "\" FREQUENCY=\"" +
                      (IntervalSeconds ? "SECOND" : "MINUTE") + "\">\r\n";
    int count = 0;
    std::vector<std::string> names = DeclaredParameters(&count);
    // With an unreadable script the count is -1, so no PARAMETER element is written.
    for (int i = 0; i < count; ++i)
        xml += "<PARAMETER NAME=\"" +
               (size_t(i) < names.size() ? names[size_t(i)] : kParsingError) + "\" VALUE=\"" +
               (size_t(i) < Params.size() ? Params[size_t(i)] : "") + "\" />\r\n";
    return xml + "</SCRIPT>";
}

std::string TActiveScriptCollector::BackgroundWork() const {
    std::string work = "script: " + ScriptPath() + " (" +
                       ScriptLanguageName(LanguageOfScript(ScriptName)) + ") function " +
                       scriptFunction_;
    // Parameters are added as " with a, b".
    for (size_t i = 0; i < Params.size(); ++i) work += (i ? ", " : " with ") + Params[i];
    return work;
}

std::string TActiveScriptCollector::BackgroundProblem() const {
    // The checks go in order: a readable file, then VBScript, which has no engine here, then a
    // named interpreter found by FindProgram.
    if (access(ScriptPath().c_str(), R_OK) != 0) return "script not found: " + ScriptPath();
    ScriptLanguage language = LanguageOfScript(ScriptName);
    if (language == ScriptLanguage::VBScript)
        return "no VBScript engine on this system: " + ScriptName;
    std::string interpreter = ScriptInterpreter(language);
    if (!interpreter.empty() && FindProgram(interpreter).empty())
        return "interpreter not found: " + interpreter;
    return "";
}

} // namespace vantorel
