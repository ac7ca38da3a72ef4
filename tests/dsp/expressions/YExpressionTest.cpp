#include "dsp/expressions/YExpression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>

#include "core/errors/YException.h"
#include "core/variant/YRandom.h"
#include "tests/support/AllocationCounter.h"

namespace {

std::string Narrow(const YString& s) {
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i));
    return out;
}

YString Text(const std::string& s) { return YString::FromCString(s.c_str()); }

double Value(const std::string& text) { return YExpression::EvaluateConstant(Text(text)); }

std::string ErrorOf(const std::string& text, const YExpression& expression = YExpression()) {
    try {
        expression.Compile(Text(text));
    } catch (const YException& e) {
        EXPECT_EQ(e.Code(), static_cast<int32_t>(YExceptionCode::General)) << text;
        return Narrow(e.Message());
    }
    return "no error";
}

// Priorities, associativity, number reading and the guarded rows.
TEST(YExpression, ConstantTextsGiveTheirValues) {
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"1+2*3", 7},
        {" 1 + 2 * 3 ", 7},
        {"1 2", 12},  // blanks go before parsing
        {"(1+2)*3", 9},
        {"2^3^2", 64},  // every two-operand operator is left-associative
        {"8-2-1", 5},
        {"-2^2", 4},  // a leading minus binds tighter than ^
        {"0-2^2", -4},
        {"2*-3", -6},
        {"--1", 1},
        {"!0+!5", 1},
        {"1e+3", 1000},
        {"1E-2", 0.01},
        {"1e+", 1},  // the exponent's digits may be missing
        {"1.2.3", 1.2},
        {"PI", 3.141592653589793},
        {"e+ln2+sqrt2", 2.718281828459045 + 0.6931471805599453 + 1.4142135623730951},
        {"Sin(0)+MAX(1,2)", 2},
        {"sin(0", 0},  // a level also ends at the end of the text
        {"(1+2", 3},
        {"1/0", 1e10},
        {"1/-0.00000000001", -1e10},
        {"5%0", std::fmod(5, 1e-10)},
        {"5%-3", std::fmod(5, 1e-10)},
        {"7%4", 3},
        {"0.1+0.2==0.3", 1},
        {"1<1+1e-11", 0},
        {"1<=1-1e-11", 1},
        {"2>1", 1},
        {"1>=1+1e-11", 1},
        {"1!=1", 0},
        {"1&&0", 0},
        {"1||0", 1},
        {"1^^1", 0},
        {"1?2:3", 2},
        {"0?2:3", 3},
        {"1?0:1?5:6", 6},    // (1?0:1)?5:6
        {"1?0?7:8:9", 8},    // 1?(0?7:8):9
        {"1+2<4&&3", 1},     // arithmetic, then comparison, then logic
        {"to01(5,5,5)", 1},  // a NaN ratio counts as 1
        {"to01(15,10,20)", 0.5},
        {"tom11(15,10,20)", 0},
        {"from01(0.5,10,20)", 15},
        {"fromm11(0,10,20)", 15},
        {"limit(5,3,1)", 3},
        {"limit(2,1,3)", 2},
        {"min(2,3)", 2},
        {"max(2,3)^2", 9},
        {"sqrt(-4)", 0},
        {"sqr(3)+abs(-2)", 11},
        {"inv(4)", 0.25},
        {"ln(0)", -23.025850929940457},
        {"log10(0)", -10},
        {"log(8,2)", 3},
        {"sgn(-3)+sgn(0)", -1},
        {"floor(2.7)+ceil(2.2)+round(2.5)+round(-2.5)", 6},
        {"f01(20)", 0},
        {"f01(20000)", 1},
        {"f01(1e+9)", 1},
        {"ffrom01(2)", std::exp(9.903487552536127)},
        {"ffrom01(-1)", 20},
        {"fromdb(-20)", 0.1},
        {"unknown+3", 3},  // a name that matches nothing reads as 0
        // A prefix operator still pending when a function arrives takes the
        // operand before it, as stored texts were written against: !3, then
        // plus sin(0).
        {"3+!sin(0)", 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(Value(c.text), c.expected, 1e-9 * (1 + std::fabs(c.expected))) << c.text;
    EXPECT_NEAR(Value("todb(0)"), -200, 1e-9);
    EXPECT_EQ(Value("ln(0)"), -23.025850929940457);
    EXPECT_TRUE(std::isinf(Value("inv(0)")));
    EXPECT_TRUE(std::isnan(Value("asin(2)")));
    // A NaN is never true and never compares.
    for (const char* text :
         {"asin(2)<1", "asin(2)>=asin(2)", "asin(2)==asin(2)", "asin(2)!=1", "!asin(2)", "asin(2)?1:0", "asin(2)||0"})
        EXPECT_EQ(Value(text), 0) << text;
}

