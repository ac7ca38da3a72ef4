#pragma once
// The braced expressions of algorithm texts: constant expressions read by
// the generators' evaluator (numbers, operators, parentheses, pi and e, the
// usual functions), with the algorithm's own error messages.
#include "core/strings/YString.h"
#include "dsp/expressions/YExpression.h"

// Longest expression text taken, and deepest nesting of parentheses.
inline constexpr int32_t kAlgorithmExpressionMaxLength = 1024;
inline constexpr int32_t kAlgorithmExpressionMaxDepth = YExpression::kMaxDepth;

// The value of a constant expression. Throws a YException "Expression '{0}'
// is empty." for an empty text and "Expression '{0}' is not valid." for
// anything it cannot read, a result that is not finite included.
// Any thread; allocates only for the message
double EvaluateAlgorithmExpression(const YString& text);
