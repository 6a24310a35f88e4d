#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace vantorel {

// vantorel --serve CONFIG [--listen ADDR:PORT] [--idle SECONDS] [--dir FOLDER]: runs the
// config's meters without a window and answers remote meter requests for their values until
// SIGINT or SIGTERM. 0 when stopped, 2 for bad arguments, 1 when it cannot load or listen.
int RunMeterServer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The meter server's own program: $VANTOREL_SERVE_PROGRAM when set, else vantorel-serve beside
// this program.
std::string ServeProgram();

// Replaces this process with the meter server's own program (built without the desktop
// toolkit, so it needs a fraction of the memory), passing `argv` on unchanged. Returns only
// when it is missing or cannot be run; the caller then serves in this process.
void ExecServeProgram(char** argv);

} // namespace vantorel
