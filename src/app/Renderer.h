#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace vantorel {

// vantorel --render CONFIG [options]: the client's engine without a window, on a virtual
// clock. 0 on success, 2 for bad arguments, 1 when the config cannot be read or loaded.
int RunRenderer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string JsonQuote(const std::string& text);

}  // namespace vantorel
