#pragma once
// Shows the value of a meter served by another running copy (vantorel --serve). The worker
// keeps one connection and asks for the meter once per interval.
#include <string>

#include "collectors/BackgroundCollector.h"

namespace vantorel {

class SettingsStore;

class TRemoteCollector : public TBackgroundCollector {
public:
    static constexpr int kConnectTimeLimitMs = 3000;
    // A server that takes the request and never answers would hold the worker forever.
    static constexpr int kReadTimeLimitMs = 10000;
    static constexpr size_t kMaxLineLength = 65536;
    static constexpr size_t kMaxValueBytes = 1 << 20;

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "Remote: %v"; }
    std::string GetValue() override { return LatestValue(); }
    std::string GetXmlDescription() override { return ""; }
    const char* ClassName() const override { return "TRemoteCollector"; }

    std::string BackgroundWork() const override;

    std::string HostName;
    int Port = 9090;
    std::string RemoteMeterName;
    int Interval = 10;
    bool IntervalSeconds = false;
    // Taken when the worker starts.
    int ReadTimeLimitMs = kReadTimeLimitMs;
    // Where the proxy settings are read at every connect; null for the user's settings.
    SettingsStore* ProxySettings = nullptr;
};

} // namespace vantorel
