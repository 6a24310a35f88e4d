// Remote meters and WMI: requests a meter server answers on one kept connection, what 1,000
// idle connections cost the serving side, and one WMI query for one processor property.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "collectors/MeterProtocol.h"
#include "collectors/WMICollector.h"
#include "platform/LineServer.h"
#include "platform/TcpConnection.h"

using namespace vantorel;

namespace {

class Served {
public:
    Served()
        : server_([this](const std::string& line,
                         bool& close) { return AnswerMeterRequest(line, lookup_, close); },
                  MeterRequestTooLong()) {
        std::string error;
        server_.Listen("127.0.0.1:0", error);
        thread_ = std::thread([this] { server_.Run(stop_); });
    }
    ~Served() {
        stop_ = true;
        thread_.join();
    }
    int Port() const { return server_.Port(); }
    size_t Connections() const { return server_.Connections(); }

private:
    MeterLookup lookup_ = [](const std::string&) { return MeterReply{200, {"42"}}; };
    LineServer server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:") return in >> value, value;
        in.ignore(1 << 10, '\n');
    }
    return 0;
}

// One request and its whole reply after another on one connection ("items_per_second").
void BM_MeterServerRequestsOneConnection(benchmark::State& state) {
    Served served;
    TcpConnection c;
    if (!c.Connect("127.0.0.1", served.Port(), 3000)) return state.SkipWithError("no connection");
    const std::string request = MeterRequest("CPU");
    std::string line;
    for (auto _ : state) {
        c.Write(request, 3000);
        do {
            if (c.ReadLine(line, 3000) != TcpConnection::Status::Ok)
                return state.SkipWithError("no reply");
        } while (line != kMeterEndMarker);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MeterServerRequestsOneConnection)->UseRealTime();

// 1,000 idle connections held by the server: the growth of this process's resident memory
// ("rss_growth_kib"; the clients' sockets live in the kernel, so this is the server's own
// bookkeeping) and a request answered with all of them open.
void BM_ThousandIdleConnections(benchmark::State& state) {
    for (auto _ : state) {
        Served served;
        const long before = RssKb();
        std::vector<int> fds;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(served.Port()));
        for (int i = 0; i < 1000; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                fds.push_back(fd);
            else
                close(fd);
        }
        while (served.Connections() < fds.size()) std::this_thread::yield();
        state.counters["rss_growth_kib"] = double(RssKb() - before);
        state.counters["connections"] = double(fds.size());
        TcpConnection c;
        c.Connect("127.0.0.1", served.Port(), 3000);
        c.Write(MeterRequest("CPU"), 3000);
        std::string line;
        benchmark::DoNotOptimize(c.ReadLine(line, 3000));
        for (int fd : fds) close(fd);
    }
}
BENCHMARK(BM_ThousandIdleConnections)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WmiProcessorClockSpeed(benchmark::State& state) {
    const std::string wql = "SELECT CurrentClockSpeed FROM Win32_Processor WHERE DeviceID='CPU0'";
    for (auto _ : state)
        benchmark::DoNotOptimize(
            TWMICollector::RunQuery(".", "root\\cimv2", wql, "CurrentClockSpeed"));
}
BENCHMARK(BM_WmiProcessorClockSpeed)->Unit(benchmark::kMicrosecond);

} // namespace
