#pragma once
// Shows one property of one object of the system's management data (WmiService), asked for
// with a WQL query built from the settings, on the source's worker.
#include <string>

#include "collectors/BackgroundCollector.h"

namespace vantorel {

struct WmiValue;

class TWMICollector : public TBackgroundCollector {
public:
    static constexpr size_t kMaxField = 255;

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "WMI: %v"; }
    // LatestValue; with AllowConvert a number is multiplied by Factor.
    std::string GetValue() override;
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TWMICollector"; }

    // The query, and a note when a login is given: this computer's values are read without
    // one, so Username and Password are not used.
    std::string BackgroundWork() const override;
    // A computer that is not this one, or a class or property that is not provided, naming
    // what is.
    std::string BackgroundProblem() const override;

    // "SELECT WMIProperty FROM WMIClass WHERE Instance" with every "," made " AND ".
    std::string BuildQuery() const;
    // One query with the current settings: the value text or a failure text.
    std::string RunQuery() const {
        return RunQuery(Computer, NameSpace, BuildQuery(), WMIProperty);
    }
    static std::string RunQuery(const std::string& computer, const std::string& nameSpace,
                                const std::string& wql, const std::string& property);

    // The text a property value shows by its CIM type ("%b" after each element of an array).
    static std::string ValueText(const WmiValue& value);

    std::string Computer = ".";
    std::string NameSpace = "root\\cimv2";
    std::string Username;
    std::string Password;
    std::string WMIClass = "win32_processor";
    std::string Instance = "DeviceID=\"CPU0\"";
    std::string WMIProperty = "CurrentClockSpeed";
    bool AllowConvert = false;
    float Factor = 1.0f;
    int FromIndex = 1;
    int ToIndex = 1;
    int Interval = 10;
    bool IntervalSeconds = false;
};

} // namespace vantorel
