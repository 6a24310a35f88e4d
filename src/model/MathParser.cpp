/*
 * Evaluates arithmetic text in a single pass. NextToken, ScanNumber and ScanName turn ParseString
 * into tokens, and Evaluate drives a state table over them. Each token is shifted onto a fixed
 * stack, or the top entries are reduced through Reduce and GotoState, which compute the value as
 * each rule reduces. Numbers are read through ToFloat and unknown names through OnGetVar. Numeric
 * trouble, such as overflow, division by zero or a function argument out of range, only marks a
 * maths fault and the parse runs on, while a syntax error stops it at once and is reported. Either
 * way the result is 0 and Failed is set. VariableNames is a separate static scan that copies the
 * tokenizer's rules for numbers and names.
 */
#include "model/MathParser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace vantorel {

namespace {

// e^11356 is still inside the 80-bit range (which ends near e^11356.5).
constexpr long double kExpLimit = 11356.0L;
// Bounds outside which SIN and COS, ROUND and TRUNC, and SQR fail instead of calling the library.
constexpr long double kTrigLimit = 9e18L;
constexpr long double kIntegerLimit = 1e9L;
constexpr long double kSquareLimit = 1e2466L;
// Exactly 2 to the 63rd, so InInt64Range accepts [-2^63, 2^63), the values an int64_t conversion
// can hold.
constexpr long double kTwoTo63 = 9223372036854775808.0L;
// The most characters one number token may take, exponent included. A longer digit run is cut
// here, and the rest becomes a second number, which no state accepts straight after a number.
constexpr size_t kMaxNumberText = 80;
// Caps the exponent at four digits, which also keeps the exponent sum in ToFloat well inside int.
constexpr size_t kMaxExponentDigits = 4;

// Matched case-insensitively and by exact length, so "SQR" and "SQRT" never swallow each other.
// Every entry fits kFuncNameSize, which is 5 characters.
constexpr std::string_view kFunctionNames[] = {"ABS",   "ATAN", "COS",  "EXP", "LN",
                                               "ROUND", "SIN",  "SQRT", "SQR", "TRUNC"};

// These are ASCII-only tests, so the process locale never changes what counts as a digit, a letter
// or a name character.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsNameChar(char c) {
    return IsLetter(c) || IsDigit(c) || c == '_';
}
char UpCase(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// upper is already upper case.
bool SameName(std::string_view name, std::string_view upper) {
    // Only the name side is folded to upper case, so the second argument must be one of the
    // upper-case constants.
    if (name.size() != upper.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (UpCase(name[i]) != upper[i]) return false;
    return true;
}

// Number texts use "." whatever the process locale says.
locale_t NumericLocale() {
    // Created on first use and kept for the process. If newlocale returns 0, ToFloat falls back to
    // plain strtold.
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    return locale;
}

// Powers of ten that are exact in the 64-bit mantissa of the 80-bit float.
constexpr int kMaxExactPower = 27;
constexpr long double kPowersOfTen[kMaxExactPower + 1] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// A number text as the scanner builds it: digits with at most one ".", then optionally "E",
// a sign and 1-4 digits. Short texts, which are nearly all of them, are one exact mantissa and
// one multiplication or division by an exact power of ten, so one rounding, as correctly
// rounded as the library conversion that everything else goes to.
long double ToFloat(const char* text) {
    // For "0.0125", the leading zeros are skipped and the one after the point lowers the scale to
    // -1. Then 1, 2 and 5 build mantissa 125 at scale -4, giving 125 / 1e4.
    uint64_t mantissa = 0;
    int digits = 0;
    int scale = 0;
    bool point = false;
    const char* p = text;
    for (; *p != '\0' && *p != 'E'; ++p) {
        if (*p == '.') {
            point = true;
            continue;
        }
        // Leading zeros do not use up the 19-digit budget; after the point they only shift the
        // scale.
        if (mantissa == 0 && *p == '0') {
            if (point) --scale;
            continue;
        }
        // Nineteen decimal digits always fit in uint64_t. A twentieth digit sends the whole text
        // to the library conversion instead.
        if (++digits > 19) break;
        mantissa = mantissa * 10 + uint64_t(*p - '0');
        if (point) --scale;
    }
    if (digits <= 19) {
        if (*p == 'E') {
            ++p;
            const bool negative = *p == '-';
            if (*p == '+' || *p == '-') ++p;
            int exponent = 0;
            for (; *p != '\0'; ++p) exponent = exponent * 10 + (*p - '0');
            scale += negative ? -exponent : exponent;
        }
        // A zero mantissa is 0 whatever the exponent, so "0E9999" never reaches the power table.
        if (mantissa == 0) return 0;
        // For "1.5E3", the mantissa is 15 at scale -1, and the exponent 3 lifts the scale to 2,
        // giving 15 * 1e2 = 1500.
        if (scale >= -kMaxExactPower && scale <= kMaxExactPower) {
            const long double m = (long double)mantissa;
            return scale < 0 ? m / kPowersOfTen[-scale] : m * kPowersOfTen[scale];
        }
    }
    const locale_t locale = NumericLocale();
    // This path handles texts with more than 19 significant digits or a scale beyond ±27.
    return locale ? strtold_l(text, nullptr, locale) : strtold(text, nullptr);
}

// Round half to even without depending on the current floating-point rounding mode; the sum
// with +0 turns a negative zero into the zero an integer result would give.
long double RoundHalfEven(long double x) {
    // 2.5 rounds to 2, 3.5 to 4 and -2.5 to -2, because an exact half goes to twice the rounded
    // half.
    long double r = std::round(x);
    if (std::fabs(x - std::trunc(x)) == 0.5L) r = 2 * std::round(x / 2);
    return r + 0.0L;
}

bool InInt64Range(long double x) {
    return x >= -kTwoTo63 && x < kTwoTo63;
}

} // namespace

// Handlers run during the parse, so OnGetVar and OnParseError see the parser mid-evaluation.
void TMathParser::Evaluate() {
    if (busy_) {
        failed_ = true;
        resultValue_ = 0;
        return;
    }
    // The guard clears busy_ on every return, the early refusal for too-long text included.
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(busy_);

    // The scan starts at character 1. The bottom entry, in state 0, stays for the whole parse,
    // because Reduce never pops it and GotoState reads it.
    scanPosition_ = 1;
    stackTop_ = 1;
    stack_[0] = TokenRecord{};
    current_ = TokenRecord{};
    errorCode_ = 0;
    tokenLength_ = 0;
    mathsFault_ = false;
    done_ = false;
    failed_ = false;
    resultValue_ = 0;
    // Too-long text is refused before any token is read, so neither handler is called.
    if (ParseString.size() > kMaxTextLength) {
        failed_ = true;
        return;
    }

    // This token is the one-token lookahead. Reductions leave tokenKind_ as it is, and only Shift
    // reads the next token.
    tokenKind_ = NextToken();
    while (!done_ && errorCode_ == 0) {
        const TokenKind kind = tokenKind_;
        // The precedence runs from loosest to tightest: + and -, then * and /, then MOD (left to
        // right), then ^ (right to left), then unary minus. So 2^3^2 is 2^9, and -2^2 is (-2)^2.
        switch (stack_[stackTop_ - 1].State) {
        case 0:
        case 9:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 20:
        case 40:
            // A "!" token is accepted only where an expression may start. It ends the parse as a
            // maths fault, not a syntax error.
            if (kind == TokenKind::Number)
                Shift(10);
            else if (kind == TokenKind::Function)
                Shift(11);
            else if (kind == TokenKind::Minus)
                Shift(5);
            else if (kind == TokenKind::Open)
                Shift(9);
            else if (kind == TokenKind::Fault) {
                mathsFault_ = true;
                done_ = true;
            } else
                Error(kErrExpectedExpression);
            break;
        case 1:
            // State 1 is a complete expression directly above the bottom entry, so End accepts it
            // here.
            if (kind == TokenKind::End)
                done_ = true;
            else if (kind == TokenKind::Plus)
                Shift(12);
            else if (kind == TokenKind::Minus)
                Shift(13);
            else
                Error(kErrExpectedOperator);
            break;
        case 2:
            if (kind == TokenKind::Times)
                Shift(14);
            else if (kind == TokenKind::Divide)
                Shift(15);
            else
                Reduce(Production::EIsT);
            break;
        case 3:
            if (kind == TokenKind::Mod)
                Shift(40);
            else
                Reduce(Production::TIsF);
            break;
        case 4:
            if (kind == TokenKind::Power)
                Shift(16);
            else
                Reduce(Production::FIsK);
            break;
        // Right after a unary minus, a second minus is not accepted, so "--1" fails with
        // kErrExpectedExpression.
        case 5:
            if (kind == TokenKind::Number)
                Shift(10);
            else if (kind == TokenKind::Function)
                Shift(11);
            else if (kind == TokenKind::Open)
                Shift(9);
            else
                Error(kErrExpectedExpression);
            break;
        case 6:
            Reduce(Production::KIsL);
            break;
        case 8:
            Reduce(Production::LIsP);
            break;
        case 10:
            Reduce(Production::PIsNumber);
            break;
        case 11:
            // A function name must be followed directly by "(", so "SIN 1" fails with
            // kErrExpectedOpen.
            if (kind == TokenKind::Open)
                Shift(20);
            else
                Error(kErrExpectedOpen);
            break;
        case 17:
            Reduce(Production::KIsMinusL);
            break;
        case 19:
        // State 19 is an expression inside plain parentheses and state 28 an expression inside a
        // function's parentheses. The ")" after them leads to the matching reduction.
        case 28:
            if (kind == TokenKind::Plus)
                Shift(12);
            else if (kind == TokenKind::Minus)
                Shift(13);
            else if (kind == TokenKind::Close)
                Shift(stack_[stackTop_ - 1].State == 19 ? 27 : 29);
            else
                Error(kErrExpectedOperatorOrClose);
            break;
        case 21:
        // For "1+2*3", the 2 reaches state 21, the "*" is shifted rather than reducing EPlusT, and
        // 2*3 reduces first. The End then reduces 1+6 to an expression in state 1, giving 7.
        case 22:
            if (kind == TokenKind::Times)
                Shift(14);
            else if (kind == TokenKind::Divide)
                Shift(15);
            else
                Reduce(stack_[stackTop_ - 1].State == 21 ? Production::EPlusT
                                                         : Production::EMinusT);
            break;
        case 23:
            Reduce(Production::TTimesF);
            break;
        case 24:
            Reduce(Production::TDivideF);
            break;
        case 25:
            Reduce(Production::KPowerF);
            break;
        case 27:
            Reduce(Production::PIsParenE);
            break;
        case 29:
            Reduce(Production::PIsFunction);
            break;
        case 80:
            Reduce(Production::FModF);
            break;
        default:
            // Not reachable through the tables; end as a fault rather than guess.
            mathsFault_ = true;
            done_ = true;
            break;
        }
    }

    // The handler runs while Failed() still reads false and ResultValue() reads 0, as they were
    // reset above.
    if (errorCode_ != 0 && OnParseError) OnParseError(*this, errorCode_);
    if (mathsFault_ || errorCode_ != 0) {
        failed_ = true;
        resultValue_ = 0;
    } else {
        failed_ = false;
        // On acceptance the stack holds only the bottom entry and the state-1 expression.
        resultValue_ = stack_[stackTop_ - 1].Value;
    }
}

// The scan position is 1-based throughout. Each scanner leaves scanPosition_ on the first
// character after its token.
TMathParser::TokenKind TMathParser::NextToken() {
    // Read afresh on every token: an OnGetVar handler may have replaced the text.
    std::string_view text(ParseString);
    if (text.size() > kMaxTextLength) text = text.substr(0, kMaxTextLength);

    // Only Value is cleared. FuncName is kept, since Reduce reads it only from a function token,
    // and ScanName rewrites it for every function token.
    current_.Value = 0;
    tokenLength_ = 0;
    size_t pos = size_t(scanPosition_) - 1;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size()) {
        scanPosition_ = uint16_t(std::max(pos, text.size()) + 1);
        return TokenKind::End;
    }
    scanPosition_ = uint16_t(pos + 1);

    const char ch = UpCase(text[pos]);
    // A "!" anywhere becomes a Fault token. Evaluate ends on it as a maths fault where an
    // expression may start, and as a syntax error elsewhere.
    if (ch == '!') return TokenKind::Fault;
    if (IsDigit(ch) || ch == '.') return ScanNumber(text, pos);
    if (IsLetter(ch)) return ScanName(text, pos);
    TokenKind kind;
    switch (ch) {
    case '+':
        kind = TokenKind::Plus;
        break;
    case '-':
        kind = TokenKind::Minus;
        break;
    case '*':
        kind = TokenKind::Times;
        break;
    case '/':
        kind = TokenKind::Divide;
        break;
    case '^':
        kind = TokenKind::Power;
        break;
    case '(':
        kind = TokenKind::Open;
        break;
    case ')':
        kind = TokenKind::Close;
        break;
    default:
        return TokenKind::Bad;
    }
    // The scan position moves past the single operator character, and tokenLength_ of 1 lets Error
    // step back onto it.
    ++scanPosition_;
    tokenLength_ = 1;
    return kind;
}

