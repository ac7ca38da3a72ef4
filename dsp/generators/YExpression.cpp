/*
 * Turns expression text into a postfix list of steps and runs that list on a small operand stack.
 * Compile checks the length, strips blanks and starts YExpressionParser, whose methods call each
 * other from loosest to tightest binding: sum, product, unary, power, primary. Operands are
 * emitted before their operator, so Evaluate needs neither precedence nor parentheses. Errors in
 * the text surface as exceptions from Compile; Evaluate checks nothing and relies on a well-formed
 * program.
 */
#include "dsp/generators/YExpression.h"

#include <cmath>

#include "core/errors/YException.h"
#include "core/text/YFormatter.h"

namespace {

using Op = YExpression::Op;

struct FunctionName {
    const char* name;
    Op op;
    int32_t arguments;
};

// Searched only for names followed by '('. arguments is the number of comma-separated sums
// ParseName reads and must agree with how IsBinary classes the op. log and ln both give the
// natural logarithm.
constexpr FunctionName kFunctions[] = {
    {"sin", Op::Sin, 1},     {"cos", Op::Cos, 1},   {"tan", Op::Tan, 1},     {"asin", Op::Asin, 1},
    {"acos", Op::Acos, 1},   {"atan", Op::Atan, 1}, {"sinh", Op::Sinh, 1},   {"cosh", Op::Cosh, 1},
    {"tanh", Op::Tanh, 1},   {"exp", Op::Exp, 1},   {"log", Op::Log, 1},     {"ln", Op::Log, 1},
    {"log10", Op::Log10, 1}, {"log2", Op::Log2, 1}, {"sqrt", Op::Sqrt, 1},   {"abs", Op::Abs, 1},
    {"floor", Op::Floor, 1}, {"ceil", Op::Ceil, 1}, {"round", Op::Round, 1}, {"trunc", Op::Trunc, 1},
    {"sign", Op::Sign, 1},   {"min", Op::Min, 2},   {"max", Op::Max, 2},     {"atan2", Op::Atan2, 2},
    {"pow", Op::Pow, 2},     {"fmod", Op::Fmod, 2},
};

YException MakeError(const char* format, const YString& text) {
    return YException(YFormatter(YString::Literal(format)).AddString(text).Result(), YExceptionCode::InvalidData);
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsNameStart(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }
bool IsNameChar(char16_t c) { return IsNameStart(c) || IsDigit(c); }

}  // namespace

// Recursive descent over the stripped text, emitting the stack program in
// postfix order; depth counts nested operands so that a hostile text cannot
// exhaust the stack.
class YExpressionParser {
public:
    YExpressionParser(const YString& original, const YString& text, const YStringArray& variables, YExpression& out)
        : original_(original), text_(text), variables_(variables), out_(out) {}

    // ParseSum stops at the first character it cannot use, so leftover text is an error: 2pi stops
    // at p, as there is no implied multiplication.
    void Run() {
        ParseSum(0);
        if (position_ < text_.Length()) throw MakeError("Expression '{0}' could not be completely parsed.", original_);
    }

private:
    // The 0 returned at the end matches no operator or digit, so the parsing loops stop there
    // without a bounds check of their own.
    char16_t Peek() const { return position_ < text_.Length() ? text_.CharAt(position_) : char16_t(0); }
    bool AtEnd() const { return position_ >= text_.Length(); }

    void Emit(Op op, int32_t pops, int32_t pushes, double number = 0.0, int32_t index = 0) {
        out_.program_.Append(YExpression::Step{op, index, number});
        depth_ += pushes - pops;
        if (depth_ > out_.stackSize_) out_.stackSize_ = depth_;
    }

    // Bounds the recursion: levels 0 to 64 pass, level 65 throws. The level grows inside
    // parentheses and function arguments and after a sign or ^, but not along a plain sum.
    void Enter(int32_t level) {
        if (level > YExpression::kMaxDepth) throw MakeError("Expression '{0}' is nested too deeply.", original_);
        if (AtEnd()) throw MakeError("Expression '{0}' terminated before ending.", original_);
    }

    void ParseSum(int32_t level) {
        ParseProduct(level);
        // Looping instead of recursing groups equal operators from the left: 8-3-2 becomes 8 3 - 2
        // -, which is 3.
        for (char16_t c = Peek(); c == u'+' || c == u'-'; c = Peek()) {
            ++position_;
            ParseProduct(level);
            Emit(c == u'+' ? Op::Add : Op::Subtract, 2, 1);
        }
    }

    void ParseProduct(int32_t level) {
        ParseUnary(level);
        for (char16_t c = Peek(); c == u'*' || c == u'/' || c == u'%'; c = Peek()) {
            ++position_;
            ParseUnary(level);
            Emit(c == u'*' ? Op::Multiply : c == u'/' ? Op::Divide : Op::Modulo, 2, 1);
        }
    }

