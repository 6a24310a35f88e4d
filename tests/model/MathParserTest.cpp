/*
 * Drives TMathParser through tables of expressions and checks that each run ends in one of three
 * ways. The first is a finite value. The second is exactly one OnParseError call, with the scan
 * position read inside that call. The third is Failed with no callback, called a maths fault here.
 * Harness records every OnGetVar lookup and every error report. Check compares Failed,
 * ResultValue, the records and ScanPosition against a Case. Later tests cover the scanner, literal
 * conversion against strtold, range limits, variable lookup, reentry, text replacement, throwing
 * handlers and state left between evaluations.
 */
#include "model/MathParser.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

// The two failure kinds differ only in whether OnParseError was called: ParseError expects exactly
// one call, MathsFault expects none, and both expect Failed and a zero result.
enum class Outcome { Value, ParseError, MathsFault };

struct Case {
    std::string text;
    Outcome outcome;
    long double value = 0; // Outcome::Value
    int code = 0;          // Outcome::ParseError
    // A position of 0 means the position is not pinned, and Check then skips that comparison.
    int position = 0;      // Outcome::ParseError
};

// Aggregate initialisation leaves code and position at 0, which Check ignores for this outcome.
Case Val(std::string text, long double value) {
    return {std::move(text), Outcome::Value, value};
}
Case Err(std::string text, int code, int position) {
    return {std::move(text), Outcome::ParseError, 0, code, position};
}
Case Fault(std::string text) {
    return {std::move(text), Outcome::MathsFault};
}

// A parser whose owner records every event.
struct Harness {
    TMathParser parser;
    std::vector<std::string> asked;
    // The scan position is taken inside the callback, so Check can later confirm that Evaluate
    // left the scanner exactly where the error was raised.
    std::vector<std::pair<int, int>> errors; // code, ScanPosition at the call

    // vars is captured by value, so the list lives as long as the handler. Names match only
    // exactly and case-sensitively. With duplicate names the loop does not stop, so the last match
    // wins. An unmatched name leaves found as the parser passed it.
    explicit Harness(std::vector<std::pair<std::string, long double>> vars = {}) {
        parser.OnGetVar = [this, vars](TMathParser&, std::string_view name, long double& value,
                                       bool& found) {
            // Every lookup is recorded, found or not, so tests can check the order of lookups and
            // that function names and MOD never reach the handler.
            asked.emplace_back(name);
            for (const auto& [varName, varValue] : vars) {
                if (name == varName) {
                    value = varValue;
                    found = true;
                }
            }
        };
        parser.OnParseError = [this](TMathParser& sender, int code) {
            errors.emplace_back(code, sender.ScanPosition());
        };
    }

    void Evaluate(const std::string& text) {
        // Both records are cleared first so each Check sees only the events of its own expression,
        // since one Harness serves a whole table.
        asked.clear();
        errors.clear();
        parser.ParseString = text;
        parser.Evaluate();
    }
};

void ExpectNear(long double actual, long double expected) {
    // Relative above magnitude 1, absolute below it: for expected 512 the allowed gap is 5.12e-13,
    // for 0.25 it is 1e-15.
    const long double tolerance = 1e-15L * std::max(1.0L, std::fabs(expected));
    EXPECT_LE(std::fabs(actual - expected), tolerance)
        << "actual " << double(actual) << " expected " << double(expected);
}

void Check(Harness& h, const Case& c) {
    SCOPED_TRACE("expression \"" + c.text + "\"");
    h.Evaluate(c.text);
    switch (c.outcome) {
    case Outcome::Value:
        EXPECT_FALSE(h.parser.Failed());
        EXPECT_TRUE(h.errors.empty());
        ExpectNear(h.parser.ResultValue(), c.value);
        break;
    case Outcome::ParseError:
        EXPECT_TRUE(h.parser.Failed());
        // A failed evaluation must not leave a partial result behind; ResultValue reads 0.
        EXPECT_EQ(h.parser.ResultValue(), 0);
        // ASSERT returns from Check on a wrong count, so errors[0] below is never read from an
        // empty vector.
        ASSERT_EQ(h.errors.size(), 1u);
        EXPECT_EQ(h.errors[0].first, c.code);
        if (c.position != 0) {
            EXPECT_EQ(h.errors[0].second, c.position);
        }
        EXPECT_EQ(h.parser.ScanPosition(), h.errors[0].second);
        break;
    case Outcome::MathsFault:
        EXPECT_TRUE(h.parser.Failed());
        EXPECT_EQ(h.parser.ResultValue(), 0);
        EXPECT_TRUE(h.errors.empty());
        break;
    }
}

