/*
 * Compiles a short arithmetic text into a tree of nodes and evaluates it. Compile strips the text
 * and runs one Parser, whose ParseLevel calls itself for each parenthesis and function argument;
 * tokens become operands or wait as operator nodes until Reduce hands them their children. kRows
 * serves both halves: the parser takes names and priorities from it, and the finished nodes call
 * its function pointers. A variable node holds only an index and reads its value through the
 * expression's bindings, so variables must be added before the text that names them is compiled.
 */
#include "dsp/expressions/YExpression.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/errors/YException.h"
#include "core/text/YFormatter.h"
#include "core/variant/YRandom.h"

namespace {

// The magnitude below which a value counts as zero (false, equal, or a
// divisor to be replaced).
constexpr double kTiny = 1e-10;

bool IsTrue(double a) { return std::fabs(a) >= kTiny; }
// A NaN fails the test and becomes kTiny too. ln(0) therefore gives about -23.03 and log10(-5)
// gives -10.
double AtLeastTiny(double a) { return a > kTiny ? a : kTiny; }

double Negate(double a) { return -a; }
double Not(double a) { return std::fabs(a) < kTiny ? 1.0 : 0.0; }
double Add(double a, double b) { return a + b; }
double Subtract(double a, double b) { return a - b; }
double Multiply(double a, double b) { return a * b; }
double Divide(double a, double b) {
    // The replacement keeps the divisor's sign: 1 divided by -1e-12 gives -1e10, while 1/0 gives
    // 1e10.
    const double d = std::fabs(b) < kTiny ? (b < 0 ? -kTiny : kTiny) : b;
    return a / d;
}
double Power(double a, double b) { return std::pow(a, b); }
// fmod takes the sign of a, so -5 % 3 gives -2. A b not above kTiny, negative ones included, is
// replaced by kTiny, which leaves less than 1e-10 in magnitude for a finite a.
double Modulo(double a, double b) { return std::fmod(a, b > kTiny ? b : kTiny); }
double Max(double a, double b) { return a > b ? a : b; }
double Min(double a, double b) { return a < b ? a : b; }
double Limit(double a, double b, double c) {
    // The upper bound c is applied first, so the lower bound b wins when the two cross: limit(5,
    // 10, 0) gives 10.
    const double m = c < a ? c : a;
    return m > b ? m : b;
}
double To01(double a, double b, double c) {
    // A reversed range works as well: to01(2, 10, 0) is -8 / -10 = 0.8.
    const double t = (a - b) / (c - b);
    const double u = t < 1.0 ? t : 1.0;  // a NaN t (a = b = c) becomes 1
    return 0.0 > u ? 0.0 : u;
}
double From01(double a, double b, double c) {
    // The clamp below expects b <= c; with b above c the result is b whatever a is.
    const double v = (c - b) * a + b;
    const double m = v < c ? v : c;
    return m > b ? m : b;
}
double ToM11(double a, double b, double c) { return 2.0 * To01(a, b, c) - 1.0; }
double FromM11(double a, double b, double c) { return From01(0.5 * a + 0.5, b, c); }
double Sqrt(double a) { return std::sqrt(0.0 > a ? 0.0 : a); }
double Sqr(double a) { return a * a; }
double Abs(double a) { return std::fabs(a); }
double Exp(double a) { return std::exp(a); }
double Sin(double a) { return std::sin(a); }
double Cos(double a) { return std::cos(a); }
double Tan(double a) { return std::tan(a); }
double Sinh(double a) { return std::sinh(a); }
double Cosh(double a) { return std::cosh(a); }
double Tanh(double a) { return std::tanh(a); }
double Inv(double a) { return 1.0 / a; }
double Asin(double a) { return std::asin(a); }
double Acos(double a) { return std::acos(a); }
double Atan(double a) { return std::atan(a); }
double Ln(double a) { return std::log(AtLeastTiny(a)); }
double Log10(double a) { return std::log10(AtLeastTiny(a)); }
double Log(double a, double b) { return std::log(AtLeastTiny(a)) / std::log(AtLeastTiny(b)); }
// Compares with exact zero, not kTiny: sgn(1e-12) is 1 although the same value counts as false in
// a condition.
double Sgn(double a) { return a == 0.0 ? 0.0 : a < 0.0 ? -1.0 : 1.0; }
double Floor(double a) { return std::floor(a); }
double Ceil(double a) { return std::ceil(a); }
// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
double Round(double a) { return std::floor(a + 0.5); }
double Rand(double a) {
    const uint32_t r = DrawRandom();
    // The factor is 1 / (2^32 - 1), so the largest draw would give exactly 1; it is turned into 0
    // to keep the draw below 1.
    const double draw = r == 0xFFFFFFFFu ? 0.0 : r * 2.3283064370807974e-10;
    return draw * a;
}
// Log position of a frequency between 20 Hz and 20000 Hz, and back.
double F01(double a) {
    // The factor is 1 / ln(1000) and the offset ln(20) / ln(1000), so 20 gives 0, 20000 gives 1
    // and about 632.5, their geometric mean, gives 0.5. Zero and negative input clamp to 0.
    const double t = std::log(AtLeastTiny(a)) * 0.14476482730108395 - 0.4336766652213271;
    return t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
}
double FFrom01(double a) {
    double t = a * 6.907755278982137 + 2.995732273553991;
    t = t < 9.903487552536127 ? t : 9.903487552536127;
    t = t > 2.995732273553991 ? t : 2.995732273553991;
    return std::exp(t);
}
// The factor is 20 / ln(10): 10 gives 20 dB, and zero or less gives the floor of -200 dB.
double ToDb(double a) { return std::log(AtLeastTiny(a)) * 8.685889638065037; }
double FromDb(double a) { return std::exp(a * 0.11512925464970228); }
double Equal(double a, double b) { return std::fabs(a - b) < kTiny ? 1.0 : 0.0; }
double NotEqual(double a, double b) { return std::fabs(a - b) >= kTiny ? 1.0 : 0.0; }
// Values closer than kTiny are neither less nor greater, matching Equal. The tolerance is
// absolute: from about a million upwards neighbouring doubles lie further apart than 1e-10, and
// the comparison is in effect exact.
double Less(double a, double b) { return a < b - kTiny ? 1.0 : 0.0; }
double LessEqual(double a, double b) { return a <= b + kTiny ? 1.0 : 0.0; }
double Greater(double a, double b) { return b < a - kTiny ? 1.0 : 0.0; }
double GreaterEqual(double a, double b) { return b <= a + kTiny ? 1.0 : 0.0; }
double And(double a, double b) { return IsTrue(a) && IsTrue(b) ? 1.0 : 0.0; }
double Or(double a, double b) { return IsTrue(a) || IsTrue(b) ? 1.0 : 0.0; }
double Xor(double a, double b) { return IsTrue(a) != IsTrue(b) ? 1.0 : 0.0; }
// Both b and c have been evaluated by now, so a rand in the branch not taken still draws a number.
double Choose(double a, double b, double c) { return IsTrue(a) ? b : c; }

// One row of the operator table. A lower priority binds tighter; functions
// are written before a parenthesised list of exactly arity arguments.
struct Row {
    int32_t arity;
    int32_t priority;
    bool function;
    const char* name;
    // The pointer that matches arity is set and the other two are null; the "?" row has none, as
    // it makes no node.
    double (*one)(double);
    double (*two)(double, double);
    double (*three)(double, double, double);
};

constexpr Row Unary(const char* name, int32_t priority, bool function, double (*f)(double)) {
    return {1, priority, function, name, f, nullptr, nullptr};
}
constexpr Row Binary(const char* name, int32_t priority, bool function, double (*f)(double, double)) {
    return {2, priority, function, name, nullptr, f, nullptr};
}
constexpr Row Ternary(const char* name, int32_t priority, bool function, double (*f)(double, double, double)) {
    return {3, priority, function, name, nullptr, nullptr, f};
}

// Searched in this order; the one-operand "-" and "!" come first and are
// taken only where an operand is expected.
constexpr int32_t kPrefixRows = 2;
// Names are compared whole, so "<" may stand before "<=". Order matters for "-", which occurs
// twice, and for the prefix rows, which must stay in front and be counted by kPrefixRows. "?" only
// closes the condition; ":" then takes condition and both branches as its three operands. Their
// equal priority makes a?b:c?d:e read as (a?b:c)?d:e.
const Row kRows[] = {
    Unary("-", 0, false, Negate),
    Unary("!", 0, false, Not),
    Binary("+", 40, false, Add),
    Binary("-", 40, false, Subtract),
    Binary("*", 30, false, Multiply),
    Binary("/", 30, false, Divide),
    Binary("^", 20, false, Power),
    Binary("%", 20, false, Modulo),
    Binary("max", 10, true, Max),
    Binary("min", 10, true, Min),
    Ternary("limit", 10, true, Limit),
    Ternary("to01", 10, true, To01),
    Ternary("from01", 10, true, From01),
    Ternary("tom11", 10, true, ToM11),
    Ternary("fromm11", 10, true, FromM11),
    Unary("sqrt", 10, true, Sqrt),
    Unary("sqr", 10, true, Sqr),
    Unary("abs", 10, true, Abs),
    Unary("exp", 10, true, Exp),
    Unary("sin", 10, true, Sin),
    Unary("cos", 10, true, Cos),
    Unary("tan", 10, true, Tan),
    Unary("sinh", 10, true, Sinh),
    Unary("cosh", 10, true, Cosh),
    Unary("tanh", 10, true, Tanh),
    Unary("inv", 10, true, Inv),
    Unary("asin", 10, true, Asin),
    Unary("acos", 10, true, Acos),
    Unary("atan", 10, true, Atan),
    Unary("ln", 10, true, Ln),
    Unary("log10", 10, true, Log10),
    Binary("log", 10, true, Log),
    Unary("sgn", 10, true, Sgn),
    Unary("floor", 10, true, Floor),
    Unary("ceil", 10, true, Ceil),
    Unary("round", 10, true, Round),
    Unary("rand", 10, true, Rand),
    Unary("f01", 10, true, F01),
    Unary("ffrom01", 10, true, FFrom01),
    Unary("todb", 10, true, ToDb),
    Unary("fromdb", 10, true, FromDb),
    Binary("==", 50, false, Equal),
    Binary("!=", 50, false, NotEqual),
    Binary("<", 50, false, Less),
    Binary("<=", 50, false, LessEqual),
    Binary(">", 50, false, Greater),
    Binary(">=", 50, false, GreaterEqual),
    Binary("&&", 60, false, And),
    Binary("||", 60, false, Or),
    Binary("^^", 60, false, Xor),
    {0, 100, false, "?", nullptr, nullptr, nullptr},
    Ternary(":", 100, false, Choose),
};

// Tried before operators, functions and variables, so a variable named e or pi is hidden by the
// constant.
const struct {
    const char* name;
    double value;
} kConstants[] = {
    {"pi", 3.141592653589793},
    {"e", 2.718281828459045},
    {"ln2", 0.6931471805599453},
    {"sqrt2", 1.4142135623730951},
};

class ConstantNode final : public YExpressionNode {
public:
    explicit ConstantNode(double value) : value_(value) {}
    double Evaluate(const YExpression&) const override { return value_; }
    const double* LeafSource(const YExpression&) const override { return &value_; }
    bool Flatten(const YExpression& e, YExpressionFlatForm& form) const override {
        form = YExpressionFlatForm{YExpressionFlatForm::kLeaf, LeafSource(e)};
        return true;
    }

private:
    double value_;
};

class VariableNode final : public YExpressionNode {
public:
    // The index survives a move of the bindings to larger storage, where a stored address would
    // not.
    explicit VariableNode(int32_t index) : index_(index) {}
    double Evaluate(const YExpression& expression) const override { return expression.ReadVariable(index_); }
    const double* LeafSource(const YExpression& e) const override { return e.VariableSource(index_); }
    bool Flatten(const YExpression& e, YExpressionFlatForm& form) const override {
        form = YExpressionFlatForm{YExpressionFlatForm::kLeaf, LeafSource(e)};
        return true;
    }

private:
    int32_t index_;
};

// An operator node waits on the operator stack until it takes its operands.
class OperatorNode : public YExpressionNode {
public:
    explicit OperatorNode(const Row& row) : row_(row) {}
    const Row& GetRow() const { return row_; }
    void SetChild(int32_t i, std::unique_ptr<YExpressionNode> child) { children_[i] = std::move(child); }

protected:
    // Refers to an entry of kRows, which has static storage, so it stays valid after the parser is
    // gone.
    const Row& row_;
    // Child 0 is the leftmost operand. Reduce fills the first arity entries before the node
    // becomes an operand, so evaluation needs no null test; the rest stay null.
    std::unique_ptr<YExpressionNode> children_[3];
};

// Every operand is evaluated, last first; nothing short-circuits.
class UnaryNode final : public OperatorNode {
public:
    using OperatorNode::OperatorNode;
    double Evaluate(const YExpression& e) const override { return row_.one(children_[0]->Evaluate(e)); }
    bool Flatten(const YExpression& e, YExpressionFlatForm& form) const override {
        // An operator child has no leaf source, which limits flat forms to a single operator:
        // sqr(x) flattens, sqr(x+1) does not.
        const double* a = children_[0]->LeafSource(e);
        if (a == nullptr) {
            return false;
        }
        form = YExpressionFlatForm{YExpressionFlatForm::kUnary, a};
        form.one = row_.one;
        return true;
    }
};

class BinaryNode final : public OperatorNode {
public:
    using OperatorNode::OperatorNode;
    double Evaluate(const YExpression& e) const override {
        // Separate locals fix the order, which C++ leaves open for call arguments. It shows with
        // rand: in rand(1)-rand(1) the right operand draws first.
        const double b = children_[1]->Evaluate(e);
        const double a = children_[0]->Evaluate(e);
        return row_.two(a, b);
    }
    bool Flatten(const YExpression& e, YExpressionFlatForm& form) const override {
        const double* a = children_[0]->LeafSource(e);
        const double* b = children_[1]->LeafSource(e);
        if (a == nullptr || b == nullptr) {
            return false;
        }
        // The three plain operators inline; every other through its row.
        const YExpressionFlatForm::Op op = row_.two == &Add        ? YExpressionFlatForm::kAdd
                                           : row_.two == &Subtract ? YExpressionFlatForm::kSubtract
                                           : row_.two == &Multiply ? YExpressionFlatForm::kMultiply
                                                                   : YExpressionFlatForm::kBinary;
        form = YExpressionFlatForm{op, a, b};
        form.two = row_.two;
        return true;
    }
};

// Inherits the Flatten that returns false, since the flat form has room for two operands;
// limit(x,0,1) is evaluated through its tree.
class TernaryNode final : public OperatorNode {
public:
    using OperatorNode::OperatorNode;
    double Evaluate(const YExpression& e) const override {
        const double c = children_[2]->Evaluate(e);
        const double b = children_[1]->Evaluate(e);
        const double a = children_[0]->Evaluate(e);
        return row_.three(a, b, c);
    }
};

// Arity 0 must not get here, as it would fall into the three-operand default; LookUp tests for it
// first.
std::unique_ptr<OperatorNode> MakeOperator(const Row& row) {
    switch (row.arity) {
        case 1: return std::make_unique<UnaryNode>(row);
        case 2: return std::make_unique<BinaryNode>(row);
        default: return std::make_unique<TernaryNode>(row);
    }
}

YException MakeError(const char* format, const YString& text) {
    return YException(YFormatter(YString::Literal(format)).AddString(text).Result(), YExceptionCode::General);
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
char16_t FoldCase(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; }

// Case of A-Z ignored, nothing else folded.
bool EqualNoCase(const YString& text, int32_t start, int32_t length, const char* name) {
    int32_t i = 0;
    for (; i < length && name[i] != 0; ++i) {
        if (FoldCase(text.CharAt(start + i)) != FoldCase(static_cast<char16_t>(name[i]))) return false;
    }
    // Both must have ended: "ex" and "expo" each fail to match "exp" here.
    return i == length && name[i] == 0;
}

bool EqualNoCase(const YString& text, int32_t start, int32_t length, const YString& name) {
    if (name.Length() != length) return false;
    for (int32_t i = 0; i < length; ++i) {
        if (FoldCase(text.CharAt(start + i)) != FoldCase(name.CharAt(i))) return false;
    }
    return true;
}

// An operand with the height of its tree, for the depth cap.
struct Operand {
    std::unique_ptr<YExpressionNode> node;
    // 1 for a leaf, otherwise one more than the tallest child.
    int32_t height;
};

// One level per parenthesis or function argument, each with its own operand
// and operator stacks; operators reduce as soon as a looser one arrives.
class Parser {
public:
    Parser(const YString& text, const YExpression& expression) : text_(text), expression_(expression) {}

    // Reads one level and leaves position_ behind the ")" or "," that ended it; the caller is not
    // told which of the two it was. The end of the text closes a level as well, so "(1+2" compiles
    // to 3.
    Operand ParseLevel(int32_t level) {
        if (level > YExpression::kMaxDepth) throw MakeError("Expression '{0}' is nested too deeply.", text_);
        Level state;
        const int32_t end = text_.Length();
        while (position_ < end) {
            const char16_t c = text_.CharAt(position_);
            if (c == u'(') {
                ++position_;
                state.operands.push_back(ParseLevel(level + 1));
                // Makes a following minus a subtraction, as in (1)-2.
                state.expectOperand = false;
            } else if (c == u')' || c == u',') {
                ++position_;
                break;
            } else if (IsDigit(c) || (c == u'-' && state.expectOperand && position_ + 1 < end &&
                                      IsDigit(text_.CharAt(position_ + 1)))) {
                // A minus is read as part of the number right after an operator: 3*-2 multiplies
                // by the constant -2. At the start of a level expectOperand is still false, so the
                // minus of -2 goes through LookUp and becomes a Negate node over 2.
                state.operands.push_back({std::make_unique<ConstantNode>(ReadNumber()), 1});
                state.expectOperand = false;
            } else if (IsLetter(c)) {
                const int32_t start = position_;
                // Digits belong to the name after its first letter, so log10 is one name. An
                // underscore does not, so a variable named gain_1 cannot be matched.
                while (position_ < end && (IsLetter(text_.CharAt(position_)) || IsDigit(text_.CharAt(position_))))
                    ++position_;
                if (!PushConstant(state, start, position_ - start)) LookUp(state, start, position_ - start, level);
            } else {
                // The first character is taken unconditionally, which lets "!=" start with a stop
                // character and guarantees progress. Stopping at "-" and "!" splits "*-" and "&&!"
                // into two operators.
                const int32_t start = position_++;
                while (position_ < end) {
                    const char16_t d = text_.CharAt(position_);
                    if (IsDigit(d) || IsLetter(d) || d == u'!' || d == u'(' || d == u'-' || d == u',') break;
                    ++position_;
                }
                LookUp(state, start, position_ - start, level);
            }
        }
        // Nothing can follow on this level, so each pending operator must find its operands now or
        // throw.
        Reduce(state, INT_MAX, false);
        if (state.operands.empty()) throw MakeError("Expression '{0}' is empty.", text_);
        // Operands side by side are not multiplied: 2x leaves 2 and x here and is refused.
        if (state.operands.size() > 1) throw MakeError("Expression '{0}' could not be completely parsed.", text_);
        return std::move(state.operands.front());
    }

private:
    struct Level {
        std::vector<Operand> operands;
        std::vector<std::unique_ptr<OperatorNode>> operators;
        bool expectOperand = false;
    };

    // A digit or a minus, then digits and points; an exponent letter must be
    // followed by a sign, and its digits may be missing.
    double ReadNumber() {
        const int32_t end = text_.Length();
        const int32_t start = position_++;
        while (position_ < end && (IsDigit(text_.CharAt(position_)) || text_.CharAt(position_) == u'.')) ++position_;
        if (position_ < end && FoldCase(text_.CharAt(position_)) == u'e') {
            ++position_;
            // An e directly after a number starts an exponent and is not the constant: 2e+3 is
            // 2000, but 2e3 throws.
            if (position_ >= end || (text_.CharAt(position_) != u'+' && text_.CharAt(position_) != u'-'))
                throw YException("Invalid floating point number."_ys, YExceptionCode::General);
            ++position_;
            while (position_ < end && IsDigit(text_.CharAt(position_))) ++position_;
        }
        std::string token;
        for (int32_t i = start; i < position_; ++i) token += static_cast<char>(text_.CharAt(i));
        // Locale-free; a second point ends the value read, as does an
        // exponent without digits.
        double value = 0.0;
        const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
        if (result.ec == std::errc::result_out_of_range) {
            // from_chars uses the same error code for too large and too small and leaves value at
            // 0, so the exponent's sign decides: 1e-400 gives 0 and 1e+400 infinity.
            const bool tiny = token.find("e-") != std::string::npos || token.find("E-") != std::string::npos;
            value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
            if (token[0] == '-') value = -value;
        }
        return value;
    }

    bool PushConstant(Level& state, int32_t start, int32_t length) {
        for (const auto& constant : kConstants) {
            if (!EqualNoCase(text_, start, length, constant.name)) continue;
            state.operands.push_back({std::make_unique<ConstantNode>(constant.value), 1});
            state.expectOperand = false;
            return true;
        }
        return false;
    }

    // Rows are searched before variables, so a variable named max is hidden by the function.
    void LookUp(Level& state, int32_t start, int32_t length, int32_t level) {
        for (int32_t r = 0; r < static_cast<int32_t>(std::size(kRows)); ++r) {
            const Row& row = kRows[r];
            if (!EqualNoCase(text_, start, length, row.name)) continue;
            // With an operand already complete, "-" skips the Negate row and goes on to Subtract.
            if (r < kPrefixRows && !state.operands.empty() && !state.expectOperand) continue;
            // Equal priorities apply first, so 8-3-2 becomes 5-2 = 3. In 2+3*4 the pending + is
            // looser than * and waits, giving 2+12 = 14.
            Reduce(state, row.priority, true);
            if (row.arity > 0) state.operators.push_back(MakeOperator(row));
            if (!row.function) {
                state.expectOperand = true;
                return;
            }
            if (position_ >= text_.Length() || text_.CharAt(position_) != u'(')
                throw MakeError("Invalid function in '{0}'.", text_);
            ++position_;
            // Each call consumes one argument with its delimiter. max(1) runs out of text on the
            // second and is reported as empty; in max(1,2,3) the 3 is left over as an extra
            // operand and the text is refused.
            for (int32_t i = 0; i < row.arity; ++i) state.operands.push_back(ParseLevel(level + 1));
            state.expectOperand = false;
            return;
        }
        const YStringArray& names = expression_.GetVariableNames();
        std::unique_ptr<YExpressionNode> node;
        // Stops at the first match, so of two variables with the same name the one added earlier
        // is read.
        for (int32_t i = 0; i < names.GetCount() && !node; ++i) {
            if (EqualNoCase(text_, start, length, names[i])) node = std::make_unique<VariableNode>(i);
        }
        if (!node) node = std::make_unique<ConstantNode>(0.0);
        state.operands.push_back({std::move(node), 1});
        state.expectOperand = false;
    }

    // Applies pending operators of priority up to limit. With wait, a
    // one-operand operator still lacking its operand stays pending.
    void Reduce(Level& state, int32_t limit, bool wait) {
        while (!state.operators.empty()) {
            const Row& row = state.operators.back()->GetRow();
            if (row.priority > limit) return;
            const int32_t available = static_cast<int32_t>(state.operands.size());
            if (available < row.arity) {
                if (wait && row.arity < 2) return;
                throw YException(YFormatter("Not enough arguments for '{0}' in '{1}'."_ys)
                                     .AddString(YString::Literal(row.name))
                                     .AddString(text_)
                                     .Result(),
                                 YExceptionCode::General);
            }
            // row stays usable after the node is moved, because it refers to the table and not to
            // the node.
            std::unique_ptr<OperatorNode> node = std::move(state.operators.back());
            state.operators.pop_back();
            int32_t height = 0;
            for (int32_t i = 0; i < row.arity; ++i) {
                // Takes the newest arity operands in written order: for 10-4, child 0 is 10 and
                // child 1 is 4.
                Operand& operand = state.operands[available - row.arity + i];
                if (operand.height > height) height = operand.height;
                node->SetChild(i, std::move(operand.node));
            }
            state.operands.resize(available - row.arity);
            // A long chain deepens the tree without any parentheses: 1+1+... with 512 ones has
            // height 512 and passes, one more is refused.
            if (++height > YExpression::kMaxTreeDepth) throw MakeError("Expression '{0}' is nested too deeply.", text_);
            state.operands.push_back({std::move(node), height});
        }
    }

    // Both are references and must outlive the parser.
    const YString& text_;
    const YExpression& expression_;
    // Shared by all levels, so an outer level continues where the inner one stopped.
    int32_t position_ = 0;

public:
    int32_t GetPosition() const { return position_; }
};

}  // namespace

YExpression::~YExpression() = default;

void YExpression::Reserve(int32_t count) {
    // Storage only grows here; a smaller count changes nothing.
    if (count <= capacity_) return;
    std::unique_ptr<YExpressionBinding[]> grown(new YExpressionBinding[count]);
    for (int32_t i = 0; i < names_.GetCount(); ++i) {
        grown[i] = bindings_[i];
        // An owned value moves with its record and is read from there.
        if (!grown[i].external) grown[i].source = &grown[i].ownValue;
    }
    // Frees the previous heap array, so the copying must be done by now. Binding pointers and flat
    // forms taken earlier from owned variables do not follow the move.
    heap_ = std::move(grown);
    bindings_ = heap_.get();
    capacity_ = count;
}

void YExpression::SetVariableCount(int32_t count) { Reserve(count); }

YExpressionBinding* YExpression::AppendBinding(const YString& name) {
    const int32_t index = names_.GetCount();
    // Must run before the name is appended: Reserve copies as many bindings as there are names and
    // would otherwise read one past the old array. The 17th variable moves storage from 16 inline
    // bindings to 32 on the heap.
    if (index >= capacity_) Reserve(capacity_ * 2);
    names_.Append(name);
    // Clears what an earlier variable may have left in the slot. The assignment also copies the
    // temporary's source, which points into the temporary, so the next line has to redirect it.
    bindings_[index] = YExpressionBinding();
    bindings_[index].source = &bindings_[index].ownValue;
    return &bindings_[index];
}

const double* YExpression::AddVariable(const YString& name, const double* value) {
    YExpressionBinding* binding = AppendBinding(name);
    // Only the address is kept, so the caller's double must live as long as the variable is read.
    binding->source = value;
    binding->external = 1;
    return value;
}

YExpressionBinding* YExpression::AddOwnedVariable(const YString& name, double initial) {
    YExpressionBinding* binding = AppendBinding(name);
    binding->ownValue = initial;
    return binding;
}

void YExpression::Clear() {
    names_.Clear();
    heap_.reset();
    // The heap array is gone, so bindings_ and capacity_ must return to the inline storage
    // together.
    bindings_ = inline_;
    capacity_ = kInlineBindings;
}

std::unique_ptr<YExpressionNode> YExpression::Compile(YString text) const {
    // Counts the text as given, blanks included.
    if (text.Length() > kMaxTextLength)
        throw YException(YFormatter("Expression is longer than {0} characters."_ys).AddInt(kMaxTextLength).Result(),
                         YExceptionCode::General);
    YString stripped;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const char16_t c = text.CharAt(i);
        // Dropping blanks also joins what they separated: "1 2" reads as 12.
        if (c > u' ') stripped += c;
    }
    Parser parser(stripped, *this);
    Operand root = parser.ParseLevel(0);
    // Text remains when a ")" or "," ended the outermost level, as in "1,2".
    if (parser.GetPosition() < stripped.Length())
        throw MakeError("Expression '{0}' terminated before ending.", stripped);
    return std::move(root.node);
}

double YExpression::EvaluateConstant(const YString& text) {
    YExpression expression;
    // With no variables bound, unknown names read as 0: "x+1" gives 1.
    return expression.Compile(text)->Evaluate(expression);
}