    void ParseUnary(int32_t level) {
        Enter(level);
        const char16_t c = Peek();
        if (c == u'-' || c == u'+') {
            ++position_;
            ParseUnary(level + 1);
            if (c == u'-') Emit(Op::Negate, 1, 1);
            return;
        }
        ParsePower(level);
    }

    // Right-associative, binding tighter than a leading sign on its left
    // operand: -2^2 is -4, 2^-1 is 0.5.
    void ParsePower(int32_t level) {
        ParsePrimary(level);
        if (Peek() == u'^') {
            ++position_;
            // The exponent goes through ParseUnary, which allows a sign and returns to ParsePower
            // for a further ^: 2^3^2 becomes 2 3 2 ^ ^ = 512.
            ParseUnary(level + 1);
            Emit(Op::Power, 2, 1);
        }
    }

    void ParsePrimary(int32_t level) {
        Enter(level);
        const char16_t c = Peek();
        if (c == u'(') {
            ++position_;
            ParseSum(level + 1);
            Expect(u')');
        } else if (IsDigit(c) || c == u'.') {
            Emit(Op::Number, 0, 1, ParseNumber());
        } else if (IsNameStart(c)) {
            ParseName(level);
        } else {
            throw MakeError("Expression '{0}' could not be completely parsed.", original_);
        }
    }

    void Expect(char16_t c) {
        if (AtEnd()) throw MakeError("Expression '{0}' terminated before ending.", original_);
        if (Peek() != c) throw MakeError("Expression '{0}' could not be completely parsed.", original_);
        ++position_;
    }

    // Digits with at most one point, then an optional exponent with digits.
    double ParseNumber() {
        const int32_t start = position_;
        int32_t digits = 0;
        while (IsDigit(Peek())) ++position_, ++digits;
        if (Peek() == u'.') {
            ++position_;
            while (IsDigit(Peek())) ++position_, ++digits;
        }
        // 5. and .5 pass; a lone point or 1.2.3 does not.
        bool valid = digits > 0 && Peek() != u'.';
        if (valid && (Peek() == u'e' || Peek() == u'E')) {
            ++position_;
            if (Peek() == u'+' || Peek() == u'-') ++position_;
            // An e straight after a number starts an exponent, so 2e is malformed and not 2 times
            // the constant e.
            valid = IsDigit(Peek());
            while (IsDigit(Peek())) ++position_;
        }
        if (!valid) throw YException("Invalid floating point number."_ys, YExceptionCode::InvalidData);
        char buffer[kMaxNumberLength + 1];
        const int32_t length = position_ - start;
        if (length > kMaxNumberLength)
            throw YException("Invalid floating point number."_ys, YExceptionCode::InvalidData);
        // Narrowing loses nothing: the scan above let through only digits, a point, e or E, and
        // signs.
        for (int32_t i = 0; i < length; ++i) buffer[i] = static_cast<char>(text_.CharAt(start + i));
        buffer[length] = 0;
        return std::strtod(buffer, nullptr);
    }

    void ParseName(int32_t level) {
        const int32_t start = position_;
        while (IsNameChar(Peek())) ++position_;
        const YString name = text_.Mid(start, position_ - start);
        if (Peek() != u'(') {
            // Without a '(' the name has to be a variable or constant, so a variable may share a
            // function's name.
            ParseConstant(name);
            return;
        }
        ++position_;
        for (const FunctionName& f : kFunctions) {
            if (!name.Equals(YString::Literal(f.name))) continue;
            for (int32_t i = 0; i < f.arguments; ++i) {
                // A missing argument fails here and a surplus one at the closing Expect, so the
                // function's step finds exactly its operands on the stack.
                if (i > 0) Expect(u',');
                ParseSum(level + 1);
            }
            Expect(u')');
            Emit(f.op, f.arguments, 1);
            return;
        }
        throw MakeError("Invalid function in '{0}'.", original_);
    }

    void ParseConstant(const YString& name) {
        // Variables come first, so a caller's own pi or e hides the constant. Of duplicate names
        // the first index wins.
        for (int32_t i = 0; i < variables_.GetCount(); ++i) {
            if (name.Equals(variables_[i])) {
                Emit(Op::Variable, 0, 1, 0.0, i);
                return;
            }
        }
        if (name.Equals("pi"_ys))
            Emit(Op::Number, 0, 1, 3.141592653589793);
        else if (name.Equals("e"_ys))
            Emit(Op::Number, 0, 1, 2.718281828459045);
        else
            throw MakeError("Invalid function in '{0}'.", original_);
    }

