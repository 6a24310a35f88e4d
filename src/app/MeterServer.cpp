#include "app/MeterServer.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unordered_map>

#include "client/ClientWindow.h"
#include "collectors/BackgroundCollector.h"
#include "collectors/MeterProtocol.h"
#include "outputs/OutputBase.h"
#include "platform/LineServer.h"
#include "support/InstallFolder.h"
#include "support/Text.h"

namespace vantorel {

namespace {

std::atomic<bool> g_stopServing{false};

void OnStopSignal(int) {
    g_stopServing = true;
}

} // namespace

int RunMeterServer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string config, listen = "127.0.0.1:9090";
    LineServerLimits limits;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--listen" && hasValue) {
            listen = args[++i];
        } else if (a == "--idle" && hasValue) {
            auto v = ParseInteger(args[++i]);
            if (!v || *v < 1 || *v > 86400) {
                err << "vantorel --serve: --idle needs seconds from 1 to 86400\n";
                return 2;
            }
            limits.IdleSeconds = int(*v);
        } else if (a == "--dir" && hasValue) {
            SetInstallFolderOverride(args[++i]);
        } else if (!a.empty() && a[0] == '-') {
            err << "vantorel --serve: unknown option or missing value: " << a << "\n";
            return 2;
        } else if (config.empty()) {
            config = a;
        } else {
            err << "vantorel --serve: more than one config: " << a << "\n";
            return 2;
        }
    }
    if (config.empty()) {
        err << "vantorel --serve: no config given\n";
        return 2;
    }
    struct stat st;
    if (stat(config.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        err << "vantorel --serve: cannot read config " << config << "\n";
        return 1;
    }
    TClientWindow client;
    try {
        client.LoadConfigFile(config);
    } catch (const std::exception& e) {
        err << "vantorel --serve: loading " << config << " stopped: " << e.what() << "\n";
        return 1;
    }

    // The values of the last refresh, by meter name; a meter whose paint failed has none.
    std::unordered_map<std::string, std::string> values;
    std::unordered_map<std::string, bool> failed;
    auto refresh = [&] {
        for (const auto& meter : client.Meters) failed[meter->Name] = true;
        client.BuildFrame([&](size_t i) {
            const auto& meter = client.Meters[i];
            if (auto* output = dynamic_cast<TOutputBase*>(meter->Output.get())) {
                values[meter->Name] = output->LastValue;
                failed[meter->Name] = false;
            }
        });
    };
    auto lookup = [&](const std::string& name) {
        MeterReply reply;
        auto it = failed.find(name);
        if (it == failed.end()) {
            // Names are matched exactly first, then ignoring ASCII case.
            for (auto f = failed.begin(); f != failed.end(); ++f)
                if (SameText(f->first, name)) it = f;
            if (it == failed.end()) return reply;
        }
        if (it->second) {
            reply.Code = 501;
            return reply;
        }
        reply.Code = 200;
        reply.Lines = MeterValueLines(values[it->first]);
        return reply;
    };

    // Every connection is a descriptor: allow as many as the system lets this user have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    limits.MaxConnections =
        int(std::min<rlim_t>(files.rlim_cur > 64 ? files.rlim_cur - 32 : 32, 60000));
    LineServer server([&](const std::string& line,
                          bool& close) { return AnswerMeterRequest(line, lookup, close); },
                      MeterRequestTooLong(), limits);
    std::string error;
    if (!server.Listen(listen, error)) {
        err << "vantorel --serve: " << error << "\n";
        return 1;
    }
    WaitForBackgroundValues(client.Meters, 3000);
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    out << "vantorel: serving " << client.Meters.size() << " meters of " << config << " on "
        << listen.substr(0, listen.rfind(':')) << ":" << server.Port() << std::endl;
    server.Run(g_stopServing, refresh, std::max(client.UpdateInterval(), kMinUpdateInterval));
    return 0;
}

} // namespace vantorel
