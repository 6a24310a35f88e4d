#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/Checker.h"
#include "client/ShippedClasses.h"
#include "model/ClassRegistry.h"
#include "support/Regional.h"

using namespace vantorel;

namespace {

int Usage() {
    std::cerr << "usage: vantorel [switches]\n"
                 "       vantorel --check CONFIG\n"
                 "       vantorel --render CONFIG [--out FILE.png] [--frames N] [--step MS]\n"
                 "                [--now \"YYYY-MM-DD HH:MM:SS[.mmm]\"] [--dir FOLDER] "
                 "[--lang FILE] [--values]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    SetRegional(FormatSettings::FromLocale(""));
    RegisterShippedClasses(ClassRegistry::Global());

    if (!args.empty() && args[0] == "--check") {
        if (args.size() != 2) return Usage();
        return RunChecker(args[1], std::cout);
    }
    return Usage();
}