    static constexpr int32_t kMaxNumberLength = 64;

    // The text as typed, quoted in messages; position_ counts in the stripped text_.
    const YString& original_;
    const YString& text_;
    const YStringArray& variables_;
    YExpression& out_;
    int32_t position_ = 0;
    int32_t depth_ = 0;
};

std::unique_ptr<YExpression> YExpression::Compile(const YString& text) { return Compile(text, YStringArray()); }

std::unique_ptr<YExpression> YExpression::Compile(const YString& text, const YStringArray& variables) {
    // Measured before stripping, so blanks count towards the cap.
    if (text.Length() > kMaxTextLength)
        throw YException(YFormatter("Expression is longer than {0} characters."_ys).AddInt(kMaxTextLength).Result(),
                         YExceptionCode::InvalidData);
    YString stripped;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const char16_t c = text.CharAt(i);
        // Blanks vanish even inside numbers and names: 1 2 is read as 12.
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') stripped += c;
    }
    if (stripped.Length() == 0) throw MakeError("Expression '{0}' is empty.", text);
    // make_unique could not reach the private constructor. If parsing throws, the pointer frees
    // the half-built program.
    std::unique_ptr<YExpression> expression(new YExpression());
    YExpressionParser(text, stripped, variables, *expression).Run();
    return expression;
}

namespace {

// One-operand ops take their operand in b and ignore a. Nothing here throws: under IEEE arithmetic
// 1/0 gives infinity and sqrt(-1) gives NaN.
double Apply(Op op, double a, double b) {
    switch (op) {
        case Op::Add: return a + b;
        case Op::Subtract: return a - b;
        case Op::Multiply: return a * b;
        case Op::Divide: return a / b;
        case Op::Modulo:
        // The result takes the sign of the left operand: -7 % 3 is -1.
        case Op::Fmod: return std::fmod(a, b);
        case Op::Power:
        case Op::Pow: return std::pow(a, b);
        case Op::Min: return std::fmin(a, b);
        case Op::Max: return std::fmax(a, b);
        case Op::Atan2: return std::atan2(a, b);
        case Op::Negate: return -b;
        case Op::Sin: return std::sin(b);
        case Op::Cos: return std::cos(b);
        case Op::Tan: return std::tan(b);
        case Op::Asin: return std::asin(b);
        case Op::Acos: return std::acos(b);
        case Op::Atan: return std::atan(b);
        case Op::Sinh: return std::sinh(b);
        case Op::Cosh: return std::cosh(b);
        case Op::Tanh: return std::tanh(b);
        case Op::Exp: return std::exp(b);
        case Op::Log: return std::log(b);
        case Op::Log10: return std::log10(b);
        case Op::Log2: return std::log2(b);
        case Op::Sqrt: return std::sqrt(b);
        case Op::Abs: return std::fabs(b);
        case Op::Floor: return std::floor(b);
        case Op::Ceil: return std::ceil(b);
        case Op::Round: return std::round(b);
        case Op::Trunc: return std::trunc(b);
        // NaN fails both comparisons and gives 0.
        case Op::Sign: return b > 0 ? 1.0 : b < 0 ? -1.0 : 0.0;
        default: return b;
    }
}

// Decides how many values Evaluate takes off the stack. A two-operand op missing from this list
// would run as a one-operand op, leave its left operand behind and shift what later steps see.
bool IsBinary(Op op) {
    switch (op) {
        case Op::Add:
        case Op::Subtract:
        case Op::Multiply:
        case Op::Divide:
        case Op::Modulo:
        case Op::Power:
        case Op::Min:
        case Op::Max:
        case Op::Atan2:
        case Op::Pow:
        case Op::Fmod: return true;
        default: return false;
    }
}

}  // namespace

double YExpression::Evaluate(const double* values) const {
    // The deepest stack a program of kMaxTextLength characters can need.
    double stack[kMaxTextLength / 2 + 2];
    int32_t top = 0;
    // 2*(3-1) is the program 2 3 1 - *: the stack goes from 2 3 1 to 2 2 to 4.
    for (const Step& step : program_) {
        if (step.op == Op::Number) {
            stack[top++] = step.number;
        } else if (step.op == Op::Variable) {
            // There is no range check: values must reach the highest variable index the text uses.
            stack[top++] = values[step.index];
        } else if (IsBinary(step.op)) {
            --top;
            stack[top - 1] = Apply(step.op, stack[top - 1], stack[top]);
        } else {
            stack[top - 1] = Apply(step.op, 0.0, stack[top - 1]);
        }
    }
    // Each number or variable adds one value and each two-operand step removes one, so a compiled
    // program ends with exactly one.
    return stack[0];
}
