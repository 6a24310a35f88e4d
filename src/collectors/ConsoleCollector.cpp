/*
 * Runs a configured command on a background worker and shows what it prints. LoadFromIni reads the
 * command and the interval, then starts a TConsoleExecuter built from them. Each run starts the
 * program with a time limit, an output cap and the channel's stop flag, then stores either the
 * decoded output or a bracketed error text. GetValue only trims the latest stored text.
 */
#include "collectors/ConsoleCollector.h"

#include <cstring>

#include "platform/ConsoleProcess.h"
#include "platform/Shell.h"
#include "support/Text.h"

namespace vantorel {

namespace {

// Only the program name passes through NativePath; the other arguments reach the program as split.
std::vector<std::string> CommandArguments(const std::string& command) {
    auto argv = SplitCommandLine(command);
    if (!argv.empty()) argv[0] = NativePath(argv[0]);
    return argv;
}

// Output cut at the size limit may end inside a UTF-8 sequence, which would make the whole
// text read as Windows-1252.
void DropCutSequence(std::string& s) {
    // Steps back over up to four trailing continuation bytes, then cuts at the lead byte before
    // them when it promises more bytes than remain. For example, "ab" followed by the first two
    // bytes of a three-byte sequence has its lead at index 2, needs 3 bytes, has 2, and becomes
    // "ab".
    size_t lead = s.size();
    while (lead > 0 && s.size() - lead < 4 &&
           (static_cast<unsigned char>(s[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0) return;
    --lead;
    unsigned char c = static_cast<unsigned char>(s[lead]);
    if (c < 0xC0) return;
    size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (s.size() - lead < need) s.resize(lead);
}

class TConsoleExecuter : public TBackgroundExecuter {
public:
    // UpdateInterval is in minutes: the default 2 gives a run interval of 120000 ms.
    TConsoleExecuter(std::shared_ptr<BackgroundChannel> channel, const TConsoleCollector& source)
        : TBackgroundExecuter(std::move(channel), int64_t(source.UpdateInterval) * 60000),
          argv_(CommandArguments(source.Command)), timeLimitMs_(source.TimeLimitMs) {}

protected:
    void RunOnce() override {
        ConsoleRunLimits limits;
        limits.TimeLimitMs = timeLimitMs_;
        limits.MaxOutputBytes = TConsoleCollector::kMaxOutputBytes;
        limits.Stop = &StopFlag();
        ConsoleRunResult run = RunConsoleProgram(argv_, limits);
        switch (run.Status) {
        case ConsoleRunResult::PipeFailed:
            Store("<Error Creating Pipe>");
            break;
        case ConsoleRunResult::NotStarted:
            Store("<Error Executing Command>");
            break;
        case ConsoleRunResult::TimedOut:
            Store("<Command Timed Out>");
            break;
        case ConsoleRunResult::Stopped:
            break; // the source is gone; nobody reads the result
        case ConsoleRunResult::Ended: {
            std::string& out = run.Output;
            // Text from the first NUL on is dropped. A cut at the NUL already removes any
            // truncated tail, so only output without a NUL needs its last sequence checked.
            if (size_t nul = out.find('\0'); nul != std::string::npos)
                out.resize(nul);
            else if (run.Truncated)
                DropCutSequence(out);
            Store(DecodeText(out));
            break;
        }
        }
    }

private:
    std::vector<std::string> argv_;
    int timeLimitMs_;
};

} // namespace

void TConsoleCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteString(section, "Command", Command);
    ini.WriteInteger(section, "UpdateInterval", UpdateInterval);
}

void TConsoleCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    Command = ini.ReadString(section, "Command", Command);
    UpdateInterval = ini.ReadInteger(section, "UpdateInterval", UpdateInterval);
    // Command and UpdateInterval are assigned before StartExecuter so that an executer built from
    // *this sees the loaded values.
    StartExecuter([this](std::shared_ptr<BackgroundChannel> channel) {
        return std::make_unique<TConsoleExecuter>(std::move(channel), *this);
    });
}

std::unique_ptr<TSourceBase> TConsoleCollector::Clone() const {
    auto copy = std::make_unique<TConsoleCollector>();
    copy->Command = Command;
    copy->UpdateInterval = UpdateInterval;
    copy->TimeLimitMs = TimeLimitMs;
    CopyLatestTo(*copy);
    return copy;
}

std::string TConsoleCollector::GetValue() {
    return TrimRight(LatestValue());
}

std::string TConsoleCollector::GetXmlDescription() {
    return TSourceBase::GetXmlDescription() + "<CONSOLE INTERVAL=\"" +
           std::to_string(UpdateInterval) + "\">" + Command + "</CONSOLE>";
}

std::string TConsoleCollector::BackgroundProblem() const {
    auto argv = CommandArguments(Command);
    if (argv.empty()) return "the command is empty";
    if (FindProgram(argv[0]).empty()) return "program not found: " + argv[0];
    return "";
}

} // namespace vantorel
