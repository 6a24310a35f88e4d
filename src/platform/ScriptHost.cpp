/*
 * Runs a function of a script file: JavaScript in a JavaScriptEngine created on first use and kept
 * with the host, and Python, Perl, Ruby and PHP in their interpreters. For each interpreter a
 * driver program, given on the command line, loads the file, calls the function and prints a fixed
 * reply. Run builds that command, runs it through RunConsoleProgram with a time limit, an output
 * cap and the stop flag, and ReadDriverOutput turns the reply into a ScriptRunResult. VBScript
 * always gives an error message.
 */
#include "platform/ScriptHost.h"

#include <unistd.h>

#include "platform/ConsoleProcess.h"
#include "platform/JavaScriptEngine.h"
#include "support/IniFile.h"
#include "support/Regional.h"
#include "support/Text.h"

namespace vantorel {

namespace {

// Each driver loads the file, calls the function with the arguments as texts and prints
// "OK\n<kind>\n<value>" (kind: e empty, b boolean, n number, s text) or
// "ERR\n<line>\n<column>\n<message>".
constexpr const char* kPythonDriver = R"PY(
import sys, traceback
def out(s):
    sys.stdout.write(s); sys.stdout.flush(); sys.exit(0)
path, name, args = sys.argv[1], sys.argv[2], sys.argv[3:]
def line_in(tb):
    line = 0
    for frame in traceback.extract_tb(tb):
        if frame.filename == path: line = frame.lineno or 0
    return line
try:
    with open(path, encoding="utf-8", errors="replace") as f: src = f.read()
    code = compile(src, path, "exec")
except SyntaxError as e:
    out("ERR\n%d\n%d\nSyntaxError: %s" % (e.lineno or 0, e.offset or 0, e.msg))
g = {"__name__": "__vantorel__", "__file__": path}
try:
    exec(code, g)
except BaseException as e:
    out("ERR\n%d\n0\n%s: %s" % (line_in(e.__traceback__), type(e).__name__, e))
f = g.get(name)
if not callable(f):
    out("ERR\n0\n0\nfunction '%s' not found" % name)
try:
    r = f(*args)
except BaseException as e:
    out("ERR\n%d\n0\n%s: %s" % (line_in(e.__traceback__), type(e).__name__, e))
if r is None: out("OK\ne\n")
if r is True or r is False: out("OK\nb\n" + str(r))
if isinstance(r, (int, float)): out("OK\nn\n" + repr(r))
out("OK\ns\n" + str(r))
)PY";

// Perl has no boolean kind: a result that looks like a number is reported as n, and any other
// defined result as s. "do" runs the file and leaves its error in $@. line_of takes the line from
// "line N" in the message, and the column is always 0.
constexpr const char* kPerlDriver = R"PL(
no warnings;
my ($path, $name, @args) = @ARGV;
$| = 1;
sub out { print $_[0]; exit 0 }
sub line_of { my ($m) = @_; return $m =~ /line (\d+)/ ? $1 : 0 }
sub fail { my ($m) = @_; $m =~ s/\s+$//; out("ERR\n" . line_of($m) . "\n0\n$m") }
out("ERR\n0\n0\ncannot read $path") unless -r $path;
do $path;
fail($@) if $@;
out("ERR\n0\n0\nfunction '$name' not found") unless defined &{"main::$name"};
my $r = eval { &{"main::$name"}(@args) };
fail($@) if $@;
out("OK\ne\n") unless defined $r;
out("OK\nn\n$r") if $r =~ /^-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?$/;
out("OK\ns\n$r");
)PL";

// Top-level methods become private methods of Object, hence private_method_defined?. exit! ends at
// once and skips at_exit handlers. The error line is taken from the first backtrace entry that
// lies in the script file.
constexpr const char* kRubyDriver = R"RB(
path, name, *args = ARGV
$stdout.sync = true
def vantorel_out(s)
  print s
  exit! 0
end
def vantorel_line(e, path)
  (e.backtrace || []).each { |l| return $1.to_i if l.start_with?(path + ":") && l[path.size..] =~ /\A:(\d+)/ }
  0
end
begin
  load path
rescue SyntaxError => e
  l = e.message =~ /:(\d+):/ ? $1.to_i : 0
  vantorel_out("ERR\n#{l}\n0\nSyntaxError: #{e.message}")
rescue Exception => e
  vantorel_out("ERR\n#{vantorel_line(e, path)}\n0\n#{e.class}: #{e.message}")
end
unless Object.private_method_defined?(name) || Object.method_defined?(name)
  vantorel_out("ERR\n0\n0\nfunction '#{name}' not found")
end
begin
  r = send(name, *args)
rescue Exception => e
  vantorel_out("ERR\n#{vantorel_line(e, path)}\n0\n#{e.class}: #{e.message}")
end
vantorel_out("OK\ne\n") if r.nil?
vantorel_out("OK\nb\n#{r ? 'True' : 'False'}") if r == true || r == false
vantorel_out("OK\nn\n#{r}") if r.is_a?(Numeric)
vantorel_out("OK\ns\n#{r}")
)RB";

