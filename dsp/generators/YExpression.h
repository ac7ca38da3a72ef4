#pragma once
// Arithmetic expressions typed by users inside algorithm texts ("{2*pi/8}"):
// compiled once into a small stack program, then evaluated to a double.
// Numbers, + - * / % ^, parentheses, the constants pi and e, the variables
// the caller names, and the usual one- and two-argument functions.
#include <cstdint>
#include <memory>

#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "core/strings/YStringArray.h"

class YExpression {
public:
    // Caps on text from outside: a longer or deeper text is refused before
    // anything is built for it (the parser recurses once per level).
    static constexpr int32_t kMaxTextLength = 4096;
    static constexpr int32_t kMaxDepth = 64;

    // Strips whitespace, parses and returns the compiled expression. Throws
    // YException for text that is empty, ends early, has text left over,
    // calls an unknown function or holds a malformed number. Variables are
    // named by variables and read by Evaluate in that order.
    // set-up thread; allocates.
    static std::unique_ptr<YExpression> Compile(const YString& text, const YStringArray& variables);
    static std::unique_ptr<YExpression> Compile(const YString& text);

    // values holds one number per variable given to Compile (may be null
    // when there were none). Any thread; allocates nothing; never waits.
    double Evaluate(const double* values = nullptr) const;

    enum class Op : uint8_t {
        Number,
        Variable,
        Negate,
        Add,
        Subtract,
        Multiply,
        Divide,
        Modulo,
        Power,
        Sin,
        Cos,
        Tan,
        Asin,
        Acos,
        Atan,
        Sinh,
        Cosh,
        Tanh,
        Exp,
        Log,
        Log10,
        Log2,
        Sqrt,
        Abs,
        Floor,
        Ceil,
        Round,
        Trunc,
        Sign,
        Min,
        Max,
        Atan2,
        Pow,
        Fmod
    };
    struct Step {
        Op op;
        int32_t index;  // the variable's index
        double number;
    };

private:
    friend class YExpressionParser;
    YExpression() = default;

    YArray<Step> program_;
    int32_t stackSize_ = 0;
};