std::string Nested(int pairs, const std::string& inner) {
    // Nested(3, "x") gives "(((x)))".
    return std::string(pairs, '(') + inner + std::string(pairs, ')');
}

TEST(MathParserTest, EdgeCasesOfTheGrammar) {
    Harness h;
    // Notable rows. Unary minus is not allowed at the start of a subexpression but is allowed
    // after a binary operator: "2--3" is 5, while "--3" and "+3" are errors. "-2^2" faults as
    // "(-2)^2" does in Functions. MOD binds like a factor on the left but not after "*": "7 MOD
    // 4*2" is 3*2. "7 MOD 2^2" is 7 MOD 4. MOD keeps the dividend's sign. Thirteen nested
    // parentheses, or four pairs holding a further operation, exceed a depth limit reported at
    // position 0. ROUND takes halves to even.
    const Case cases[] = {
        Val("1+2*3", 7),
        Val("2^3^2", 512),
        Val("2^-2", 0.25L),
        Fault("-2^2"),
        Val("2--3", 5),
        Err("--3", 3, 2),
        Err("+3", 3, 1),
        Val("7 MOD 4*2", 6),
        Val("1+7 MOD 4", 4),
        Err("2*7 MOD 4", 4, 5),
        Val("2*(7 MOD 4)", 6),
        Val("7 MOD 2^2", 3),
        Val("7 MOD -3", 1),
        Val("-7 MOD 3", -1),
        Val(".5+1", 1.5L),
        Val("5.", 5),
        Err("1.2.3", 4, 4),
        Err("1E", 7, 3),
        Err("2 3", 4, 3),
        Err("SIN 1", 5, 5),
        Err("(1+2", 6, 5),
        Val("1+(2+(3+(4+5)))", 15),
        Err("1+(2+(3+(4+(5*6))))", 1, 0),
        Val(Nested(12, "42"), 42),
        Err(Nested(13, "42"), 1, 0),
        Err("1+FOO", 3, 6),
        Err("   ", 3, 4),
        Err("", 3, 1),
        Fault("!"),
        Fault("1+!"),
        Fault("1/0"),
        Fault("LN(0)"),
        Fault("SQRT(-1)"),
        Fault("0^2"),
        Val("ROUND(2.5)", 2),
        Val("ROUND(3.5)", 4),
        Val("ROUND(-2.5)", -2),
    };
    for (const Case& c : cases) Check(h, c);
}

TEST(MathParserTest, ScannerDetails) {
    Harness h;
    // Only spaces are blanks, so a tab or any unknown byte is an error at its own position.
    // Function names and MOD match in any letter case and may be followed by blanks before "(".
    // MOD chains to the left, so "8 mod 3 Mod 2" is 2 MOD 2. An exponent needs at least one digit
    // after E and its optional sign.
    const Case cases[] = {
        Val("  1 +  2  ", 3),
        Val("2e3", 2000),
        Val("2E+3", 2000),
        Val("2E-3", 0.002L),
        Val(".5E1", 5),
        Val("5.E1", 50),
        Err("1E+", 7, 4),
        Err(".5e-*2", 7, 5),
        Err("1E12345", 4, 7), // four exponent digits at most; "5" is the next token
        Err(".", 3, 1),
        Err("1+.", 3, 3),
        Err(".E5", 3, 1),
        Err("5..", 4, 3),
        Err("1\t+2", 4, 2), // a tab is not a blank
        Err("\t1", 3, 1),
        Err("1 # 2", 4, 3),
        Err("1+\xC3\xA9", 3, 3),
        Err("1!", 4, 2),
        Err("-!", 3, 2), // after a unary minus "!" is no operand
        Err("(1+2))", 4, 6),
        Err("()", 3, 2),
        Err("1+2)", 4, 4),
        Err("ABS(1", 6, 6),
        Err("ABS()", 3, 5),
        Err("2*", 3, 3),
        Err("MOD 3", 3, 1),
        Err("3 MOD", 3, 6),
        Val("sqrt(16)+Sqr(3)", 13),
        Val("abs (-2)", 2),
        Val("8 mod 3 Mod 2", 0),
        Val("2^3 MOD 5", 3),
        Fault("-2^-2*4"),
    };
    for (const Case& c : cases) Check(h, c);
}