// Runs through -r, so the code has no opening tag. The error line comes from the Throwable, and
// the column is always 0.
constexpr const char* kPhpDriver = R"PHP(
$path = $argv[1]; $name = $argv[2]; $args = array_slice($argv, 3);
function vantorel_out($s) { echo $s; exit(0); }
try { include $path; } catch (Throwable $e) {
  vantorel_out("ERR\n" . $e->getLine() . "\n0\n" . get_class($e) . ": " . $e->getMessage());
}
if (!function_exists($name)) vantorel_out("ERR\n0\n0\nfunction '$name' not found");
try { $r = call_user_func_array($name, $args); } catch (Throwable $e) {
  vantorel_out("ERR\n" . $e->getLine() . "\n0\n" . get_class($e) . ": " . $e->getMessage());
}
if ($r === null) vantorel_out("OK\ne\n");
if (is_bool($r)) vantorel_out("OK\nb\n" . ($r ? "True" : "False"));
if (is_int($r) || is_float($r)) vantorel_out("OK\nn\n" . $r);
vantorel_out("OK\ns\n" . $r);
)PHP";

// "--" ends the interpreter's own options so the path, the function name and the arguments reach
// the driver as its arguments. Python's -c already passes everything after the code to sys.argv.
// An embedded or unknown language gives an empty command.
std::vector<std::string> DriverCommand(ScriptLanguage language, const std::string& program) {
    switch (language) {
    case ScriptLanguage::Python:
        return {program, "-c", kPythonDriver};
    case ScriptLanguage::Perl:
        return {program, "-e", kPerlDriver, "--"};
    case ScriptLanguage::Ruby:
        return {program, "-e", kRubyDriver, "--"};
    case ScriptLanguage::Php:
        return {program, "-r", kPhpDriver, "--"};
    default:
        return {};
    }
}

// Gives the text up to the next '\n' and moves `at` past it; at the end it gives the rest and `at`
// becomes the size. For "OK\nn\n3.5" from 0 it gives "OK" with `at` at 3.
std::string NextLine(const std::string& s, size_t& at) {
    size_t end = s.find('\n', at);
    std::string line = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? s.size() : end + 1;
    return line;
}

// The value is everything after the kind line, so a text result with line breaks is kept whole.
ScriptRunResult ReadDriverOutput(const std::string& output, const char* languageName) {
    ScriptRunResult result;
    size_t at = 0;
    std::string status = NextLine(output, at);
    if (status == "OK") {
        std::string kind = NextLine(output, at);
        result.Ok = true;
        result.Value = DecodeText(output.substr(at));
        // A number uses the regional decimal separator, so "3.5" becomes "3,5" when that separator
        // is a comma.
        if (kind == "n")
            result.Value =
                ReplaceAll(result.Value, ".", std::string(1, Regional().DecimalSeparator));
    } else if (status == "ERR") {
        // A line that is not a number gives 0.
        result.Line = StrToIntDef(NextLine(output, at), 0);
        result.Column = StrToIntDef(NextLine(output, at), 0);
        result.Message = TrimRight(DecodeText(output.substr(at)));
    } else {
        // Covers empty output and any output without the OK or ERR line, such as a crashed
        // interpreter.
        result.Message = std::string("the ") + languageName + " interpreter ended without a result";
    }
    return result;
}

} // namespace

