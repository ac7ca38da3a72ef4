/*
 * Checks how the late engine turns algorithm text into its final form: $1 to $3 give way to
 * parameter values, and each braced expression gives way to its result. The helpers make the
 * engine's text comparable as std::string and turn a thrown YException into its message, so both
 * outcomes are tested by plain equality. The last test calls the expression evaluator directly to
 * probe its nesting limit.
 */
#include <gtest/gtest.h>

#include "core/errors/YException.h"
#include "reverb/YReverbExpression.h"
#include "reverb/YReverbLateEngine.h"

namespace {

std::string Narrow(const YString& text) {
    std::string out;
    // Keeps one byte per character, which is enough for the ASCII texts compared here.
    for (int32_t i = 0; i < text.Length(); ++i) out.push_back(char(text.CharAt(i)));
    return out;
}

std::string Prepare(const char* text, double p1, double p2 = 1.0, double p3 = 1.0) {
    const double params[3] = {p1, p2, p3};
    return Narrow(YReverbLateEngine::PrepareText(YString::FromCString(text), params));
}

std::string PrepareError(const char* text) {
    const double params[3] = {1.0, 1.0, 1.0};
    try {
        YReverbLateEngine::PrepareText(YString::FromCString(text), params);
    } catch (const YException& error) {
        return Narrow(error.Message());
    }
    // Matches none of the expected messages, so a call that fails to throw fails its comparison.
    return "no error";
}

}  // namespace

TEST(LateAlgorithmText, SubstitutesParamsThenExpressions) {
    struct Case {
        const char* text;
        double p1, p2, p3;
        const char* expected;
    };
    // Results carry four decimals: 2*pi/8 = 0.78539... gives 0.7854, and 0.0000001 gives 0.0000.
    // Neighbouring results join without a separator, so 3.0000 and 0.5000 read 3.00000.5000.
    const Case cases[] = {
        {"comb($1)", 0.25, 1.0, 1.0, "comb(0.2500)"},
        {"comb({$1*4})", 0.25, 1.0, 1.0, "comb(1.0000)"},
        {"comb($1);comb($1)", -0.5, 1.0, 1.0, "comb(-0.5000);comb(-0.5000)"},
        {"a($1;$2;$3)", 1.0, 0.0000001, -1.0, "a(1.0000;0.0000;-1.0000)"},
        {"reverb", 1.0, 1.0, 1.0, "reverb"},
        {"x({1+2}{(3-1)/4})", 1.0, 1.0, 1.0, "x(3.00000.5000)"},
        {"$1$1", 0.5, 1.0, 1.0, "0.50000.5000"},
        // Constants and functions of the shared evaluator.
        {"comb({2*pi/8})", 1.0, 1.0, 1.0, "comb(0.7854)"},
        {"comb({sqrt($1)^3})", 0.25, 1.0, 1.0, "comb(0.1250)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Prepare(c.text, c.p1, c.p2, c.p3), c.expected) << c.text;
    }
}

TEST(LateAlgorithmText, ExpressionErrorsAreTheSlotsMessage) {
    EXPECT_EQ(PrepareError("comb({})"), "Expression '' is empty.");
    // An unclosed brace holds an empty expression: an error, never "Ok".
    EXPECT_EQ(PrepareError("comb({"), "Expression '' is empty.");
    // The message quotes the text between the braces unchanged, blanks included.
    EXPECT_EQ(PrepareError("comb({  })"), "Expression '  ' is empty.");
    EXPECT_EQ(PrepareError("comb({1+})"), "Expression '1+' is not valid.");
    // A value that is not finite, and text left after a closed level.
    EXPECT_EQ(PrepareError("comb({inv(0)})"), "Expression 'inv(0)' is not valid.");
    EXPECT_EQ(PrepareError("comb({1)+2})"), "Expression '1)+2' is not valid.");
}

TEST(LateAlgorithmText, DeepOrLongExpressionsAreRefusedNotRecursed) {
    std::string deep(100000, '(');
    deep += "1";
    EXPECT_THROW(EvaluateAlgorithmExpression(YString::FromCString(deep.c_str())), YException);
    // Balanced nesting at half the limit must still evaluate, so refusing nested parentheses
    // outright would fail here.
    std::string nested(kAlgorithmExpressionMaxDepth / 2, '(');
    nested += "2";
    nested += std::string(kAlgorithmExpressionMaxDepth / 2, ')');
    EXPECT_EQ(EvaluateAlgorithmExpression(YString::FromCString(nested.c_str())), 2.0);
}