TEST(MathParserTest, LongNumberTexts) {
    Harness h;
    // 80 characters make one number; the 81st starts the next token.
    Check(h, Val("1" + std::string(79, '0'), 1e79L));
    // Eighty digits are taken as one number, and the next token, a lone "0", makes the error. That
    // error is at 81, the first character not taken.
    Check(h, Err("1" + std::string(80, '0'), 4, 81));
    // An exponent that no longer fits leaves the number text ending in "E".
    Check(h, Err(std::string(79, '1') + "E5", 7, 81));
    // The point counts as well.
    Check(h, Err("0." + std::string(79, '0'), 4, 81));
}

// Number literals take a short exact path; the library conversion is the reference.
TEST(MathParserTest, LiteralsMatchTheLibraryConversion) {
    // A fixed seed makes the same 20000 texts every run, so a failure can be reproduced.
    std::mt19937 random(20240611);
    TMathParser parser;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int digits = int(random() % 24) + 1;
        // point ranges over -1..digits. For digits 3, point 0 gives ".ddd", point 1 gives "d.dd",
        // and point 3 adds the point after the last digit (see below).
        const int point = int(random() % (digits + 2)) - 1; // -1: no point
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            text += char('0' + random() % 10);
        }
        if (point == digits) text += '.';
        if (random() % 2) {
            text += "E";
            // Exponents from -40 to 40, sometimes with an explicit "+" on non-negative ones.
            const int exponent = int(random() % 81) - 40;
            if (exponent >= 0 && random() % 2) text += '+';
            text += std::to_string(exponent);
        }
        parser.ParseString = text;
        parser.Evaluate();
        ASSERT_FALSE(parser.Failed()) << text;
        const std::string reference = text[0] == '.' ? "0" + text : text;
        // Exact equality with no tolerance: the parser's literal conversion must round to the same
        // long double as strtold. ASSERT stops at the first text that differs.
        ASSERT_EQ(parser.ResultValue(), std::strtold(reference.c_str(), nullptr)) << text;
    }
}

TEST(MathParserTest, Functions) {
    Harness h;
    const long double pi = 3.14159265358979323846264338327950288L;
    // Argument ranges are bounded. ROUND(1E9) works but ROUND(1E9+1) and TRUNC(-1E10) fault. SIN
    // and COS of 9E18 work while magnitude 1E19 faults. EXP(11357), SQR(1E2467) and 2^16384
    // overflow, while 2^16383 is the largest power of two that still fits. A negative base for ^
    // always faults.
    const Case cases[] = {
        Val("ABS(-2.5)", 2.5L),
        Val("ATAN(1)*4", pi),
        Val("COS(0)", 1),
        Val("SIN(0)", 0),
        Val("EXP(1)", 2.71828182845904523536028747135266250L),
        Val("LN(EXP(2))", 2),
        Val("SQRT(16)", 4),
        Val("SQR(-3)", 9),
        Val("TRUNC(2.7)", 2),
        Val("TRUNC(-2.7)", -2),
        Val("TRUNC(10^2)", 100),
        Val("TRUNC(3^2)", 9), // e^(2 ln 3) is a hair below 9
        Val("TRUNC(2^7)", 128),
        Val("ROUND(0.5)", 0),
        Val("ROUND(1.5)", 2),
        Val("ROUND(-0.4)", 0),
        Val("ROUND(1E9)", 1e9L),
        Val("SIN(9E18)-SIN(9E18)", 0),
        Fault("ROUND(1E9+1)"),
        Fault("TRUNC(-1E10)"),
        Fault("COS(1E19)"),
        Fault("SIN(-1E19)"),
        Fault("EXP(11357)"),
        Val("EXP(-11356)*0", 0),
        Fault("LN(-1)"),
        Fault("SQR(1E2467)"),
        Fault("(-2)^2"),
        Fault("2^16384"),
        Val("2^16383", std::pow(2.0L, 16383.0L)),
    };
    for (const Case& c : cases) Check(h, c);
    // No negative zero from integer results.
    h.Evaluate("ROUND(-0.4)");
    // -0.4 must come back as +0, not -0, from both ROUND and TRUNC.
    EXPECT_FALSE(std::signbit(h.parser.ResultValue()));
    h.Evaluate("TRUNC(-0.4)");
    EXPECT_FALSE(std::signbit(h.parser.ResultValue()));
}

