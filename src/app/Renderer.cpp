/*
 * Draws a config without a window on a virtual clock. ParseArgs fills Options; RunRenderer then
 * sets the install folder, the language, a manual tick source, a fixed or real wall clock and the
 * DPI. It loads the config into a TClientWindow, waits for background sources and paints the
 * frames, optionally writing one JSON line per meter per frame. It can also save the last frame as
 * PNG. The global clock, tick source and DPI settings are reset before it returns once they are
 * set, including on load or write failure.
 */
#include "app/Renderer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <sys/stat.h>
#include <thread>

#include "client/ClientWindow.h"
#include "collectors/BackgroundCollector.h"
#include "collectors/PerfmonClassServer.h"
#include "graphics/Font.h"
#include "graphics/PngWriter.h"
#include "model/MeterAssembly.h"
#include "outputs/OutputBase.h"
#include "outputs/TextOutput.h"
#include "support/InstallFolder.h"
#include "support/Language.h"
#include "support/Text.h"
#include "support/Ticks.h"
#include "support/WallClock.h"

namespace vantorel {

namespace {

// The virtual clock starts here rather than at 0, which the outputs read as "never fetched".
constexpr uint32_t kStartTick = 1000000;

// Defaults are one frame at 96 dpi with no value output; step -1 stands for the config's own
// Interval.
struct Options {
    std::string config, out, now, dir, lang;
    int frames = 1;
    int step = -1;  // the config's Interval
    bool values = false;
    int dpi = 96;
    int wait = 3000; // ms for background sources to store their first values
};

// Rejects a non-number or a value below min, leaving out unchanged.
bool ParseCount(const std::string& s, int min, int& out) {
    auto v = ParseInteger(s);
    if (!v || *v < min) return false;
    out = int(*v);
    return true;
}

// The value lambda consumes the next argument; a repeated option keeps its last value, and each
// failing branch returns through a comma expression that sets error and yields false.
bool ParseArgs(const std::vector<std::string>& args, Options& o, std::string& error) {
    // args[0] is "--render".
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        std::string v;
        if (a == "--out") {
            if (!value(o.out)) return false;
        } else if (a == "--now") {
            if (!value(o.now)) return false;
        } else if (a == "--dir") {
            if (!value(o.dir)) return false;
        } else if (a == "--lang") {
            if (!value(o.lang)) return false;
        } else if (a == "--values") {
            o.values = true;
        } else if (a == "--frames") {
            if (!value(v) || !ParseCount(v, 1, o.frames)) return error = "--frames needs a count of 1 or more", false;
        } else if (a == "--dpi") {
            // The lower DPI bound is checked by ParseCount and the upper one afterwards; both give
            // the same message.
            if (!value(v) || !ParseCount(v, kMinDisplayDpi, o.dpi) || o.dpi > kMaxDisplayDpi)
                return error = "--dpi needs dots per inch from " + std::to_string(kMinDisplayDpi) +
                               " to " + std::to_string(kMaxDisplayDpi),
                       false;
        } else if (a == "--wait") {
            if (!value(v) || !ParseCount(v, 0, o.wait)) return error = "--wait needs milliseconds", false;
        } else if (a == "--step") {
            if (!value(v) || !ParseCount(v, 0, o.step)) return error = "--step needs milliseconds", false;
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else if (o.config.empty()) {
            o.config = a;
        } else {
            error = "more than one config: " + a;
            return false;
        }
    }
    if (o.config.empty()) error = "no config given";
    return error.empty();
}

// The client's refresh (Refresh(true, false)), meter by meter, keeping what each meter's own
// paint produced: the maths of a later meter may work out an earlier meter's value again.
void PaintFrame(TClientWindow& client, std::vector<std::string>& painted) {
    painted.assign(client.Meters.size(), std::string());
    client.BuildFrame([&](size_t i) {
        if (auto* output = dynamic_cast<TOutputBase*>(client.Meters[i]->Output.get()))
            painted[i] = output->LastValue;
    });
}

}  // namespace

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

int RunRenderer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    std::string error;
    if (!ParseArgs(args, o, error)) {
        err << "vantorel --render: " << error << "\n";
        return 2;
    }
    // Set before the language lookup, which falls back to the lang folder of the install folder.
    if (!o.dir.empty()) SetInstallFolderOverride(o.dir);
    if (!o.lang.empty() && !LoadLanguageFile(o.lang) &&
        !LoadLanguageFile(InstallFolder() + "lang/" + o.lang)) {
        err << "vantorel --render: cannot read language file " << o.lang << "\n";
        return 2;
    }
    struct stat st;
    if (stat(o.config.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        err << "vantorel --render: cannot read config " << o.config << "\n";
        return 1;
    }

    ManualTicks ticks(kStartTick);
    SetTickSource(&ticks);
    std::unique_ptr<TickWallClock> wall;
    // With --now everything runs on the virtual clock and nothing waits; without it frames
    // are --step apart in real time, so rates (network, processor) measure real intervals.
    const bool realTime = o.now.empty();
    if (!realTime) {
        // The tick source is already installed, so it is cleared before this early return.
        if (!StartWallClockAt(o.now)) {
            SetTickSource(nullptr);
            err << "vantorel --render: --now wants \"YYYY-MM-DD HH:MM:SS[.mmm]\", not " << o.now
                << "\n";
            return 2;
        }
        // Performance classes read seconds from the virtual ticks: the starting tick 1000000 reads
        // as 1000.0.
        TPerfmonClassServer::SetClock([&ticks] { return double(ticks.Now()) / 1000.0; });
    } else {
        // A clock that starts at the real present, owned by wall until it is unset at the end.
        wall = std::make_unique<TickWallClock>(WallClockNowMs());
        SetWallClock(wall.get());
    }

    // Rendered as on a display of that DPI: a 96 dpi layout at dpi / 96 times its size.
    const int previousDpi = DisplayDpi();
    SetDisplayDpi(o.dpi);
    int status = 0;
    {
        TClientWindow client;
        try {
            client.LoadConfigFile(o.config);
        } catch (const std::exception& e) {
            err << "vantorel --render: loading " << o.config << " stopped: " << e.what() << "\n";
            status = 1;
        }
        // Console and script sources work on threads of their own; the first frame shows their
        // results rather than "[Not Yet Executed]" when they come within the wait.
        if (status == 0) WaitForBackgroundValues(client.Meters, o.wait);
        // --step wins over the config's Interval; --step 0 keeps every frame at the same tick.
        const int step = o.step >= 0 ? o.step : client.Project.Interval;
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> painted;
        for (int f = 0; status == 0 && f < o.frames; ++f) {
            if (f > 0) {
                if (realTime)
                    std::this_thread::sleep_until(start + std::chrono::milliseconds(int64_t(f) * step));
                ticks.Advance(uint32_t(step));
            }
            // painted is resized to the meters on each frame, so index i always matches Meters[i].
            PaintFrame(client, painted);
            if (!o.values) continue;
            for (size_t i = 0; i < client.Meters.size(); ++i) {
                const auto& meter = client.Meters[i];
                out << "{\"frame\":" << f << ",\"index\":" << meter->Index
                    << ",\"name\":" << JsonQuote(meter->Name)
                    << ",\"group\":" << JsonQuote(meter->Group)
                    << ",\"type\":" << JsonQuote(meter->Output->ClassName())
                    << ",\"value\":" << JsonQuote(painted[i]);
                // Text outputs also report their text formatted with the painted value.
                if (auto* text = dynamic_cast<TTextOutput*>(meter->Output.get()))
                    out << ",\"text\":" << JsonQuote(text->FormatText(text->Text, painted[i]));
                out << "}\n";
            }
            // Each frame as it is made: a reader can act between frames.
            out.flush();
        }
        out.flush();
        // Only the last painted frame is saved, and only after a successful load.
        if (status == 0 && !o.out.empty() && !SavePng(client.Frame, o.out)) {
            err << "vantorel --render: cannot write " << o.out
                << (client.Frame.Empty() ? " (the config's frame is empty)" : "") << "\n";
            status = 1;
        }
    }
    // Reset in turn: the DPI, the performance-class clock, the wall clock and the tick source.
    SetDisplayDpi(previousDpi);
    TPerfmonClassServer::SetClock(nullptr);
    SetWallClock(nullptr);
    SetTickSource(nullptr);
    return status;
}

}  // namespace vantorel
