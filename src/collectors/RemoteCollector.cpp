/*
 * Fetches one meter's value from another machine over TCP on a background executer, once per
 * interval. Each run connects if needed, directly or through a proxy chosen by the settings at
 * that moment. It then sends a meter request, reads a status line, skips two lines and gathers
 * lines up to the end marker, storing the value or a translated message. The connection stays open
 * between runs and is closed whenever a reply leaves the stream in an unknown state. LoadFromIni
 * starts the executer; BackgroundWork describes target and proxy in words.
 */
#include "collectors/RemoteCollector.h"

#include "collectors/MeterProtocol.h"
#include "collectors/RemoteProxy.h"
#include "platform/TcpConnection.h"
#include "support/Language.h"
#include "support/Logger.h"
#include "support/SettingsStore.h"

namespace vantorel {

namespace {

class TRemoteExecuter : public TBackgroundExecuter {
public:
    TRemoteExecuter(std::shared_ptr<BackgroundChannel> channel, const TRemoteCollector& source)
        : TBackgroundExecuter(std::move(channel),
                              int64_t(source.Interval) * (source.IntervalSeconds ? 1000 : 60000)),
          host_(source.HostName), port_(source.Port), meter_(source.RemoteMeterName),
          readLimitMs_(source.ReadTimeLimitMs), settings_(source.ProxySettings) {}

protected:
    bool ThreadStart() override {
        Log("thread start", "TRemoteExecuter", "Execute");
        return true;
    }
    void ThreadEnd() override { Log("thread end", "TRemoteExecuter", "Execute"); }

    void RunOnce() override {
        Log("run", "TRemoteExecuter", "RunOnce");
        if (!connection_.Connected() && !Connect()) {
            // When a stop is requested nothing is stored, so the last value is not replaced by a
            // failure message.
            if (!StopRequested()) Store(Translate("Unable To Connect", "Unabletoconnect"));
            return;
        }
        std::string value;
        switch (Ask(value)) {
        case Outcome::Value:
            Store(value);
            break;
        case Outcome::Missing:
            Store(Translate("Meter Does not exist on remote machine", "DoesntExist"));
            break;
        case Outcome::RemoteError:
            Store(Translate("Error on remote Vantorel", "ErrorOnRemote"));
            break;
        case Outcome::OtherCode:
            // The value stays; the rest of such a reply has no known shape, so the next run
            // starts on a fresh connection rather than read it as its own.
            connection_.Close();
            break;
        case Outcome::Failed:
            // A reply broken off or late leaves the stream out of step: start afresh.
            connection_.Close();
            if (!StopRequested()) Store(Translate("Error", "error"));
            break;
        }
    }

private:
    enum class Outcome { Value, Missing, RemoteError, OtherCode, Failed };

    // Directly, or through the proxy when the settings turn one on at this moment.
    bool Connect() {
        // The proxy settings are read on each new connection, so a change takes effect at the next
        // connect, not on an open connection.
        auto proxy = RemoteProxy::FromSettings(settings_ ? *settings_ : SettingsStore::User());
        if (proxy)
            return proxy->Connect(connection_, host_, port_, TRemoteCollector::kConnectTimeLimitMs,
                                  &StopFlag());
        return connection_.Connect(host_, port_, TRemoteCollector::kConnectTimeLimitMs,
                                   &StopFlag());
    }

    bool ReadLine(std::string& line) {
        return connection_.ReadLine(line, readLimitMs_, TRemoteCollector::kMaxLineLength,
                                    &StopFlag()) == TcpConnection::Status::Ok;
    }

    Outcome Ask(std::string& value) {
        const std::string request = MeterRequest(meter_);
        if (connection_.Write(request, readLimitMs_, &StopFlag()) != TcpConnection::Status::Ok)
            return Outcome::Failed;
        std::string line;
        if (!ReadLine(line)) return Outcome::Failed;
        const std::string code = MeterStatusCode(line);
        if (code == "404") return Outcome::Missing;
        if (code == "501") return Outcome::RemoteError;
        if (code != "200") return Outcome::OtherCode;
        // The two lines after a 200 status are read and discarded before the value lines begin.
        for (int skip = 0; skip < 2; ++skip)
            if (!ReadLine(line)) return Outcome::Failed;
        int lines = 0;
        for (;;) {
            if (!ReadLine(line)) return Outcome::Failed;
            if (line == kMeterEndMarker) break;
            // A value that would reach kMaxValueBytes fails the run, which closes the connection,
            // instead of storing a cut value.
            if (value.size() + line.size() >= TRemoteCollector::kMaxValueBytes)
                return Outcome::Failed;
            value += line;
            value += '\r';
            ++lines;
        }
        // Every line is ended with a carriage return; only a one-line value loses it, so "42"
        // stays "42" while lines "a" and "b" give "a\rb\r". With no lines the value is empty.
        if (lines == 1) value.pop_back();
        return Outcome::Value;
    }

    TcpConnection connection_;
    std::string host_;
    int port_;
    std::string meter_;
    int readLimitMs_;
    SettingsStore* settings_;
};

} // namespace

void TRemoteCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteString(section, "HostName", HostName);
    ini.WriteInteger(section, "Port", Port);
    ini.WriteString(section, "RemoteMeterName", RemoteMeterName);
    ini.WriteBool(section, "IntervalSeconds", IntervalSeconds);
    ini.WriteInteger(section, "Interval", Interval);
}

void TRemoteCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    HostName = ini.ReadString(section, "HostName", "");
    // Without keys, the port is 9090 and the interval ten minutes.
    Port = ini.ReadInteger(section, "Port", 9090);
    RemoteMeterName = ini.ReadString(section, "RemoteMeterName", "");
    IntervalSeconds = ini.ReadBool(section, "IntervalSeconds", false);
    Interval = ini.ReadInteger(section, "Interval", 10);
    // The executer copies host, port, meter name, read limit, proxy settings and interval when it
    // is made, so it uses the values held at that moment.
    StartExecuter([this](std::shared_ptr<BackgroundChannel> channel) {
        return std::make_unique<TRemoteExecuter>(std::move(channel), *this);
    });
}

std::unique_ptr<TSourceBase> TRemoteCollector::Clone() const {
    auto copy = std::make_unique<TRemoteCollector>();
    copy->HostName = HostName;
    copy->Port = Port;
    copy->RemoteMeterName = RemoteMeterName;
    copy->Interval = Interval;
    copy->IntervalSeconds = IntervalSeconds;
    copy->ReadTimeLimitMs = ReadTimeLimitMs;
    copy->ProxySettings = ProxySettings;
    CopyLatestTo(*copy);
    return copy;
}

std::string TRemoteCollector::BackgroundWork() const {
    std::string work =
        "remote meter: " + RemoteMeterName + " at " + HostName + ":" + std::to_string(Port);
    // Resolves the proxy the same way Connect does; a proxy of any other kind falls to the default
    // branch.
    auto proxy = RemoteProxy::FromSettings(ProxySettings ? *ProxySettings : SettingsStore::User());
    if (!proxy) return work;
    const std::string where = proxy->Host + ":" + std::to_string(proxy->Port);
    switch (proxy->Type) {
    case RemoteProxy::Kind::Socks5:
        return work + " through the SOCKS 5 proxy " + where;
    case RemoteProxy::Kind::HttpConnect:
        return work + " through the HTTP proxy " + where;
    default:
        return work +
               " (the proxy setting cannot be used: ProxyServer is no SOCKS 5 or HTTP proxy)";
    }
}

} // namespace vantorel