// Cases the evaluator has to settle itself: all end as maths faults, no syntax error.
TEST(MathParserTest, RangeFaults) {
    Harness h;
    // MOD rounds both operands half to even to whole numbers that must lie within
    // -9223372036854775808..9223372036854775807. One past the top, or 1E19 on either side, faults.
    // Divisors: 0.4 and 0.5 both become 0 and fault, 1.5 becomes 2 (5 MOD 2 = 1). Dividends: 2.5
    // becomes 2 (2 MOD 4 = 2) and 3.5 becomes 4 (4 MOD 3 = 1).
    const Case cases[] = {
        Fault("1E4000*1E4000"),
        Fault("1E4932+1E4932"),
        Fault("-1E4932-1E4932"),
        Fault("1E4932/1E-10"),
        Fault("1E9999"),
        Fault("1E9999-1E9999"),
        Val("1E-9999+1", 1), // too small reads as 0
        Val("1E4932/1E4932", 1),
        Fault("1E19 MOD 3"),
        Fault("3 MOD -1E19"),
        Fault("9223372036854775808 MOD 10"),
        Val("9223372036854775807 MOD 10", 7),
        Val("-9223372036854775808 MOD 10", -8),
        Val("-9223372036854775808 MOD -1", 0),
        Fault("5 MOD 0"),
        Fault("5 MOD 0.4"),
        Fault("5 MOD 0.5"), // rounds to the even 0
        Val("5 MOD 1.5", 1),
        Val("2.5 MOD 4", 2),
        Val("3.5 MOD 3", 1),
    };
    for (const Case& c : cases) Check(h, c);
}

TEST(MathParserTest, FaultStillReportsALaterSyntaxError) {
    Harness h;
    // After "1/0" faults, scanning goes on, and the missing operand after "(" is still reported as
    // a parse error instead of the fault.
    Check(h, Err("1/0+(", 3, 6));
    Check(h, Err("1E9999 2", 4, 8));
}

TEST(MathParserTest, TextLengthLimit) {
    Harness h({{"X", 1}});
    // The longest text: the scan position still reaches one past its end.
    std::string longest = "1" + std::string(TMathParser::kMaxTextLength - 2, ' ') + "+";
    ASSERT_EQ(longest.size(), 65534u);
    Check(h, Err(longest, 3, 65535));
    longest.back() = ' ';
    Check(h, Val(longest, 1));
    EXPECT_EQ(h.parser.ScanPosition(), 65535);

    // One more character is refused before anything is scanned.
    const std::string tooLong = "X" + std::string(TMathParser::kMaxTextLength, ' ');
    // The variable X sits first so that an empty asked list proves no token was scanned before the
    // length check refused the text.
    Check(h, Fault(tooLong));
    EXPECT_TRUE(h.asked.empty());
    EXPECT_EQ(h.parser.ScanPosition(), 1);
}

TEST(MathParserVariables, AskedEachTimeWithTheNameAsWritten) {
    Harness h({{"X", 3}, {"x", 4}, {"CPU_LOAD", 21}, {"A1_b2", 0.5L}});
    Check(h, Val("X+X*x", 15));
    // Each occurrence is looked up again, with the name exactly as written; "X" and "x" are
    // different names.
    EXPECT_EQ(h.asked, (std::vector<std::string>{"X", "X", "x"}));
    Check(h, Val("CPU_LOAD*2", 42));
    Check(h, Val("A1_b2*4", 2));
    EXPECT_EQ(h.asked, (std::vector<std::string>{"A1_b2"}));
}

