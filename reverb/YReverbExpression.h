#pragma once
// The braced expressions of algorithm texts: constant arithmetic (numbers,
// + - * /, unary signs, parentheses). Stands in until the expression
// evaluator of the generators lands; algorithm preparation calls only this.
#include "core/strings/YString.h"

// Longest expression text taken, and deepest nesting of parentheses.
inline constexpr int32_t kAlgorithmExpressionMaxLength = 1024;
inline constexpr int32_t kAlgorithmExpressionMaxDepth = 64;

// The value of a constant expression. Throws a YException "Expression '{0}'
// is empty." for an empty text and "Expression '{0}' is not valid." for
// anything it cannot read, a result that is not finite included.
// Any thread; allocates only for the message
double EvaluateAlgorithmExpression(const YString& text);
