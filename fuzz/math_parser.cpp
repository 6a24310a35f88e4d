// Arbitrary text into the expression evaluator, with an owner that knows a few names (some of
// them hostile: infinities, NaN, re-entry). Checks the outcome contract on every input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "model/MathParser.h"

namespace {

using vantorel::TMathParser;

void Require(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMathParser parser;
    int errorCalls = 0;
    std::vector<std::string> asked;
    parser.OnGetVar = [&asked](TMathParser& sender, std::string_view name, long double& value,
                               bool& found) {
        Require(!name.empty());
        asked.emplace_back(name);
        switch (name[0]) {
        case 'X':
            value = 3;
            break;
        case 'Y':
            value = -0.0L;
            break;
        case 'B':
            value = std::numeric_limits<long double>::max();
            break;
        case 'T':
            value = std::numeric_limits<long double>::denorm_min();
            break;
        case 'I':
            value = std::numeric_limits<long double>::infinity();
            break;
        case 'N':
            value = std::numeric_limits<long double>::quiet_NaN();
            break;
        case 'R':
            sender.Evaluate();
            Require(sender.Failed() && sender.ResultValue() == 0);
            value = 1;
            break;
        default:
            return;
        }
        found = true;
    };
    parser.OnParseError = [&errorCalls](TMathParser& sender, int code) {
        ++errorCalls;
        Require(code == 1 || (code >= 3 && code <= 7));
        Require(sender.ScanPosition() >= 1 &&
                sender.ScanPosition() <= sender.ParseString.size() + 1);
    };
    parser.ParseString.assign(reinterpret_cast<const char*>(data), size);
    parser.Evaluate();

    Require(errorCalls <= 1);
    if (parser.Failed()) {
        Require(parser.ResultValue() == 0);
    } else {
        Require(errorCalls == 0);
        Require(std::isfinite(parser.ResultValue()));
    }
    if (size <= TMathParser::kMaxTextLength) Require(parser.ScanPosition() <= size + 1);

    // The names listed ahead of an evaluation start with every name it asked, in order (a
    // nested evaluation asks nothing).
    const auto listed = TMathParser::VariableNames(parser.ParseString);
    Require(asked.size() <= listed.size());
    for (size_t i = 0; i < asked.size(); ++i) Require(asked[i] == listed[i]);
    return 0;
}
