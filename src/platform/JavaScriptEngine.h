#pragma once
// The embedded JavaScript engine of one script worker. The engine is kept between runs (making
// one costs far more than a run), and every run starts from a clean global scope: whatever the
// previous run left in global variables is gone. The engine looks at the time limit and the stop
// request every few thousand instructions, so an endless loop ends with an error.
#include <atomic>
#include <chrono>
#include <string>

#include "platform/ScriptHost.h"

namespace vantorel {

class JavaScriptEngine {
public:
    JavaScriptEngine() = default;
    ~JavaScriptEngine();
    JavaScriptEngine(const JavaScriptEngine&) = delete;
    JavaScriptEngine& operator=(const JavaScriptEngine&) = delete;

    // Loads `code` (from the file `fileName`) and calls request.Function with the arguments.
    ScriptRunResult Run(const std::string& code, const std::string& fileName,
                        const ScriptRunRequest& request);

    // Read by the engine's time-out hook.
    struct Watch {
        std::chrono::steady_clock::time_point deadline;
        const std::atomic<bool>* stop = nullptr;
        bool expired = false;
    };

private:
    bool Start();
    void Close();

    void* ctx_ = nullptr;
    Watch watch_;
};

} // namespace vantorel
