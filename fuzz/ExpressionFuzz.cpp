// Outside expression texts (parameter links, value texts, algorithm texts)
// compiled against a bound "x" and evaluated over a few values. A refused
// text must end in a YException and nothing else; a compiled tree must
// evaluate without fault whatever the operands.
#include <cstddef>
#include <cstdint>

#include "core/errors/YException.h"
#include "dsp/expressions/YExpression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(YExpression::kMaxTextLength) + 16) {
        return 0;
    }
    YString text;
    for (size_t i = 0; i < size; ++i) {
        text.AppendChar(char16_t(data[i]));
    }
    YExpression expression;
    double x = 0.0;
    expression.AddVariable("x"_ys, &x);
    try {
        const auto root = expression.Compile(text);
        for (double value : {0.0, -1.0, 0.5, 1e300}) {
            x = value;
            volatile double result = root->Evaluate(expression);
            (void)result;
        }
    } catch (const YException&) {
    }
    return 0;
}
