// A compiled 20-node expression tree mixing arithmetic, sin, ln and ^,
// evaluated once per point over a block of 256 values of its variable,
// against the same formula compiled in C++ with the same flags: std::pow for
// ^ as the tree does, std::log and std::sin; the loop is the compiler's to
// vectorise as it can. The tree's guards (ln's floor, the divisor floor)
// never bite on these values, so before timing both must agree on every
// point within 1e-12.
#include "bench/support/BenchCheck.h"
#include "dsp/expressions/YExpression.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kPoints = 256;
constexpr const char* kFormula = "ln(x^3+1)-sin(x*x)+x^2/(2+sin(x))";

double Reference(double x) {
    return std::log(std::pow(x, 3.0) + 1.0) - std::sin(x * x) + std::pow(x, 2.0) / (2.0 + std::sin(x));
}

std::vector<double> Inputs() {
    std::vector<double> v(kPoints);
    for (int i = 0; i < kPoints; ++i) v[i] = 0.01 + 3.0 * i / kPoints;
    return v;
}

struct Tree {
    Tree() {
        expression.AddVariable("x"_ys, &x);
        root = expression.Compile(YString::FromCString(kFormula));
    }
    double At(double value) {
        x = value;
        return root->Evaluate(expression);
    }
    YExpression expression;
    double x = 0.0;
    std::unique_ptr<YExpressionNode> root;
};

void Check() {
    Tree tree;
    for (double x : Inputs()) BenchCheck(std::fabs(tree.At(x) - Reference(x)) <= 1e-12, "tree equals the C++ formula");
}

void BM_ExpressionTree(benchmark::State& state) {
    Check();
    Tree tree;
    const std::vector<double> inputs = Inputs();
    std::vector<double> out(kPoints);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) out[i] = tree.At(inputs[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ExpressionTree);

void BM_ExpressionCompiledCpp(benchmark::State& state) {
    Check();
    const std::vector<double> inputs = Inputs();
    std::vector<double> out(kPoints);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) out[i] = Reference(inputs[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ExpressionCompiledCpp);

}  // namespace
