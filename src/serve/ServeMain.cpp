// vantorel-serve: the meter server of `vantorel --serve` as a program of its own, built from
// the engine without the desktop toolkit, so a server holding many connections stays small.
// `vantorel --serve ...` hands over to it with exec; it takes the same arguments, with or
// without the leading --serve.
#include <iostream>
#include <string>
#include <vector>

#include "app/MeterServer.h"
#include "client/ShippedClasses.h"
#include "model/ClassRegistry.h"
#include "support/Regional.h"

using namespace vantorel;

#ifndef VANTOREL_VERSION
#define VANTOREL_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << "usage: vantorel-serve CONFIG [--listen ADDR:PORT] [--idle SECONDS] "
                     "[--dir FOLDER]\n";
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "vantorel-serve " VANTOREL_VERSION "\n";
        return 0;
    }
    if (args.empty() || args[0] != "--serve") args.insert(args.begin(), "--serve");
    SetRegional(FormatSettings::FromLocale(""));
    RegisterShippedClasses(ClassRegistry::Global());
    return RunMeterServer(args, std::cout, std::cerr);
}
