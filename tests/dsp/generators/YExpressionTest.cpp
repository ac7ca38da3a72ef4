/*
 * Compiles short arithmetic texts with YExpression and checks either the value or the exact error
 * message. Compile strips whitespace, parses the text and throws YException on a bad one; Evaluate
 * then computes the value, taking variables from an array in the order of the name list. The last
 * test builds texts around the limits on nesting depth and length, which keep recursion and size
 * bounded.
 */
#include "dsp/generators/YExpression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/errors/YException.h"

namespace {

// Each character is cut to a char, which is enough for the plain ASCII texts and messages used
// here.
std::string Narrow(const YString& s) {
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i));
    return out;
}

// The compiled expression is a temporary that lives until the end of the full statement, so
// Evaluate still has it.
double Value(const char* text) { return YExpression::Compile(YString::Literal(text))->Evaluate(); }

// Returns the message of the exception, or "no error" if the text compiles, so that a missing
// throw shows up as a failed comparison. Exceptions of other types are not caught and fail the
// test.
std::string ErrorOf(const YString& text) {
    try {
        YExpression::Compile(text);
    } catch (const YException& e) {
        return Narrow(e.Message());
    }
    return "no error";
}

TEST(YExpression, ConstantExpressionsEvaluate) {
    // Power binds tighter than a sign before it, so -2^2 is -(2^2), yet an exponent may have its
    // own sign. 2^3^2 is 2^9. A half rounds away from zero in round(2.5), and division by zero
    // gives infinity instead of an error.
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"42", 42},
        {"1 2", 12},  // whitespace goes before parsing
        {" 1 + 2 * 3 ", 7},
        {"(1+2)*3", 9},
        {"10-4-3", 3},   // left-associative
        {"2^3^2", 512},  // right-associative
        {"-2^2", -4},
        {"2^-1", 0.5},
        {"7%4", 3},
        {"--3", 3},
        {"+.5", 0.5},
        {"1.5e3/3", 500},
        {"2.5E-1", 0.25},
        {"2*pi", 2 * 3.141592653589793},
        {"e", 2.718281828459045},
        {"sqrt(16)+abs(-2)", 6},
        {"max(1,min(5,3))", 3},
        {"pow(2, 10)", 1024},
        {"floor(2.7)+ceil(2.2)+round(2.5)", 8},
        {"log10(1000)", 3},
        {"sin(0)+cos(0)", 1},
        {"atan2(1,1)*4", 3.141592653589793},
        {"sign(-3)", -1},
        {"1/0", INFINITY},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Value(c.text), c.expected) << c.text;
}

TEST(YExpression, BadTextsThrowTheirMessages) {
    // A text that stops too early and one with something left over or misplaced get different
    // messages. A name that is neither known nor in the variable list is reported as an invalid
    // function, even without parentheses.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "Expression '' is empty."},
        {" \t ", "Expression ' \t ' is empty."},
        {"1+", "Expression '1+' terminated before ending."},
        {"(1+2", "Expression '(1+2' terminated before ending."},
        {"max(1", "Expression 'max(1' terminated before ending."},
        {"-", "Expression '-' terminated before ending."},
        {"1)", "Expression '1)' could not be completely parsed."},
        {"(1+2))", "Expression '(1+2))' could not be completely parsed."},
        {"1+*2", "Expression '1+*2' could not be completely parsed."},
        {"max(1;2)", "Expression 'max(1;2)' could not be completely parsed."},
        {"foo(1)", "Invalid function in 'foo(1)'."},
        {"x+1", "Invalid function in 'x+1'."},
        {"1.2.3", "Invalid floating point number."},
        {"1e", "Invalid floating point number."},
        {".", "Invalid floating point number."},
        {"1e+", "Invalid floating point number."},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(YString::Literal(c.text)), c.message) << c.text;
}

TEST(YExpression, VariablesAreReadInTheirListOrder) {
    YStringArray names;
    names.Append("b"_ys);
    names.Append("a"_ys);
    const auto expression = YExpression::Compile("a*10+b"_ys, names);
    const double values[] = {2, 7};
    // b is 2 and a is 7, so the result is 7 * 10 + 2; values taken in the order of their use would
    // give 27.
    EXPECT_DOUBLE_EQ(expression->Evaluate(values), 72);
}

TEST(YExpression, OutsideTextIsCappedBeforeItIsBuilt) {
    // Nesting beyond the cap would recurse once per level.
    std::string deep(YExpression::kMaxDepth + 1, '(');
    deep += "1";
    deep += std::string(YExpression::kMaxDepth + 1, ')');
    EXPECT_EQ(ErrorOf(YString::Literal(deep.c_str())), "Expression '" + deep + "' is nested too deeply.");
    // Signs count towards the depth as parentheses do.
    std::string signs(YExpression::kMaxDepth + 1, '-');
    signs += "1";
    EXPECT_NE(ErrorOf(YString::Literal(signs.c_str())).find("nested too deeply"), std::string::npos);

    std::string ok(YExpression::kMaxDepth - 1, '(');
    ok += "2";
    ok += std::string(YExpression::kMaxDepth - 1, ')');
    EXPECT_DOUBLE_EQ(Value(ok.c_str()), 2);

    std::string longText(YExpression::kMaxTextLength + 1, '1');
    // This message leaves out the text, unlike the one for nesting.
    EXPECT_EQ(ErrorOf(YString::Literal(longText.c_str())), "Expression is longer than 4096 characters.");
    // The longest allowed text with the most pending operands evaluates.
    std::string wide;
    while (static_cast<int32_t>(wide.size()) + 2 <= YExpression::kMaxTextLength) wide += "1+";
    wide += "1";
    // With a limit of 4096 the loop stops at 2048 pairs and the last "1" makes 4097 characters.
    // Cutting to 4095 leaves 2047 pairs and a final "1", so the text does not end in an operator
    // and its value is 2048.
    if (static_cast<int32_t>(wide.size()) > YExpression::kMaxTextLength) wide.resize(YExpression::kMaxTextLength - 1);
    EXPECT_GT(Value(wide.c_str()), 1000);
}

}  // namespace