// The returned views point into text and stay valid only while that text does.
std::vector<std::string_view> TMathParser::VariableNames(std::string_view text) {
    if (text.size() > kMaxTextLength) text = text.substr(0, kMaxTextLength);
    std::vector<std::string_view> names;
    size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (IsLetter(c)) {
            const size_t start = pos;
            while (pos < text.size() && IsNameChar(text[pos])) ++pos;
            const std::string_view name = text.substr(start, pos - start);
            // Reserved words are excluded in any case, so "sqrt" and "Mod" name nothing.
            bool reserved = SameName(name, "MOD");
            for (const std::string_view function : kFunctionNames)
                reserved = reserved || SameName(name, function);
            // A name is listed each time it appears, so duplicates stay in, in reading order.
            if (!reserved) names.push_back(name);
        } else if (IsDigit(c) || c == '.') {
            // A number as ScanNumber takes it, exponent and length limit included, so that
            // "1E5" names nothing.
            bool point = false;
            size_t count = 0;
            while (count < kMaxNumberText && pos < text.size() &&
                   (IsDigit(text[pos]) || (text[pos] == '.' && !point))) {
                point = point || text[pos] == '.';
                ++pos, ++count;
            }
            if (count < kMaxNumberText && pos < text.size() && UpCase(text[pos]) == 'E') {
                ++pos, ++count;
                if (count < kMaxNumberText && pos < text.size() &&
                    (text[pos] == '+' || text[pos] == '-'))
                    ++pos, ++count;
                for (size_t d = 0; d < kMaxExponentDigits && count < kMaxNumberText &&
                                   pos < text.size() && IsDigit(text[pos]);
                     ++d)
                    ++pos, ++count;
            }
        } else {
            // Operators, blanks, "!" and other characters are stepped over one at a time.
            ++pos;
        }
    }
    return names;
}

