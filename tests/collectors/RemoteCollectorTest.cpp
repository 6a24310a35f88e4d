#include <gtest/gtest.h>

#include <map>

#include "BackgroundTestSupport.h"
#include "ScriptedServer.h"
#include "collectors/MeterProtocol.h"
#include "collectors/RemoteCollector.h"
#include "collectors/RemoteCollectors.h"
#include "model/ClassRegistry.h"
#include "model/ClientState.h"
#include "platform/LineServer.h"
#include "support/IniFile.h"
#include "support/Language.h"

namespace vantorel {
namespace {

using namespace bgtest;
using namespace nettest;

const std::string kOk = "Vantorel/1.1 200 OK\r\nMeter: m\r\nLines: 1\r\n";

// Replies by meter name; "stall" never answers, "cut" closes inside the reply.
void AnswerByName(ScriptedPeer& peer, int) {
    static const std::map<std::string, std::string> replies = {
        {"one", kOk + "42\r\n@END_METER@\r\n"},
        {"two", kOk + "a\r\nb\r\n@END_METER@\r\n"},
        {"marker", kOk + "x\r\n@END_METER@ \r\n@END_METER@\r\n"},
        {"empty", kOk + "@END_METER@\r\n"},
        {"missing", "Vantorel/1.1 404 Not Found\r\n"},
        {"failed", "Vantorel/1.1 501 Not Implemented\r\n"},
    };
    std::string line;
    while (peer.ReadLine(line)) {
        const std::string name = line.substr(4, line.rfind(' ') - 4);
        if (name == "stall") return peer.Stall();
        if (name == "cut") return peer.Send("Vantorel/1.1 200 OK\r\nh\r\n");
        auto it = replies.find(name);
        peer.Send(it != replies.end() ? it->second : "garbage\r\n");
    }
}

std::unique_ptr<TRemoteCollector> Load(int port, const std::string& meter,
                                       const std::string& interval = "Interval=60") {
    auto source = std::make_unique<TRemoteCollector>();
    source->ReadTimeLimitMs = 300;
    auto ini = TMemIniFile::FromText("[S]\nHostName=127.0.0.1\nPort=" + std::to_string(port) +
                                     "\nRemoteMeterName=" + meter + "\nIntervalSeconds=1\n" +
                                     interval + "\n");
    source->LoadFromIni(ini, "S");
    return source;
}

class RemoteCollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        UnloadLanguage();
        SetClientPaused(false);
    }
    void TearDown() override { EXPECT_TRUE(TBackgroundExecuter::WaitForWorkersToEnd(10000)); }
};

TEST_F(RemoteCollectorTest, RepliesBecomeValuesAndTexts) {
    ScriptedServer server(AnswerByName);
    const std::pair<const char*, const char*> cases[] = {
        {"one", "42"},
        {"two", "a\rb\r"},
        {"marker", "x\r@END_METER@ \r"},
        {"empty", ""},
        {"missing", "Meter Does not exist on remote machine"},
        {"failed", "Error on remote Vantorel"},
        {"stall", "Error"},
        {"cut", "Error"},
    };
    for (const auto& [meter, expected] : cases) {
        auto source = Load(server.Port(), meter);
        ASSERT_TRUE(FirstValue(*source)) << meter;
        EXPECT_EQ(source->GetValue(), expected) << meter;
    }
}

TEST_F(RemoteCollectorTest, RequestLineAndStatusCodeFollowTheDialogue) {
    EXPECT_EQ(MeterRequest("CPU Load"), "GET CPU Load Vantorel/1.1\r\n");
    const std::pair<const char*, const char*> codes[] = {{"Vantorel/1.1 200 OK", "200"},
                                                         {"X 404 ", "404"},
                                                         {"X 404", ""},
                                                         {"garbage", ""},
                                                         {"", ""}};
    for (const auto& [line, code] : codes) EXPECT_EQ(MeterStatusCode(line), code) << line;
}

TEST_F(RemoteCollectorTest, OtherCodesLeaveTheValue) {
    std::atomic<int> odd{0};
    ScriptedServer server([&](ScriptedPeer& peer, int) {
        std::string line;
        int n = 0;
        while (peer.ReadLine(line)) {
            if (n++ == 0) {
                peer.Send(kOk + "42\r\n@END_METER@\r\n");
            } else {
                peer.Send("Vantorel/1.1 302 Elsewhere\r\n");
                ++odd;
            }
        }
    });
    auto source = Load(server.Port(), "m", "Interval=0");
    ASSERT_TRUE(WaitUntil([&] { return odd >= 3; }));
    EXPECT_EQ(source->GetValue(), "42");
}

