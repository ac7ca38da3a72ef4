#include "reverb/YReverbExpression.h"

#include <cmath>

#include "core/errors/YException.h"
#include "dsp/expressions/YExpression.h"

namespace {

YString ExpressionMessage(const char* tail, const YString& text) {
    YString message = "Expression '"_ys;
    message += text;
    message += YString::Literal(tail);
    return message;
}

}  // namespace

double EvaluateAlgorithmExpression(const YString& text) {
    YString trimmed = text;
    trimmed.TrimLeft();
    trimmed.TrimRight();
    if (trimmed.IsEmpty()) {
        throw YException(ExpressionMessage("' is empty.", text));
    }
    // The generators' evaluator reads the text; what it refuses, and a
    // result that is not finite, is reported in the algorithm's own words.
    double value = 0.0;
    bool ok = trimmed.Length() <= kAlgorithmExpressionMaxLength;
    if (ok) {
        try {
            value = YExpression::EvaluateConstant(trimmed);
        } catch (const YException&) {
            ok = false;
        }
        ok = ok && std::isfinite(value);
    }
    if (!ok) {
        throw YException(ExpressionMessage("' is not valid.", text));
    }
    return value;
}
