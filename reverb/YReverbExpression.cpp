#include "reverb/YReverbExpression.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/errors/YException.h"

namespace {

YString ExpressionMessage(const char* tail, const YString& text) {
    YString message = "Expression '"_ys;
    message += text;
    message += YString::Literal(tail);
    return message;
}

// Recursive descent over the narrow text; depth bounds the recursion.
class Reader {
public:
    explicit Reader(std::string text) : text_(std::move(text)) {}

    bool Parse(double& value) {
        if (!Sum(value, 0)) return false;
        Skip();
        return at_ == text_.size();
    }

private:
    void Skip() {
        while (at_ < text_.size() && static_cast<unsigned char>(text_[at_]) <= 32) ++at_;
    }
    bool Take(char c) {
        Skip();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool Sum(double& value, int depth) {
        if (!Product(value, depth)) return false;
        for (;;) {
            double rhs = 0.0;
            if (Take('+')) {
                if (!Product(rhs, depth)) return false;
                value += rhs;
            } else if (Take('-')) {
                if (!Product(rhs, depth)) return false;
                value -= rhs;
            } else {
                return true;
            }
        }
    }
    bool Product(double& value, int depth) {
        if (!Unary(value, depth)) return false;
        for (;;) {
            double rhs = 0.0;
            if (Take('*')) {
                if (!Unary(rhs, depth)) return false;
                value *= rhs;
            } else if (Take('/')) {
                if (!Unary(rhs, depth)) return false;
                value /= rhs;
            } else {
                return true;
            }
        }
    }
    bool Unary(double& value, int depth) {
        if (depth > kAlgorithmExpressionMaxDepth) return false;
        if (Take('-')) {
            if (!Unary(value, depth + 1)) return false;
            value = -value;
            return true;
        }
        if (Take('+')) return Unary(value, depth + 1);
        if (Take('(')) return Sum(value, depth + 1) && Take(')');
        return Number(value);
    }
    bool Number(double& value) {
        Skip();
        const char* start = text_.c_str() + at_;
        char* end = nullptr;
        if (at_ >= text_.size() || !(std::isdigit(static_cast<unsigned char>(*start)) || *start == '.')) return false;
        value = std::strtod(start, &end);
        at_ += size_t(end - start);
        return end != start;
    }

    std::string text_;
    size_t at_ = 0;
};

}  // namespace

double EvaluateAlgorithmExpression(const YString& text) {
    YString trimmed = text;
    trimmed.TrimLeft();
    trimmed.TrimRight();
    if (trimmed.IsEmpty()) {
        throw YException(ExpressionMessage("' is empty.", text));
    }
    double value = 0.0;
    bool ok = trimmed.Length() <= kAlgorithmExpressionMaxLength;
    if (ok) {
        std::string narrow;
        for (int32_t i = 0; i < trimmed.Length() && ok; ++i) {
            const char16_t c = trimmed.CharAt(i);
            ok = c < 128;
            narrow.push_back(char(c));
        }
        ok = ok && Reader(std::move(narrow)).Parse(value) && std::isfinite(value);
    }
    if (!ok) {
        throw YException(ExpressionMessage("' is not valid.", text));
    }
    return value;
}
