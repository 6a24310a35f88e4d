/*
 * Runs a config's meters without a window and answers line-based requests for their values.
 * RunMeterServer parses its arguments, loads the config into a TClientWindow and gives a
 * LineServer a handler. That handler looks values up in two vectors, which the refresh callback
 * fills on each frame. The server calls refresh on the client's interval until a SIGINT or SIGTERM
 * handler sets g_stopServing. ServeProgram and ExecServeProgram let the main program hand --serve
 * over to a separate executable.
 */
#include "app/MeterServer.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "client/ClientWindow.h"
#include "client/MeterLookup.h"
#include "collectors/BackgroundCollector.h"
#include "collectors/MeterProtocol.h"
#include "platform/LineServer.h"
#include "support/InstallFolder.h"
#include "support/Text.h"

namespace vantorel {

namespace {

// Atomic because the signal handler writes it while the server's loop reads it.
std::atomic<bool> g_stopServing{false};

void OnStopSignal(int) {
    g_stopServing = true;
}

} // namespace

std::string ServeProgram() {
    if (const char* e = getenv("VANTOREL_SERVE_PROGRAM"); e && *e) return e;
    char buf[4096];
    // readlink does not add a terminator, hence the explicit length; a failure yields an empty
    // name, which ExecServeProgram treats as no program.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string self(buf, size_t(n));
    // The directory of this executable, trailing slash kept: /usr/bin/vantorel gives
    // /usr/bin/vantorel-serve.
    return self.substr(0, self.rfind('/') + 1) + "vantorel-serve";
}

void ExecServeProgram(char** argv) {
    const std::string program = ServeProgram();
    // Never this program itself, which would hand over to itself for ever.
    struct stat target, self;
    if (program.empty() || stat(program.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return;
    // Same device and inode means the same file even when reached by another path or link.
    if (stat("/proc/self/exe", &self) == 0 && self.st_dev == target.st_dev &&
        self.st_ino == target.st_ino)
        return;
    char* const ownName = argv[0];
    argv[0] = const_cast<char*>(program.c_str());
    // execv returns only on failure; argv[0] is then restored so the caller goes on with its own
    // name.
    execv(program.c_str(), argv);
    argv[0] = ownName;
}

int RunMeterServer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string config, listen = "127.0.0.1:9090";
    LineServerLimits limits;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option with no value after it fails this test and falls to the unknown-option error.
        bool hasValue = i + 1 < args.size();
        if (a == "--listen" && hasValue) {
            listen = args[++i];
        } else if (a == "--idle" && hasValue) {
            auto v = ParseInteger(args[++i]);
            // "0", "90000" or a non-number exit with 2 before anything is loaded.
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

    // The values of the last refresh, by meter position; a meter whose paint failed has none.
    std::vector<std::string> values(client.Meters.size());
    std::vector<bool> painted(client.Meters.size(), false);
    auto refresh = [&] {
        // Cleared on each refresh so a meter whose paint gives no value now answers with nothing
        // rather than its older string.
        std::fill(painted.begin(), painted.end(), false);
        client.BuildFrame([&](size_t i) {
            if (const std::string* value = LastPaintedValue(*client.Meters[i])) {
                values[i] = *value;
                painted[i] = true;
            }
        });
    };
    auto lookup = [&](const std::string& name) {
        return LookupMeterReply(client.Meters, name, [&](size_t i) -> const std::string* {
            // Indexes beyond the vectors answer with no value.
            return i < painted.size() && painted[i] ? &values[i] : nullptr;
        });
    };

    // Every connection is a descriptor: allow as many as the system lets this user have.
    rlimit files{};
    // The soft limit is raised toward the hard limit, at most 65536; if getrlimit fails, files
    // stays zeroed.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // 32 descriptors are kept back: a limit of 1024 allows 992 connections, 64 or less allows 32,
    // and the cap is 60000.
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
    // Listening starts first; background sources then get up to 3000 ms for first values before
    // the announcement.
    WaitForBackgroundValues(client.Meters, 3000);
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a closed connection then returns an error instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    out << "vantorel: serving " << client.Meters.size() << " meters of " << config << " on "
        << listen.substr(0, listen.rfind(':')) << ":" << server.Port() << std::endl;
    // The client's interval is never taken below kMinUpdateInterval.
    server.Run(g_stopServing, refresh, std::max(client.UpdateInterval(), kMinUpdateInterval));
    return 0;
}

} // namespace vantorel
