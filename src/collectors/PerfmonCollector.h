#pragma once
// The sum of one or more performance counters (paths separated by tabs, wildcards allowed),
// optionally multiplied by a factor. The counters live in the process-wide class server's
// query, which the refresh cycle collects once per refresh.
#include <string>
#include <vector>

#include "collectors/PerfCounters.h"
#include "model/SourceBase.h"
#include "model/VanObject.h"

namespace vantorel {

class TPerfmonCollector : public TSourceBase {
public:
    // The path list is held with at most this many bytes of the key's text.
    static constexpr size_t kMaxPathText = 2046;

    TPerfmonCollector() = default;
    ~TPerfmonCollector() override;

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "Perfmon: %v"; }
    std::string GetValue() override;
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TPerfmonCollector"; }

    // Unit names by index (BITS ... GIGABYTES); empty outside 0-7.
    static std::string UnitName(int index);

    const std::string& PathList() const { return pathList_; }
    // The paths of the list, as they are split into counters.
    std::vector<std::string> Paths() const;
    const std::vector<PerfQuery::Handle>& Counters() const { return counters_; }

private:
    void BuildCounters();
    void RemoveCounters();

    std::string pathList_; // the key's text followed by one tab
    int fromIndex_ = 0;
    int toIndex_ = 0;
    float factor_ = 0;
    bool allowConvert_ = false;
    std::vector<PerfQuery::Handle> counters_;
};

// "meter N: PATH" for every counter path of the meters' performance-counter sources that no
// object and counter provides (such a path adds no counter, so its meter reads 0).
std::vector<std::string> UnprovidedCounterPaths(const TMeterList& meters);

} // namespace vantorel
