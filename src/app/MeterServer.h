#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace vantorel {

// vantorel --serve CONFIG [--listen ADDR:PORT] [--idle SECONDS] [--dir FOLDER]: runs the
// config's meters without a window and answers remote meter requests for their values until
// SIGINT or SIGTERM. 0 when stopped, 2 for bad arguments, 1 when it cannot load or listen.
int RunMeterServer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace vantorel
