/*
 * Wraps one Duktape heap that Start creates once and Run reuses. Start also compiles a function
 * that clears the global object and keeps it in the heap stash. Each Run sets the deadline and
 * stop flag in watch_, calls that clearer, compiles and runs the code, then calls the named global
 * function with string arguments and turns its result into text. The engine's time-out hook reads
 * watch_ through the heap's user data, and a run that expires destroys the heap, so the next Run
 * builds a new one.
 */
#include "platform/JavaScriptEngine.h"

#include <cmath>

#include "support/NumberFormat.h"
#include "support/Regional.h"
#include "support/Text.h"

#ifdef VANTOREL_HAVE_DUKTAPE
#include <duktape.h>
#endif

// Called by the engine with the heap's user data, the engine's watch_; a nonzero return makes the
// running script fail. Once set, expired stays set until the next Run clears it.
extern "C" int vantorel_duk_exec_timeout(void* udata) {
    auto* watch = static_cast<vantorel::JavaScriptEngine::Watch*>(udata);
    if (!watch) return 0;
    if ((watch->stop && watch->stop->load()) || std::chrono::steady_clock::now() >= watch->deadline)
        watch->expired = true;
    return watch->expired ? 1 : 0;
}

namespace vantorel {

JavaScriptEngine::~JavaScriptEngine() {
    Close();
}

#ifdef VANTOREL_HAVE_DUKTAPE

namespace {

// Run before each script: removes the global variables and functions a previous run left (they
// are enumerable, the built-ins are not); declared variables cannot be deleted and become
// undefined, as in a fresh engine.
constexpr const char* kClearGlobals =
    "(function (g) { for (var k in g) { try { if (!delete g[k]) g[k] = undefined; }"
    " catch (e) { try { g[k] = undefined; } catch (e2) {} } } })";

// Reads the error on top of the stack into the result.
void TakeError(duk_context* ctx, ScriptRunResult& result, const JavaScriptEngine::Watch& watch) {
    result.Ok = false;
    if (duk_is_object(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "lineNumber");
        if (duk_is_number(ctx, -1)) result.Line = int(duk_get_number(ctx, -1));
        duk_pop(ctx);
    }
    // Coerces the value in place, so it comes last.
    result.Message = duk_safe_to_string(ctx, -1);
    // Compile errors carry their position in the message: "... (line 3)".
    if (size_t at = result.Message.rfind("(line "); at != std::string::npos) {
        size_t end = result.Message.find_first_not_of("0123456789", at + 6);
        result.Line = StrToIntDef(result.Message.substr(at + 6, end - (at + 6)), result.Line);
    }
    if (watch.expired) {
        // Stopped tells a stop request apart from a deadline that passed.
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
        // Finite numbers get up to 15 significant digits with the regional decimal separator.
        return FloatToStr(v, 15, Regional().DecimalSeparator);
    }
    default:
        return duk_safe_to_string(ctx, -1);
    }
}

} // namespace

bool JavaScriptEngine::Start() {
    if (ctx_) return true;
    watch_ = Watch{};
    // A 10-second deadline bounds the setup run of the clearer below.
    watch_.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The heap's user data points at watch_, so the hook reads the values Run writes there.
    auto* ctx = duk_create_heap(nullptr, nullptr, nullptr, &watch_, nullptr);
    if (!ctx) return false;
    duk_push_heap_stash(ctx);
    // Evaluating the function expression leaves the function itself on the stack; it is stored in
    // the stash as "clear" and the stash popped.
    if (duk_pcompile_string(ctx, DUK_COMPILE_EVAL, kClearGlobals) != 0 || duk_pcall(ctx, 0) != 0) {
        duk_destroy_heap(ctx);
        return false;
    }
    duk_put_prop_string(ctx, -2, "clear");
    duk_pop(ctx);
    ctx_ = ctx;
    return true;
}

void JavaScriptEngine::Close() {
    if (ctx_) duk_destroy_heap(static_cast<duk_context*>(ctx_));
    ctx_ = nullptr;
}

ScriptRunResult JavaScriptEngine::Run(const std::string& code, const std::string& fileName,
                                      const ScriptRunRequest& request) {
    ScriptRunResult result;
    if (!Start()) {
        result.Message = "the JavaScript engine could not be started";
        return result;
    }
    auto* ctx = static_cast<duk_context*>(ctx_);
    watch_.deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(request.TimeLimitMs);
    watch_.stop = request.Stop;
    watch_.expired = false;
    // The stack is set back to this height after the clearer and at the end, whatever was pushed.
    const duk_idx_t top = duk_get_top(ctx);

    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, "clear");
    duk_push_global_object(ctx);
    // The clearer's result or error is not looked at.
    duk_pcall(ctx, 1);
    duk_set_top(ctx, top);

    // pcompile_lstring_filename takes the file name from the top of the stack.
    duk_push_string(ctx, fileName.c_str());
    if (duk_pcompile_lstring_filename(ctx, 0, code.data(), code.size()) != 0 ||
        duk_pcall(ctx, 0) != 0) {
        TakeError(ctx, result, watch_);
    } else {
        // Drops the value the top-level code returned.
        duk_pop(ctx);
        // A missing global still pushes undefined, which the final set_top removes.
        if (!duk_get_global_string(ctx, request.Function.c_str()) || !duk_is_function(ctx, -1)) {
            result.Message = "function '" + request.Function + "' not found";
        } else {
            for (const auto& arg : request.Arguments) duk_push_lstring(ctx, arg.data(), arg.size());
            if (duk_pcall(ctx, duk_idx_t(request.Arguments.size())) != 0) {
                TakeError(ctx, result, watch_);
            } else {
                result.Ok = true;
                result.Value = ResultText(ctx);
            }
        }
    }
    duk_set_top(ctx, top);
    // An interrupted script may have left the engine half way through anything: start anew.
    if (watch_.expired) Close();
    // The stop flag belongs to the caller's request, so the pointer is not kept past the run.
    watch_.stop = nullptr;
    return result;
}

#else

bool JavaScriptEngine::Start() {
    return false;
}
void JavaScriptEngine::Close() {}

ScriptRunResult JavaScriptEngine::Run(const std::string&, const std::string&,
                                      const ScriptRunRequest&) {
    ScriptRunResult result;
    result.Message = "this build has no JavaScript engine";
    return result;
}

#endif

ScriptRunResult RunJavaScript(const std::string& code, const std::string& fileName,
                              const ScriptRunRequest& request) {
    // A one-off engine, destroyed when the call returns, so nothing carries over between calls.
    JavaScriptEngine engine;
    return engine.Run(code, fileName, request);
}

} // namespace vantorel
