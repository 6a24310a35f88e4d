// JavaScript through the embedded engine: a fresh heap per run, so nothing a script leaves in
// its globals survives to the next run. The engine looks at the time limit and the stop request
// every few thousand instructions, so an endless loop ends with an error.
#include <chrono>
#include <cmath>

#include "platform/ScriptHost.h"
#include "support/NumberFormat.h"
#include "support/Regional.h"
#include "support/Text.h"

#ifdef VANTOREL_HAVE_DUKTAPE
#include <duktape.h>
#endif

namespace vantorel {

namespace {

struct Watch {
    std::chrono::steady_clock::time_point deadline;
    const std::atomic<bool>* stop = nullptr;
    bool expired = false;
};

} // namespace

} // namespace vantorel

extern "C" int vantorel_duk_exec_timeout(void* udata) {
    auto* watch = static_cast<vantorel::Watch*>(udata);
    if (!watch) return 0;
    if ((watch->stop && watch->stop->load()) || std::chrono::steady_clock::now() >= watch->deadline)
        watch->expired = true;
    return watch->expired ? 1 : 0;
}

namespace vantorel {

#ifdef VANTOREL_HAVE_DUKTAPE

namespace {

// Reads the error on top of the stack into the result.
void TakeError(duk_context* ctx, ScriptRunResult& result, const Watch& watch) {
    result.Ok = false;
    if (duk_is_object(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "lineNumber");
        if (duk_is_number(ctx, -1)) result.Line = int(duk_get_number(ctx, -1));
        duk_pop(ctx);
    }
    // Coerces the value in place, so it comes last.
    result.Message = duk_safe_to_string(ctx, -1);
    // Compile errors carry their position in the message: "... (line 3)".
    if (size_t at = result.Message.rfind("(line "); at != std::string::npos)
        result.Line = StrToIntDef(
            result.Message.substr(at + 6, result.Message.find_first_not_of("0123456789", at + 6) -
                                              (at + 6)),
            result.Line);
    if (watch.expired) {
        result.Stopped = watch.stop && watch.stop->load();
        result.Message = "the script did not end within the time limit (" + result.Message + ")";
    }
}

std::string ResultText(duk_context* ctx) {
    switch (duk_get_type(ctx, -1)) {
    case DUK_TYPE_UNDEFINED:
    case DUK_TYPE_NULL:
        return "";
    case DUK_TYPE_BOOLEAN:
        return duk_get_boolean(ctx, -1) ? "True" : "False";
    case DUK_TYPE_NUMBER: {
        double v = duk_get_number(ctx, -1);
        if (std::isnan(v)) return "NaN";
        if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
        return FloatToStr(v, 15, Regional().DecimalSeparator);
    }
    default:
        return duk_safe_to_string(ctx, -1);
    }
}

} // namespace

ScriptRunResult RunJavaScript(const std::string& code, const std::string& fileName,
                              const ScriptRunRequest& request) {
    ScriptRunResult result;
    Watch watch;
    watch.deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(request.TimeLimitMs);
    watch.stop = request.Stop;
    duk_context* ctx = duk_create_heap(nullptr, nullptr, nullptr, &watch, nullptr);
    if (!ctx) {
        result.Message = "the JavaScript engine could not be started";
        return result;
    }
    duk_push_string(ctx, fileName.c_str());
    if (duk_pcompile_lstring_filename(ctx, 0, code.data(), code.size()) != 0 ||
        duk_pcall(ctx, 0) != 0) {
        TakeError(ctx, result, watch);
    } else {
        duk_pop(ctx);
        if (!duk_get_global_string(ctx, request.Function.c_str()) || !duk_is_function(ctx, -1)) {
            result.Message = "function '" + request.Function + "' not found";
        } else {
            for (const auto& arg : request.Arguments) duk_push_lstring(ctx, arg.data(), arg.size());
            if (duk_pcall(ctx, duk_idx_t(request.Arguments.size())) != 0) {
                TakeError(ctx, result, watch);
            } else {
                result.Ok = true;
                result.Value = ResultText(ctx);
            }
        }
    }
    duk_destroy_heap(ctx);
    return result;
}

#else

ScriptRunResult RunJavaScript(const std::string&, const std::string&, const ScriptRunRequest&) {
    ScriptRunResult result;
    result.Message = "this build has no JavaScript engine";
    return result;
}

#endif

} // namespace vantorel