TEST(MathParserVariables, FunctionsAndModAreNeverAsked) {
    Harness h({{"ABSX", 2}});
    // 7 MOD 4 + 1 + 2 = 6 without any lookup, even though a variable named ABSX exists.
    Check(h, Val("7 mod 4 + abs(-1) + Round(2.5)", 6));
    EXPECT_TRUE(h.asked.empty());

    // A longer name is a variable, not the function it starts with.
    Check(h, Err("ABSX(1)", 4, 5));
    EXPECT_EQ(h.asked, (std::vector<std::string>{"ABSX"}));
    Check(h, Err("SQRTX(4)", 3, 6));
    EXPECT_EQ(h.asked, (std::vector<std::string>{"SQRTX"}));
    Check(h, Err("MODX", 3, 5));
    EXPECT_EQ(h.asked, (std::vector<std::string>{"MODX"}));
}

TEST(MathParserVariables, NamesAreListedInTheOrderTheyWouldBeAsked) {
    using Names = std::vector<std::string_view>;
    // VariableNames lists identifiers in text order without evaluating. It skips number literals
    // with their exponents, function names and MOD, and skips characters it does not know. A name
    // may begin right after digits: "2x3" lists "x3".
    const std::pair<const char*, Names> cases[] = {
        {"X+X*x", {"X", "X", "x"}},
        {"7 mod 4 + abs(G_A) + Round(2.5E3)", {"G_A"}},
        {"ABSX(1)+SQRTX+MODX", {"ABSX", "SQRTX", "MODX"}},
        {"1E5+1e+3*.5e2-2.5.5", {}},
        {"2x3 + ~G_B! $C", {"x3", "G_B", "C"}},
        {"", {}},
    };
    for (const auto& [text, names] : cases)
        EXPECT_EQ(TMathParser::VariableNames(text), names) << text;
    // Whatever Evaluate asks is listed, in the same order.
    for (const char* text : {"A+B*(C-D)^E MOD F", "SIN(A)/B1", "A B C"}) {
        Harness h({{"A", 1}, {"B", 2}, {"B1", 2}, {"C", 3}, {"D", 4}, {"E", 5}, {"F", 6}});
        h.parser.ParseString = text;
        h.parser.Evaluate();
        Names listed = TMathParser::VariableNames(text);
        // Evaluation may stop at an error before reaching every name, so what it asks must be a
        // prefix of the list, never longer.
        ASSERT_LE(h.asked.size(), listed.size()) << text;
        for (size_t i = 0; i < h.asked.size(); ++i) EXPECT_EQ(h.asked[i], listed[i]) << text;
    }
}

TEST(MathParserVariables, UnknownNames) {
    Harness h;
    Check(h, Err("1+FOO*2", 3, 6));
    EXPECT_EQ(h.asked, (std::vector<std::string>{"FOO"}));

    // Without a handler every name is a bad token.
    TMathParser bare;
    bare.ParseString = "2*X";
    bare.Evaluate();
    EXPECT_TRUE(bare.Failed());
    // "2*X" is 3 characters; with no handler the name fails just past it, at 4.
    EXPECT_EQ(bare.ScanPosition(), 4);
    bare.ParseString = "SQRT(4)";
    bare.Evaluate();
    // Functions need no handler, so SQRT(4) still evaluates.
    EXPECT_FALSE(bare.Failed());
    EXPECT_EQ(bare.ResultValue(), 2);
}

TEST(MathParserVariables, NonFiniteAnswersAreFaults) {
    Harness h({{"INF", std::numeric_limits<long double>::infinity()},
               {"NAN", std::numeric_limits<long double>::quiet_NaN()},
               {"BIG", 1e4932L}});
    // A non-finite result is a maths fault, whether it comes straight from a variable (NAN),
    // through a function (ABS(NAN)), or from arithmetic on finite values (BIG*BIG).
    Check(h, Fault("INF*0"));
    Check(h, Fault("NAN"));
    Check(h, Fault("ABS(NAN)"));
    Check(h, Fault("BIG*BIG"));
    Check(h, Val("BIG/BIG", 1));
}