TEST_F(RemoteCollectorTest, KeepsOneConnectionFromRunToRun) {
    std::atomic<int> answered{0};
    ScriptedServer server([&](ScriptedPeer& peer, int) {
        std::string line;
        while (peer.ReadLine(line))
            peer.Send(kOk + std::to_string(++answered) + "\r\n@END_METER@\r\n");
    });
    auto source = Load(server.Port(), "m", "Interval=0");
    ASSERT_TRUE(WaitUntil([&] { return answered >= 5; }));
    source.reset();
    EXPECT_EQ(server.Accepted(), 1);
}

TEST_F(RemoteCollectorTest, ServerDownThenBackReconnects) {
    int port;
    {
        ScriptedServer probe([](ScriptedPeer&, int) {});
        port = probe.Port();
    }
    auto source = Load(port, "one", "Interval=1");
    ASSERT_TRUE(FirstValue(*source));
    EXPECT_EQ(source->GetValue(), "Unable To Connect");
    ScriptedServer server(AnswerByName, port);
    ASSERT_EQ(server.Port(), port);
    EXPECT_TRUE(WaitUntil([&] { return source->GetValue() == "42"; }));
}

TEST_F(RemoteCollectorTest, LegacyNameAndSettingsRoundTrip) {
    ClassRegistry registry;
    RegisterRemoteCollectors(registry);
    ASSERT_NE(registry.Find("TRemoteCollector", ClassFamily::Source), nullptr);
    TBackgroundCollector::SetExecutersEnabled(false);
    auto source = Load(1, "cpu");
    TBackgroundCollector::SetExecutersEnabled(true);
    TMemIniFile ini;
    source->SaveToIni(ini, "S");
    EXPECT_EQ(ini.ReadString("S", "Type", ""), "TRemoteCollector");
    EXPECT_EQ(ini.ReadString("S", "RemoteMeterName", ""), "cpu");
    EXPECT_EQ(ini.ReadInteger("S", "Port", 0), 1);
    EXPECT_EQ(source->DefaultText(), "Remote: %v");
    EXPECT_EQ(source->GetXmlDescription(), "");
    auto copy = source->Clone();
    EXPECT_EQ(static_cast<TRemoteCollector&>(*copy).RemoteMeterName, "cpu");
}

// The serving side in process: a real TRemoteCollector against the line server answering
// with the meter dialogue.
class ServedMeters {
public:
    ServedMeters()
        : server_([this](const std::string& line,
                         bool& close) { return AnswerMeterRequest(line, lookup_, close); },
                  MeterRequestTooLong()) {
        std::string error;
        listening_ = server_.Listen("127.0.0.1:0", error);
        thread_ = std::thread([this] { server_.Run(stop_); });
    }
    ~ServedMeters() {
        stop_ = true;
        thread_.join();
    }
    int Port() const { return server_.Port(); }
    bool Listening() const { return listening_; }

private:
    MeterLookup lookup_ = [](const std::string& name) {
        MeterReply r;
        if (name == "load") r = {200, {"17"}};
        if (name == "lines") r = {200, MeterValueLines("a\r\nb\nc")};
        if (name == "broken") throw std::runtime_error("no value");
        return r;
    };
    LineServer server_;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(RemoteCollectorTest, ReadsTheMeterServer) {
    ServedMeters served;
    ASSERT_TRUE(served.Listening());
    const std::pair<const char*, const char*> cases[] = {
        {"load", "17"},
        {"lines", "a\rb\rc\r"},
        {"nothing", "Meter Does not exist on remote machine"},
        {"broken", "Error on remote Vantorel"},
    };
    for (const auto& [meter, expected] : cases) {
        auto source = Load(served.Port(), meter);
        ASSERT_TRUE(FirstValue(*source)) << meter;
        EXPECT_EQ(source->GetValue(), expected) << meter;
    }
}

} // namespace
} // namespace vantorel

namespace vantorel {
namespace {

TEST_F(RemoteCollectorTest, HostNamesAreLookedUp) {
    ScriptedServer server(AnswerByName);
    const std::pair<const char*, const char*> cases[] = {
        {"localhost", "42"},
        {"no-such-host.invalid", "Unable To Connect"},
        {"", "Unable To Connect"},
    };
    for (const auto& [host, expected] : cases) {
        auto source = std::make_unique<TRemoteCollector>();
        auto ini = TMemIniFile::FromText(std::string("[S]\nHostName=") + host + "\nPort=" +
                                         std::to_string(server.Port()) + "\nRemoteMeterName=one\n");
        source->LoadFromIni(ini, "S");
        ASSERT_TRUE(FirstValue(*source)) << host;
        EXPECT_EQ(source->GetValue(), expected) << host;
    }
}

} // namespace
} // namespace vantorel
