#pragma once
// The debug logger. Switched off: every call returns at once, writes nothing and takes no
// lock. The calls stay in place so a development build can switch it on here. They pass fixed
// text only: a message put together from values would still be built at every refresh.
#include <string_view>

namespace vantorel {

inline void InitLogger() {}
inline void Log(std::string_view /*message*/, std::string_view /*className*/,
                std::string_view /*method*/) {}
inline void ShutdownLogger() {}

}  // namespace vantorel