TEST(MathParserVariables, ReentryFailsWithoutDisturbingTheRunningEvaluation) {
    TMathParser parser;
    bool innerFailed = false;
    parser.OnGetVar = [&](TMathParser& sender, std::string_view name, long double& value,
                          bool& found) {
        // The nested Evaluate runs while the outer one is inside this lookup, and must fail
        // without touching the outer state.
        sender.Evaluate();
        innerFailed = sender.Failed();
        value = 5;
        found = true;
    };
    parser.ParseString = "A*2+1";
    parser.Evaluate();
    EXPECT_TRUE(innerFailed);
    EXPECT_FALSE(parser.Failed());
    // A is 5, so 5*2+1 = 11, and the scanner ends at 6, one past the 5-character text.
    EXPECT_EQ(parser.ResultValue(), 11);
    EXPECT_EQ(parser.ScanPosition(), 6);
}

TEST(MathParserVariables, HandlerMayReplaceTheText) {
    TMathParser parser;
    parser.OnGetVar = [](TMathParser& sender, std::string_view, long double& value, bool& found) {
        sender.ParseString.clear();
        // shrink_to_fit asks for the old buffer to be released. The result can only be 5 if the
        // parser rereads ParseString instead of holding on to the old characters.
        sender.ParseString.shrink_to_fit();
        value = 5;
        found = true;
    };
    parser.ParseString = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789+1";
    parser.Evaluate();
    // Scanning goes on in the new (empty) text.
    EXPECT_FALSE(parser.Failed());
    // 5 and not 6: the "+1" from the old text is never read after the name.
    EXPECT_EQ(parser.ResultValue(), 5);
}

TEST(MathParserVariables, AThrowingHandlerLeavesTheParserUsable) {
    TMathParser parser;
    parser.OnGetVar = [](TMathParser&, std::string_view name, long double& value, bool& found) {
        if (name == "BOOM") throw std::runtime_error("boom");
        value = 1;
        found = true;
    };
    parser.ParseString = "1+BOOM";
    // The exception passes out of Evaluate unchanged.
    EXPECT_THROW(parser.Evaluate(), std::runtime_error);
    parser.ParseString = "1+A";
    // This second Evaluate must not be refused as a reentry, so nothing set for the first run
    // stays set after the throw.
    parser.Evaluate();
    EXPECT_FALSE(parser.Failed());
    EXPECT_EQ(parser.ResultValue(), 2);
}

TEST(MathParserTest, NothingCarriesOverBetweenEvaluations) {
    Harness h;
    const Case sequence[] = {
        Val("1+2", 3),     Fault("1/0"),
        Val("2", 2),       Err(Nested(13, "1"), 1, 0), // leaves a full stack behind
        Val("(((4)))", 4), Err("1E", 7, 3),            // stops in the middle of the scan
        Val("3", 3),       Err("(1+2", 6, 5),
        Val("5", 5),       Fault("!"),
        Val("6", 6),
    };
    for (const Case& c : sequence) Check(h, c);
    // After "6" the scanner rests one past its single character.
    EXPECT_EQ(h.parser.ScanPosition(), 2);

    // A new text is evaluated from its start, the result of the old one is gone.
    h.Evaluate("1+2");
    // "(" fails, and ResultValue must be 0, not the 3 from "1+2".
    h.Evaluate("(");
    EXPECT_TRUE(h.parser.Failed());
    EXPECT_EQ(h.parser.ResultValue(), 0);
}

TEST(MathParserTest, StartsEmpty) {
    TMathParser parser;
    EXPECT_TRUE(parser.ParseString.empty());
    EXPECT_FALSE(parser.OnGetVar);
    EXPECT_FALSE(parser.OnParseError);
    parser.Evaluate();
    EXPECT_TRUE(parser.Failed());
    // An empty text fails with the scanner at 1, matching Err("", 3, 1) in the grammar table.
    EXPECT_EQ(parser.ScanPosition(), 1);
}

} // namespace
} // namespace vantorel