TMathParser::TokenKind TMathParser::ScanNumber(std::string_view text, size_t start) {
    // One slot in front for the "0" that a text starting with "." is read with.
    char buffer[kMaxNumberText + 2];
    char* number = buffer + 1;
    buffer[0] = '0';
    size_t count = 0;
    size_t pos = start;
    bool point = false;
    while (count < kMaxNumberText && pos < text.size()) {
        const char c = text[pos];
        if (c == '.') {
            if (point) break;
            point = true;
        } else if (!IsDigit(c))
            break;
        number[count++] = c;
        ++pos;
    }
    // A lone "." is a Bad token, even when an "E" follows it.
    if (count == 1 && number[0] == '.') return TokenKind::Bad;

    bool exponent = false;
    size_t exponentDigits = 0;
    // The "E" and an optional sign are taken even when no digit follows, and that case is rejected
    // below.
    if (count < kMaxNumberText && pos < text.size() && UpCase(text[pos]) == 'E') {
        exponent = true;
        number[count++] = 'E';
        ++pos;
        if (count < kMaxNumberText && pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            number[count++] = text[pos++];
        while (exponentDigits < kMaxExponentDigits && count < kMaxNumberText && pos < text.size() &&
               IsDigit(text[pos])) {
            number[count++] = text[pos++];
            ++exponentDigits;
        }
    }
    number[count] = '\0';
    // The scan position moves past the number token, including any exponent taken.
    scanPosition_ = uint16_t(pos + 1);

    // "2E" or "2E+" set both a maths fault and kErrInvalidNumber, so the parse stops and
    // OnParseError is called with code 7.
    if (exponent && exponentDigits == 0) {
        mathsFault_ = true;
        errorCode_ = kErrInvalidNumber;
        return TokenKind::Bad;
    }
    // Too large for the 80-bit range (1E9999): a maths fault, the parse goes on. Too small
    // reads as 0.
    current_.Value = Checked(ToFloat(number[0] == '.' ? buffer : number));
    tokenLength_ = uint16_t(count);
    return TokenKind::Number;
}

TMathParser::TokenKind TMathParser::ScanName(std::string_view text, size_t start) {
    size_t pos = start;
    while (pos < text.size() && IsNameChar(text[pos])) ++pos;
    const std::string_view name = text.substr(start, pos - start);
    scanPosition_ = uint16_t(pos + 1);

    // Names longer than five characters are never functions or MOD and always go to OnGetVar.
    if (name.size() <= kFuncNameSize) {
        for (const std::string_view function : kFunctionNames) {
            if (SameName(name, function)) {
                // Clearing first keeps FuncName zero-terminated and free of a longer earlier name;
                // for example, "SIN" after "ROUND" leaves no trailing "ND".
                std::memset(current_.FuncName, 0, sizeof current_.FuncName);
                std::memcpy(current_.FuncName, function.data(), function.size());
                tokenLength_ = uint16_t(name.size());
                return TokenKind::Function;
            }
        }
        if (SameName(name, "MOD")) {
            tokenLength_ = uint16_t(name.size());
            return TokenKind::Mod;
        }
    }
    // Without a handler, or when the handler does not set found, the name is a Bad token. Where an
    // expression is expected, that gives kErrExpectedExpression.
    if (!OnGetVar) return TokenKind::Bad;
    long double value = 0;
    bool found = false;
    OnGetVar(*this, name, value, found);
    if (!found) return TokenKind::Bad;
    // An infinite or NaN answer would only surface later as a nonsense result.
    current_.Value = Checked(value);
    tokenLength_ = uint16_t(name.size());
    return TokenKind::Number;
}

// The token just scanned is pushed with the given state before the next one is read.
void TMathParser::Shift(uint8_t state) {
    // Each open parenthesis keeps one entry on the stack until its ")" reduces, so deep nesting
    // ends here with code 1. The next token is not read, and the loop stops on the error code.
    if (stackTop_ >= kStackSize) {
        errorCode_ = kErrStackOverflow;
        return;
    }
    stack_[stackTop_] = current_;
    stack_[stackTop_].State = state;
    ++stackTop_;
    tokenKind_ = NextToken();
}

void TMathParser::Reduce(Production production) {
    struct Rule {
        uint8_t PopCount;
        Symbol Result;
    };
    static constexpr Rule kRules[] = {
        {3, Symbol::E}, // EPlusT
        {3, Symbol::E}, // EMinusT
        {1, Symbol::E}, // EIsT
        {3, Symbol::T}, // TTimesF
        {3, Symbol::T}, // TDivideF
        {1, Symbol::T}, // TIsF
        {3, Symbol::F}, // KPowerF
        {3, Symbol::F}, // FModF
        {1, Symbol::F}, // FIsK
        {2, Symbol::K}, // KIsMinusL
        {1, Symbol::K}, // KIsL
        {1, Symbol::L}, // LIsP
        {1, Symbol::P}, // PIsNumber
        {3, Symbol::P}, // PIsParenE
        {4, Symbol::P}, // PIsFunction
    };
    // kRules is indexed by Production, whose enumerators follow the same order.
    const Rule rule = kRules[int(production)];
    // The bottom entry must stay below the popped ones, so GotoState has a state to read.
    if (stackTop_ <= rule.PopCount) {
        mathsFault_ = true;
        done_ = true;
        return;
    }
    // rhs is the first popped entry. All values are read before stackTop_ drops.
    const TokenRecord* rhs = stack_ + (stackTop_ - rule.PopCount);
    const long double last = rhs[rule.PopCount - 1].Value;
    long double value;
    switch (production) {
    case Production::EPlusT:
        value = Checked(rhs[0].Value + last);
        break;
    case Production::EMinusT:
        value = Checked(rhs[0].Value - last);
        break;
    case Production::TTimesF:
        value = Checked(rhs[0].Value * last);
        break;
    case Production::TDivideF:
        // Division by zero is a maths fault with value 0, and the parse continues.
        value = last == 0 ? Fail() : Checked(rhs[0].Value / last);
        break;
    case Production::KPowerF:
        value = Power(rhs[0].Value, last);
        break;
    case Production::FModF:
        value = Modulo(rhs[0].Value, last);
        break;
    case Production::KIsMinusL:
        value = -last;
        break;
    case Production::PIsParenE:
        value = rhs[1].Value;
        break;
    case Production::PIsFunction:
        // For a function, rhs[0] is the function token with its name, rhs[1] is "(", rhs[2] is the
        // argument expression and rhs[3] is ")".
        value = CallFunction(rhs[0].FuncName, rhs[2].Value);
        break;
    default:
        // Single-symbol rules pass their one value up unchanged.
        value = last;
        break;
    }
    stackTop_ = uint8_t(stackTop_ - rule.PopCount);

    // The goto is taken from the state uncovered by the pop. A pairing the tables cannot produce
    // ends the parse as a maths fault.
    const int state = GotoState(rule.Result, stack_[stackTop_ - 1].State);
    if (state < 0) {
        mathsFault_ = true;
        done_ = true;
        return;
    }
    TokenRecord& pushed = stack_[stackTop_++];
    pushed.State = uint8_t(state);
    pushed.Value = value;
}

// This returns -1 for each symbol and state pairing that has no transition.
int TMathParser::GotoState(Symbol symbol, uint8_t state) {
    switch (symbol) {
    case Symbol::E:
        if (state == 0) return 1;
        if (state == 9) return 19;
        if (state == 20) return 28;
        return -1;
    case Symbol::T:
        if (state == 0 || state == 9 || state == 20) return 2;
        if (state == 12) return 21;
        if (state == 13) return 22;
        return -1;
    case Symbol::F:
        switch (state) {
        case 0:
        case 9:
        case 12:
        case 13:
        case 20:
            return 3;
        case 14:
            return 23;
        case 15:
            return 24;
        case 16:
            return 25;
        case 40:
            return 80;
        default:
            return -1;
        }
    case Symbol::K:
    case Symbol::L:
    case Symbol::P:
        switch (state) {
        case 0:
        case 9:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 20:
        case 40:
            // From any state where an expression may start, K goes to 4, L to 6 and P to 8.
            return symbol == Symbol::K ? 4 : symbol == Symbol::L ? 6 : 8;
        case 5:
            // After a unary minus, L goes to 17 so that KIsMinusL can reduce.
            if (symbol == Symbol::L) return 17;
            if (symbol == Symbol::P) return 8;
            return -1;
        default:
            return -1;
        }
    }
    return -1;
}

void TMathParser::Error(int code) {
    errorCode_ = uint8_t(code);
    // The position steps back over the offending token so that ScanPosition points at its start.
    scanPosition_ = uint16_t(scanPosition_ - tokenLength_);
}

// Returns 0 as the value pushed for the failed step, while the parse continues.
long double TMathParser::Fail() {
    mathsFault_ = true;
    return 0;
}

// An infinite or NaN result becomes a maths fault with value 0.
long double TMathParser::Checked(long double value) {
    return std::isfinite(value) ? value : Fail();
}

// The base must be positive, so 0^2 fails, and so does -2^2, which reads as (-2)^2. For 2^10,
// 10*ln 2 is about 6.93, which is inside the limit, and pow gives 1024.
long double TMathParser::Power(long double x, long double y) {
    if (!(x > 0)) return Fail();
    const long double exponent = y * std::log(x);
    // Checking y*ln x against the limit first keeps pow from overflowing the range.
    if (!(exponent >= -kExpLimit && exponent <= kExpLimit)) return Fail();
    // pow rather than exp(y * ln x): exact where the result is, so TRUNC(10^2) is 100.
    return Checked(std::pow(x, y));
}

long double TMathParser::Modulo(long double x, long double y) {
    // Both operands are rounded to integers first, so 7.5 MOD 2 is 8 MOD 2, which is 0.
    const long double roundedX = RoundHalfEven(x);
    const long double roundedY = RoundHalfEven(y);
    if (!InInt64Range(roundedX) || !InInt64Range(roundedY)) return Fail();
    const int64_t a = int64_t(roundedX);
    const int64_t b = int64_t(roundedY);
    if (b == 0) return Fail();
    // The lowest 64-bit integer MOD -1 traps in the hardware division.
    if (b == -1) return 0;
    // The integer % truncates toward zero, so the sign follows the left operand: 7 MOD -2 is 1 and
    // -7 MOD 2 is -1.
    return (long double)(a % b);
}

long double TMathParser::CallFunction(const char* name, long double x) {
    // The length is bounded by kFuncNameSize because a five-letter name such as ROUND fills the
    // array up to its terminator.
    const std::string_view function(name, strnlen(name, kFuncNameSize));
    if (function == "ABS") return std::fabs(x);
    if (function == "ATAN") return std::atan(x);
    if (function == "COS" || function == "SIN") {
        if (!(x >= -kTrigLimit && x <= kTrigLimit)) return Fail();
        return Checked(function == "COS" ? std::cos(x) : std::sin(x));
    }
    if (function == "EXP") {
        if (!(x >= -kExpLimit && x <= kExpLimit)) return Fail();
        return Checked(std::exp(x));
    }
    // A zero or negative argument to LN fails.
    if (function == "LN") return x > 0 ? Checked(std::log(x)) : Fail();
    if (function == "ROUND" || function == "TRUNC") {
        if (!(x >= -kIntegerLimit && x <= kIntegerLimit)) return Fail();
        // Adding +0 makes a truncated -0.3 read as 0, not as negative zero.
        return function == "ROUND" ? RoundHalfEven(x) : std::trunc(x) + 0.0L;
    }
    // A negative argument to SQRT fails.
    if (function == "SQRT") return x >= 0 ? std::sqrt(x) : Fail();
    if (function == "SQR") {
        if (!(x >= -kSquareLimit && x <= kSquareLimit)) return Fail();
        return x * x;
    }
    // Any other name fails as a maths fault.
    return Fail();
}

} // namespace vantorel