// The extension counts only when its dot follows the last slash or backslash: "Tools.PY" gives
// ".py", while "a.b/run" has none and falls to VBScript.
ScriptLanguage LanguageOfScript(const std::string& fileName) {
    std::string name = LowerCase(fileName);
    size_t dot = name.rfind('.');
    size_t slash = name.find_last_of("/\\");
    std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                          ? ""
                          : name.substr(dot);
    if (ext == ".py") return ScriptLanguage::Python;
    if (ext == ".js") return ScriptLanguage::JavaScript;
    if (ext == ".pls") return ScriptLanguage::Perl;
    if (ext == ".rb") return ScriptLanguage::Ruby;
    if (ext == ".php") return ScriptLanguage::Php;
    return ScriptLanguage::VBScript;
}

const char* ScriptLanguageName(ScriptLanguage language) {
    switch (language) {
    case ScriptLanguage::Python:
        return "Python";
    case ScriptLanguage::JavaScript:
        return "JavaScript";
    case ScriptLanguage::Perl:
        return "PerlScript";
    case ScriptLanguage::Ruby:
        return "RubyScript";
    case ScriptLanguage::Php:
        return "PHPScript";
    default:
        return "VBScript";
    }
}

const char* ScriptInterpreter(ScriptLanguage language) {
    switch (language) {
    case ScriptLanguage::Python:
        return "python3";
    case ScriptLanguage::Perl:
        return "perl";
    case ScriptLanguage::Ruby:
        return "ruby";
    case ScriptLanguage::Php:
        return "php";
    default:
        return "";
    }
}

ScriptHost::ScriptHost() = default;
ScriptHost::~ScriptHost() = default;

// The file is read first so that an unreadable script is told apart from an engine error.
// JavaScript gets the decoded text, while the interpreters reload the file by path.
ScriptRunResult ScriptHost::Run(const ScriptRunRequest& request) {
    ScriptRunResult result;
    std::string code;
    if (!ReadFileBytes(request.Path, code)) {
        result.Unreadable = true;
        result.Message = "cannot read " + request.Path;
        return result;
    }
    const char* name = ScriptLanguageName(request.Language);
    if (request.Language == ScriptLanguage::JavaScript) {
        // Created on the first JavaScript run and reused for later ones on this host.
        if (!javaScript_) javaScript_ = std::make_unique<JavaScriptEngine>();
        return javaScript_->Run(DecodeText(code), request.Path, request);
    }
    if (request.Language == ScriptLanguage::VBScript) {
        result.Message = "the VBScript engine is not available on this system";
        return result;
    }
    // An empty result means the interpreter was not found.
    std::string program = FindProgram(ScriptInterpreter(request.Language));
    if (program.empty()) {
        result.Message = std::string("the ") + name +
                         " engine is not available: " + ScriptInterpreter(request.Language) +
                         " was not found";
        return result;
    }
    std::vector<std::string> argv = DriverCommand(request.Language, program);
    // Absolute, as Perl's "do" would search its library path for a relative one.
    std::string path = request.Path;
    if (!path.empty() && path[0] != '/') {
        char cwd[4096];
        // When getcwd fails the path stays relative.
        if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    }
    argv.push_back(path);
    argv.push_back(request.Function);
    argv.insert(argv.end(), request.Arguments.begin(), request.Arguments.end());
    ConsoleRunLimits limits;
    limits.TimeLimitMs = request.TimeLimitMs;
    // Caps the interpreter's output at 1 MiB.
    limits.MaxOutputBytes = 1 << 20;
    limits.Stop = request.Stop;
    ConsoleRunResult run = RunConsoleProgram(argv, limits);
    switch (run.Status) {
    case ConsoleRunResult::Ended:
        // The reply is parsed whatever the exit code, so an error the driver printed still gives a
        // line and a message.
        return ReadDriverOutput(run.Output, name);
    case ConsoleRunResult::TimedOut:
        result.Message = "the script did not end within the time limit";
        return result;
    case ConsoleRunResult::Stopped:
        result.Stopped = true;
        return result;
    default:
        result.Message = std::string("the ") + name + " interpreter could not be started";
        return result;
    }
}

} // namespace vantorel
