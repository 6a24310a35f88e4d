/*
 * Chooses the program's mode from the first argument: check, render, serve, language template,
 * help, version or desktop probe. Any other arguments are the client's switches, which
 * InstanceStart judges before the desktop client runs, in builds that have it. For --serve the
 * separate server program is tried first, before regional settings and the class registry are set
 * up; those follow only when that exec returns.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/Checker.h"
#include "app/MeterServer.h"
#include "app/Renderer.h"
#include "client/ClientMessages.h"
#include "client/CommandLine.h"
#include "client/LanguageTemplate.h"
#include "client/TrayMenu.h"
#include "client/InstanceStart.h"
#include "client/ShippedClasses.h"
#include "model/ClassRegistry.h"
#include "support/InstallFolder.h"
#include "support/Regional.h"
#include "support/SettingsStore.h"
#ifdef VANTOREL_HAVE_DESKTOP
#include "desktop/DesktopClient.h"
#endif

using namespace vantorel;

namespace {

#ifndef VANTOREL_VERSION
// Used when the build defines no version.
#define VANTOREL_VERSION "unknown"
#endif

void PrintUsage(std::ostream& out) {
    out << "usage: vantorel [--dir FOLDER] [--platform wayland|x11] [switches: i=NAME c=CONFIG\n"
           "                 reload close hide show togglepause paused= mode= ...]\n"
           "       vantorel --check CONFIG\n"
           "       vantorel --render CONFIG [--out FILE.png] [--frames N] [--step MS]\n"
           "                [--now \"YYYY-MM-DD HH:MM:SS[.mmm]\"] [--dir FOLDER] "
           "[--lang FILE] [--values]\n"
           "                [--dpi N] [--wait MS]\n"
           "       vantorel --serve CONFIG [--listen ADDR:PORT] [--idle SECONDS] [--dir FOLDER]\n"
           "       vantorel --create-language FILE\n"
           "       vantorel --help | --version\n";
}

// Bad arguments print the usage to stderr and give exit status 2.
int Usage() {
    PrintUsage(std::cerr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The meter server runs as its own, smaller program when that is installed.
    if (!args.empty() && args[0] == "--serve") ExecServeProgram(argv);
    // Number formats and the shipped classes are set up before any mode that loads a config.
    SetRegional(FormatSettings::FromLocale(""));
    RegisterShippedClasses(ClassRegistry::Global());

    if (!args.empty() && args[0] == "--check") {
        // --check takes exactly one config path; anything more or less prints the usage.
        if (args.size() != 2) return Usage();
        return RunChecker(args[1], std::cout);
    }
    if (!args.empty() && args[0] == "--render") return RunRenderer(args, std::cout, std::cerr);
    if (!args.empty() && args[0] == "--serve") return RunMeterServer(args, std::cout, std::cerr);
    if (!args.empty() && args[0] == "--create-language") {
        // The translator's template without the hidden menu item.
        if (args.size() != 2) return Usage();
        // A client, message handler and tray menu exist only to supply the menu's items to the
        // template.
        TClientWindow client(nullptr, "Default");
        TClientMessages messages(client, nullptr);
        TTrayMenu menu(client, messages, {});
        if (!CreateLanguageFile(args[1], menu, "VantorelClient-Default")) {
            std::cerr << "vantorel: cannot write " << args[1] << "\n";
            return 1;
        }
        return 0;
    }
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        PrintUsage(std::cout);
        return 0;
    }
    if (!args.empty() && args[0] == "--version") {
        std::cout << "vantorel " VANTOREL_VERSION "\n";
        return 0;
    }
#ifdef VANTOREL_HAVE_DESKTOP
    // Succeeds only in desktop builds; elsewhere it reaches the loop below as an unknown option
    // and exits with 2.
    if (!args.empty() && args[0] == "--has-desktop") return 0;
#endif

    // The client: "--dir FOLDER" sets the install folder of this run; everything else is the
    // instance's switches.
    std::vector<std::string> switches;
#ifdef VANTOREL_HAVE_DESKTOP
    DesktopPlatform platform = DesktopPlatform::Auto;
#endif
    // --dir and --platform may appear anywhere; the --platform value is consumed even where it is
    // then ignored.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--dir") {
            if (i + 1 >= args.size()) return Usage();
            SetInstallFolderOverride(args[++i]);
        } else if (args[i] == "--platform") {
            if (i + 1 >= args.size()) return Usage();
            ++i;
#ifdef VANTOREL_HAVE_DESKTOP
            const auto chosen = ParseDesktopPlatform(args[i]);
            if (!chosen) {
                std::cerr << "vantorel: --platform takes wayland or x11, not " << args[i] << "\n";
                return Usage();
            }
            platform = *chosen;
#endif
        } else if (args[i].rfind("--", 0) == 0) {
            // Words that match no switch are ignored as they always were; a mistyped option
            // is not.
            std::cerr << "vantorel: unknown option " << args[i] << "\n";
            return Usage();
        } else {
            switches.push_back(args[i]);
        }
    }
    // InstanceStart decides whether this run becomes an instance; when it does not, its exit code
    // is returned after its warnings.
    auto start = InstanceStart::Run(CommandLine(switches), SettingsStore::User());
    for (const auto& warning : start.Warnings) std::cerr << "vantorel: " << warning << "\n";
    if (!start.RunInstance) return start.ExitCode;
#ifdef VANTOREL_HAVE_DESKTOP
    return RunDesktopClient(argc, argv, start, platform);
#else
    std::cerr << "vantorel: built without the desktop client\n";
    return 1;
#endif
}