TEST(YExpression, BadTextsThrowTheirMessages) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "Expression '' is empty."},
        {" \t\n ", "Expression '' is empty."},
        {"()", "Expression '()' is empty."},
        {"max(,2)", "Expression 'max(,2)' is empty."},
        {"+5", "Not enough arguments for '+' in '+5'."},
        {"*2", "Not enough arguments for '*' in '*2'."},
        {"1:2", "Not enough arguments for ':' in '1:2'."},
        {"1 e5", "Invalid floating point number."},
        {"2e", "Invalid floating point number."},
        {".5", "Expression '.5' could not be completely parsed."},
        {"max(1,2,3)", "Expression 'max(1,2,3)' could not be completely parsed."},
        {"2(3)", "Expression '2(3)' could not be completely parsed."},
        {"2**3", "Expression '2**3' could not be completely parsed."},
        {"1?2", "Expression '1?2' could not be completely parsed."},
        {"1,2", "Expression '1,2' terminated before ending."},
        {"1)+2", "Expression '1)+2' terminated before ending."},
        {"sin+1", "Invalid function in 'sin+1'."},
        {"max", "Invalid function in 'max'."},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;
}

// Variables are read through their bindings at evaluation time; names
// ignore case and lose to constants and function names.
TEST(YExpression, VariablesAreReadThroughTheirBindings) {
    YExpression expression;
    double external = 3;
    expression.AddVariable("x"_ys, &external);
    YExpressionBinding* sr = expression.AddOwnedVariable("SR"_ys, 48000);
    expression.AddOwnedVariable("e"_ys, 5);
    const auto root = expression.Compile("X*2+sr/1000+e"_ys);
    EXPECT_DOUBLE_EQ(root->Evaluate(expression), 3 * 2 + 48 + 2.718281828459045);
    external = 10;
    sr->ownValue = 96000;
    EXPECT_DOUBLE_EQ(root->Evaluate(expression), 10 * 2 + 96 + 2.718281828459045);
    EXPECT_DOUBLE_EQ(expression.Compile("-x^2"_ys)->Evaluate(expression), 100);
    EXPECT_DOUBLE_EQ(expression.Compile("2*-x^2"_ys)->Evaluate(expression), 200);
    EXPECT_DOUBLE_EQ(expression.Compile("y"_ys)->Evaluate(expression), 0);
    EXPECT_DOUBLE_EQ(expression.Compile("s i n ( x )"_ys)->Evaluate(expression), std::sin(10));

    expression.Clear();
    EXPECT_EQ(expression.GetVariableCount(), 0);
    EXPECT_DOUBLE_EQ(expression.Compile("x"_ys)->Evaluate(expression), 0);
}

// Owned values keep being read from their own record when the bindings
// move from the object to the heap.
TEST(YExpression, OwnedValuesSurviveGrowingBindings) {
    YExpression expression;
    const int32_t count = 3 * YExpression::kInlineBindings + 1;
    double external[count];
    for (int32_t i = 0; i < count; ++i) {
        const YString name = Text("v" + std::to_string(i));
        external[i] = 1000.0 * i;
        if (i % 2 == 0)
            expression.AddOwnedVariable(name, i);
        else
            expression.AddVariable(name, &external[i]);
    }
    for (int32_t i = 0; i < count; ++i) {
        const double expected = i % 2 == 0 ? i : 1000.0 * i;
        EXPECT_EQ(expression.Compile(Text("v" + std::to_string(i)))->Evaluate(expression), expected) << i;
    }
}

// Evaluation order is last operand first and nothing short-circuits: both
// rand calls draw, the right one first.
TEST(YExpression, OperandsEvaluateLastFirstAndRandDrawsFromTheSharedState) {
    const uint64_t saved = GetRandomState();
    const uint64_t seed = 0x123456789ABCull;
    const uint64_t first = AdvanceRandomState(seed);
    const uint64_t second = AdvanceRandomState(first);
    const double scale = 2.3283064370807974e-10;
    SetRandomState(seed);
    const double value = Value("rand(1)-rand(10)+0*rand(1)");
    EXPECT_EQ(GetRandomState(), AdvanceRandomState(second));
    SetRandomState(saved);
    // The rightmost rand drew first, then rand(10), then the leftmost.
    const uint64_t third = AdvanceRandomState(second);
    EXPECT_DOUBLE_EQ(value, RandomValueOf(third) * scale - 10.0 * RandomValueOf(second) * scale);
}

