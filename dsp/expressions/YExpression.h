#pragma once
// A small arithmetic language over doubles, typed by users in parameter
// links, value texts, braced values of algorithm texts and the envelope
// editor. A text is compiled once into a tree of nodes that the caller owns;
// the tree is then evaluated as often as needed against variables whose
// values live outside it, so callers change values without touching the
// tree.
//
// Language: numbers (1, 2.5, 1e+3; an exponent needs its sign), the
// constants pi, e, ln2 and sqrt2, the caller's variables, parentheses, the
// operators - ! (one operand) + - * / ^ % == != < <= > >= && || ^^ and the
// conditional a ? b : c, and the functions max min limit to01 from01 tom11
// fromm11 sqrt sqr abs exp sin cos tan sinh cosh tanh inv asin acos atan ln
// log10 log sgn floor ceil round rand f01 ffrom01 todb fromdb. Names ignore
// the case of A-Z. Every pending operator of the same or tighter priority
// applies before a new one, so all two-operand operators are
// left-associative (2^3^2 is 64) and a leading minus binds tighter than ^
// (-2^2 is 4). A name that matches nothing reads as 0. Division, modulo,
// logarithms and square roots are guarded; results stay finite for finite
// operands except through ^, inv, to01, tom11, asin and acos.
#include <cstdint>
#include <memory>

#include "core/strings/YString.h"
#include "core/strings/YStringArray.h"

class YExpression;

// One variable: evaluation reads *source, which points either to a double
// of the caller (external 1) or to ownValue (external 0).
struct YExpressionBinding {
    double ownValue = 0.0;
    const double* source = &ownValue;
    int32_t external = 0;
};

// A tree of at most one operator whose operands are variables or
// constants (x*x, 1-x, sqr(x), p1), in a form that evaluates to the tree's
// result without its virtual calls. It reads the tree's constants and the
// expression's variables where they live, so it serves while the tree
// does and no variable is added.
struct YExpressionFlatForm {
    enum Op : int32_t { kNone = 0, kLeaf, kAdd, kSubtract, kMultiply, kUnary, kBinary };
    Op op = kNone;
    const double* a = nullptr;
    const double* b = nullptr;
    double (*one)(double) = nullptr;
    double (*two)(double, double) = nullptr;

    // Any thread; allocates nothing; never waits.
    double Evaluate() const {
        switch (op) {
            case kLeaf: return *a;
            case kAdd: return *a + *b;
            case kSubtract: return *a - *b;
            case kMultiply: return *a * *b;
            case kUnary: return one(*a);
            default: return two(*a, *b);
        }
    }
};

// A compiled tree. Deleting the root deletes the whole tree.
class YExpressionNode {
public:
    virtual ~YExpressionNode() = default;
    // Reads the bindings of the expression the tree was compiled with.
    // Any thread; allocates nothing; never waits.
    virtual double Evaluate(const YExpression& expression) const = 0;
    // The tree as a flat form when it is that small; false (form left as it
    // was) otherwise. set-up thread; allocates nothing.
    virtual bool Flatten(const YExpression& expression, YExpressionFlatForm& form) const { return false; }
    // Where a leaf's value lives (a constant's own, a variable's binding);
    // null for every other node.
    virtual const double* LeafSource(const YExpression& expression) const { return nullptr; }
};

class YExpression {
public:
    // Caps on text from outside, each refused with a YException before a
    // tree is returned: the stripped length, the nesting of parentheses and
    // function arguments (each parsed one level deeper), and the depth of
    // the tree (evaluation and deletion recurse once per node level).
    static constexpr int32_t kMaxTextLength = 4096;
    static constexpr int32_t kMaxDepth = 64;
    static constexpr int32_t kMaxTreeDepth = 512;
    // Bindings held inside the object before storage moves to the heap.
    static constexpr int32_t kInlineBindings = 16;

    YExpression() = default;
    ~YExpression();
    YExpression(const YExpression&) = delete;
    YExpression& operator=(const YExpression&) = delete;

    // Makes room for count bindings without moving them again while at most
    // that many variables are added. set-up thread; allocates.
    void SetVariableCount(int32_t count);
    // Binds the next variable to the caller's double; returns value.
    // set-up thread; allocates.
    const double* AddVariable(const YString& name, const double* value);
    // Binds the next variable to a value it owns; the caller writes new
    // values into the returned binding's ownValue. The pointer stays valid
    // until the next variable is added beyond the count made room for.
    // set-up thread; allocates.
    YExpressionBinding* AddOwnedVariable(const YString& name, double initial);
    // Forgets every variable and releases their storage. Trees compiled
    // before must not be evaluated afterwards.
    void Clear();

    int32_t GetVariableCount() const { return names_.GetCount(); }
    const YStringArray& GetVariableNames() const { return names_; }
    // Any thread; allocates nothing; never waits.
    double ReadVariable(int32_t index) const { return *bindings_[index].source; }
    // Where ReadVariable reads; valid until a variable is added or cleared.
    const double* VariableSource(int32_t index) const { return bindings_[index].source; }

    // Compiles text against this expression's variables. Blanks and control
    // characters are stripped first and the messages quote the stripped
    // text. Throws YException: "Expression '{0}' terminated before
    // ending.", "... is empty.", "... could not be completely parsed.",
    // "Invalid function in '{0}'.", "Not enough arguments for '{0}' in
    // '{1}'.", "Invalid floating point number.", and for the caps "Expression
    // is longer than 4096 characters." and "Expression '{0}' is nested too
    // deeply.". Never returns null. set-up thread; allocates.
    std::unique_ptr<YExpressionNode> Compile(YString text) const;

    // Compiles a text without variables and evaluates it once.
    // set-up thread; allocates.
    static double EvaluateConstant(const YString& text);

private:
    void Reserve(int32_t count);
    YExpressionBinding* AppendBinding(const YString& name);

    YStringArray names_;
    YExpressionBinding inline_[kInlineBindings];
    std::unique_ptr<YExpressionBinding[]> heap_;
    YExpressionBinding* bindings_ = inline_;
    int32_t capacity_ = kInlineBindings;
};
