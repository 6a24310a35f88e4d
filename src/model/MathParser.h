#pragma once
// The expression evaluator that outputs apply to meter values. A table-driven LR parser that
// computes in 80-bit extended floating point while it parses: no syntax tree, nothing cached
// between evaluations, a fixed stack of 15 entries and no allocation per evaluation. Names
// that are neither functions nor MOD are asked of the owner through OnGetVar; syntax errors
// are reported through OnParseError with a code, and ScanPosition places them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class TMathParser;

// Sets found (and value) when the owner knows varName, which is the name as written. The view
// points into ParseString and is valid for the call only.
using TGetVarEvent = std::function<void(TMathParser& sender, std::string_view varName,
                                        long double& value, bool& found)>;
using TParseErrorEvent = std::function<void(TMathParser& sender, int parseError)>;

class TMathParser {
public:
    // Codes passed to OnParseError.
    static constexpr int kErrStackOverflow = 1;
    static constexpr int kErrExpectedExpression = 3;
    static constexpr int kErrExpectedOperator = 4;
    static constexpr int kErrExpectedOpen = 5;
    static constexpr int kErrExpectedOperatorOrClose = 6;
    static constexpr int kErrInvalidNumber = 7;

    // ScanPosition is 16 bits and must still reach one past the last character, so a longer
    // text is refused (Failed, no events).
    static constexpr size_t kMaxTextLength = 65534;
    static constexpr int kStackSize = 15;

    TMathParser() = default;
    TMathParser(const TMathParser&) = delete;
    TMathParser& operator=(const TMathParser&) = delete;

    // Evaluates ParseString from the start. Called again from inside one of its own handlers
    // it fails at once and leaves the running evaluation alone, which also breaks cycles of
    // meters whose maths refer to each other.
    void Evaluate();

    // The names Evaluate could ask OnGetVar for, in the order it would ask them (functions and
    // MOD left out). It may list names that a syntax error keeps Evaluate from reaching.
    static std::vector<std::string_view> VariableNames(std::string_view text);

    // 1-based index of the next character to scan.
    uint16_t ScanPosition() const { return scanPosition_; }
    bool Failed() const { return failed_; }
    // 0 when Failed.
    long double ResultValue() const { return resultValue_; }

    std::string ParseString;
    TGetVarEvent OnGetVar;
    TParseErrorEvent OnParseError;

private:
    enum class TokenKind : uint8_t {
        Plus,
        Minus,
        Times,
        Divide,
        Power,
        Open,
        Close,
        Number,
        Function,
        End,
        Bad,
        Fault,
        Mod,
    };
    enum class Symbol : uint8_t { E, T, F, K, L, P };
    // In the order of the rule table in Reduce.
    enum class Production : uint8_t {
        EPlusT,
        EMinusT,
        EIsT,
        TTimesF,
        TDivideF,
        TIsF,
        KPowerF,
        FModF,
        FIsK,
        KIsMinusL,
        KIsL,
        LIsP,
        PIsNumber,
        PIsParenE,
        PIsFunction,
    };

    static constexpr size_t kFuncNameSize = 5;
    struct TokenRecord {
        uint8_t State = 0;
        long double Value = 0;
        char FuncName[kFuncNameSize + 1] = {};
    };

    TokenKind NextToken();
    TokenKind ScanNumber(std::string_view text, size_t start);
    TokenKind ScanName(std::string_view text, size_t start);
    void Shift(uint8_t state);
    void Reduce(Production production);
    static int GotoState(Symbol symbol, uint8_t state);
    void Error(int code);
    long double Checked(long double value);
    long double Fail();
    long double Power(long double x, long double y);
    long double Modulo(long double x, long double y);
    long double CallFunction(const char* name, long double x);

    TokenRecord current_;
    bool mathsFault_ = false;
    bool done_ = false; // accepted, or stopped by a fault
    TokenRecord stack_[kStackSize];
    uint8_t stackTop_ = 0;
    uint8_t errorCode_ = 0;
    uint16_t tokenLength_ = 0;
    TokenKind tokenKind_ = TokenKind::End;
    uint16_t scanPosition_ = 1;
    bool failed_ = false;
    long double resultValue_ = 0;
    bool busy_ = false;
};

} // namespace vantorel
