/*
 * Turns a tab-ended list of counter paths into handles in the shared class server's query, and
 * reports their sum. LoadFromIni reads the list and rebuilds the handles. GetValue reads each
 * handle's formatted value after the refresh cycle's collection and adds them up, multiplying by
 * the factor when conversion is on. Each rebuild and the destructor first remove the old handles
 * from the server, so none are left behind.
 */
#include "collectors/PerfmonCollector.h"

#include "collectors/PerfmonClassServer.h"
#include "support/Language.h"
#include "support/Logger.h"
#include "support/NumberFormat.h"

namespace vantorel {

namespace {

// Cuts `text` to at most `max` bytes without splitting a UTF-8 character.
std::string CutUtf8(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    // Steps back over UTF-8 continuation bytes so the cut lands before a lead byte: with max 3 and
    // a two-byte character at bytes 2-3, n goes from 3 to 2 and two bytes remain.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

} // namespace

TPerfmonCollector::~TPerfmonCollector() {
    RemoveCounters();
}

std::string TPerfmonCollector::UnitName(int index) {
    static const char* const names[] = {"BITS",     "BYTES",     "KILOBITS", "KILOBYTES",
                                        "MEGABITS", "MEGABYTES", "GIGABITS", "GIGABYTES"};
    return index >= 0 && index < 8 ? names[index] : "";
}

void TPerfmonCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteString(section, "Path", pathList_);
    ini.WriteInteger(section, "FromIndex", fromIndex_);
    ini.WriteInteger(section, "ToIndex", toIndex_);
    ini.WriteFloat(section, "Factor", double(factor_));
    ini.WriteBool(section, "AllowConvert", allowConvert_);
}

void TPerfmonCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    // The added tab closes the last path, since Paths and BuildCounters take only pieces ended by
    // a tab; a key that already ends in a tab thus gives one extra empty piece.
    pathList_ = CutUtf8(ini.ReadString(section, "Path", ""), kMaxPathText) + "\t";
    fromIndex_ = ini.ReadInteger(section, "FromIndex", fromIndex_);
    toIndex_ = ini.ReadInteger(section, "ToIndex", toIndex_);
    factor_ = float(ini.ReadFloat(section, "Factor", double(factor_)));
    allowConvert_ = ini.ReadBool(section, "AllowConvert", allowConvert_);
    TPerfmonClassServer::Ensure();
    BuildCounters();
}

void TPerfmonCollector::RemoveCounters() {
    // Without a server the handles have nothing to be removed from; the list is cleared either
    // way.
    if (auto* server = TPerfmonClassServer::Current())
        for (auto h : counters_) server->RemoveCounter(h);
    counters_.clear();
}

std::vector<std::string> TPerfmonCollector::Paths() const {
    std::vector<std::string> paths;
    size_t start = 0;
    for (size_t tab; (tab = pathList_.find('\t', start)) != std::string::npos; start = tab + 1)
        paths.push_back(pathList_.substr(start, tab - start));
    return paths;
}

std::vector<std::string> UnprovidedCounterPaths(const TMeterList& meters) {
    std::vector<std::string> lines;
    for (const auto& meter : meters) {
        const auto* source =
            meter ? dynamic_cast<const TPerfmonCollector*>(meter->Source.get()) : nullptr;
        if (!source) continue;
        // Ensure may create the process-wide query just to answer this check.
        PerfQuery& query = TPerfmonClassServer::Ensure().Query();
        for (const auto& path : source->Paths())
            if (!path.empty() && !query.IsProvided(path))
                lines.push_back("meter " + std::to_string(meter->Index) + ": " + path);
    }
    return lines;
}

void TPerfmonCollector::BuildCounters() {
    RemoveCounters();
    TPerfmonClassServer& server = TPerfmonClassServer::Ensure();
    PerfQuery& query = server.Query();
    std::string lastAdded;
    bool added = false;
    // Each piece ended by a tab is one path; what follows the last tab is not.
    size_t start = 0;
    for (size_t tab; (tab = pathList_.find('\t', start)) != std::string::npos; start = tab + 1) {
        auto expanded = query.ExpandPath(pathList_.substr(start, tab - start));
        if (!expanded) continue;
        for (const auto& path : *expanded) {
            // Only a path equal to the one just added is skipped, so repeats further apart each
            // add a counter; `added` keeps the empty initial lastAdded from matching. A path that
            // fails validation adds nothing, not even an empty handle.
            if ((added && path == lastAdded) || !query.ValidatePath(path)) continue;
            // A failed add keeps its place as an empty handle, which reads as "[Error]".
            counters_.push_back(server.AddCounter(path));
            lastAdded = path;
            added = true;
        }
    }
}

std::string TPerfmonCollector::GetValue() {
    Log("Entry", "PerfmonCollector", "GetValue()");
    TPerfmonClassServer* server = TPerfmonClassServer::Current();
    double sum = 0;
    for (size_t i = 0; i < counters_.size(); ++i) {
        std::optional<double> v;
        if (server && counters_[i]) v = server->Query().FormattedValue(counters_[i]);
        // One counter without a value makes the whole reading an error rather than a partial sum;
        // with no counters the result is 0.
        if (!v) return Translate("[Error]", "ERROR");
        sum += *v;
    }
    // For example, counters reading 1000 and 1048 with factor 0.5 give 1024.
    if (allowConvert_) sum *= double(factor_);
    Log("Exit", "PerfmonCollector", "GetValue()");
    return FloatToStr(sum);
}

std::string TPerfmonCollector::GetXmlDescription() {
    // The path list goes in as held, with its trailing tab.
    return TSourceBase::GetXmlDescription() + "<PERFMON CONVERTFROM=\"" + UnitName(fromIndex_) +
           "\" CONVERTTO=\"" + UnitName(toIndex_) + "\">" + pathList_ + "</PERFMON>";
}

std::unique_ptr<TSourceBase> TPerfmonCollector::Clone() const {
    // Handles are not copied: the copy holds none until its own LoadFromIni builds them, so
    // neither object removes the other's counters.
    auto copy = std::make_unique<TPerfmonCollector>();
    copy->pathList_ = pathList_;
    copy->fromIndex_ = fromIndex_;
    copy->toIndex_ = toIndex_;
    copy->factor_ = factor_;
    copy->allowConvert_ = allowConvert_;
    return copy;
}

} // namespace vantorel