TEST(YExpression, OutsideTextIsCapped) {
    std::string deep(YExpression::kMaxDepth + 1, '(');
    deep += "1";
    EXPECT_EQ(ErrorOf(deep), "Expression '" + deep + "' is nested too deeply.");
    std::string ok(YExpression::kMaxDepth, '(');
    ok += "2";
    EXPECT_EQ(Value(ok), 2);
    std::string functions;
    for (int32_t i = 0; i <= YExpression::kMaxDepth; ++i) functions += "sin(";
    EXPECT_NE(ErrorOf(functions + "1").find("nested too deeply"), std::string::npos);

    // A flat text can still build a tall tree; it is refused, not recursed.
    std::string prefixes;
    for (int32_t i = 0; i <= YExpression::kMaxTreeDepth; ++i) prefixes += "-!";
    EXPECT_NE(ErrorOf(prefixes + "1").find("nested too deeply"), std::string::npos);
    std::string sum = "1";
    while (static_cast<int32_t>(sum.size()) + 2 < 2 * YExpression::kMaxTreeDepth) sum += "+1";
    EXPECT_EQ(Value(sum), static_cast<double>((sum.size() + 1) / 2));

    std::string longText(YExpression::kMaxTextLength + 1, '1');
    EXPECT_EQ(ErrorOf(longText), "Expression is longer than 4096 characters.");
    EXPECT_EQ(ErrorOf(std::string(YExpression::kMaxTextLength, ' ')), "Expression '' is empty.");
}

TEST(YExpression, EvaluationAllocatesNothing) {
    YExpression expression;
    double x = 0.5;
    expression.AddVariable("x"_ys, &x);
    const auto root = expression.Compile("ln(x^3+1)-sin(x*x)+limit(todb(x),-60,0)*(x>0.2?1:2)"_ys);
    double sum = 0;
    {
        lh::test::AllocationCounter counter;
        for (int32_t i = 0; i < 100; ++i) {
            x = i * 0.01;
            sum += root->Evaluate(expression);
        }
        EXPECT_EQ(counter.Count(), 0);
    }
    EXPECT_TRUE(std::isfinite(sum));
}

// A failed allocation anywhere in compiling throws and leaks nothing (the
// sanitizer build checks the leaks); the expression stays usable.
TEST(YExpression, FailedAllocationsLeaveNothingBehind) {
    YExpression expression;
    expression.AddOwnedVariable("x"_ys, 2);
    const int64_t failures = lh::test::ForEachAllocationFailure([&](int64_t) {
        try {
            const auto root = expression.Compile("max(x,3)*(1+x?sin(x):-x^2)"_ys);
            EXPECT_DOUBLE_EQ(root->Evaluate(expression), 3 * std::sin(2.0));
        } catch (const std::bad_alloc&) {
        }
    });
    EXPECT_GT(failures, 0);
    EXPECT_DOUBLE_EQ(expression.Compile("x+1"_ys)->Evaluate(expression), 3);
}

}  // namespace

// A tree of one operator at most over variables and constants flattens,
// and its flat form gives the tree's bits for every operand, including the
// guarded rows (division by about zero, square roots of negatives), NaN,
// infinities and signed zeros; the variables are read where they live, so
// a value changed after flattening is seen. Deeper trees do not flatten.
TEST(YExpression, SmallTreesFlattenToTheSameResults) {
    const struct {
        const char* text;
        bool flat;
    } cases[] = {
        {"x*x", true},      {"x+p", true},       {"p-x", true},   {"x/p", true},    {"x^p", true},
        {"max(x,p)", true}, {"x%p", true},       {"x>=p", true},  {"sqr(x)", true}, {"sqrt(x)", true},
        {"-x", true},       {"!p", true},        {"x*0.5", true}, {"2-x", true},    {"p", true},
        {"0.25", true},     {"y", true},         {"pi*x", true},  {"x*x*x", false}, {"limit(x,0,p)", false},
        {"-x*p", false},    {"sqr(x+p)", false},
    };
    const double operands[] = {0.0, -0.0, 0.3, -1.7, 1e-30, 2.5, 1e300, INFINITY, -INFINITY, NAN};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        YExpression expression;
        double x = 0.0;
        double p = 0.0;
        expression.AddVariable("x"_ys, &x);
        expression.AddVariable("p"_ys, &p);
        const auto root = expression.Compile(Text(c.text));
        YExpressionFlatForm form;
        ASSERT_EQ(root->Flatten(expression, form), c.flat);
        if (!c.flat) {
            EXPECT_EQ(form.op, YExpressionFlatForm::kNone) << "a refused tree leaves the form alone";
            continue;
        }
        for (double xv : operands) {
            for (double pv : operands) {
                x = xv;
                p = pv;
                const double tree = root->Evaluate(expression);
                const double flat = form.Evaluate();
                if (std::isnan(tree)) {
                    EXPECT_TRUE(std::isnan(flat)) << xv << " " << pv;
                } else {
                    EXPECT_EQ(std::signbit(tree), std::signbit(flat)) << xv << " " << pv;
                    EXPECT_EQ(tree, flat) << xv << " " << pv;
                }
            }
        }
    }
}
