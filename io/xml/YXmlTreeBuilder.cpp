#include "io/xml/YXmlTreeBuilder.h"

#include "core/errors/YException.h"
#include "core/strings/YStringCompare.h"
#include "io/xml/YXmlTokenizer.h"

namespace {

bool SameText(const YString& a, const YString& b) {
    if (a.Length() != b.Length()) return false;
    if (a.IsNarrow() || b.IsNarrow()) return a.Equals(b);
    return SameXmlChars(a.WideText(), b.WideText(), a.Length());
}

}  // namespace

bool YXmlTreeBuilder::OnTag(const YString& name, YXmlAttributeList& attributes, bool closing) {
    if (!closing) {
        if (current_ == nullptr) {
            root_->SetName(name);
            current_ = root_;
            started_ = true;
        } else {
            if (++depth_ > kMaxXmlDepth) {
                ThrowXmlContentError("Elements are nested too deeply.");
            }
            current_ = blocks_.AddChild(*current_, name);
        }
        current_->GetAttributes().TakeAll(attributes);
        return false;
    }
    if (current_ == nullptr) {
        ThrowXmlContentError("Closing element without an open element.");
    }
    if (!SameText(name, current_->GetName()) && CompareNoCase(name, current_->GetName()) != 0) {
        ThrowXmlContentError("Invalid closing element name.");
    }
    if (current_ == root_) {
        current_ = nullptr;
        return true;
    }
    current_ = current_->GetParent();
    --depth_;
    return false;
}

bool YXmlTreeBuilder::OnText(const YString& text) {
    // The parser hands over text already trimmed of the blanks it read, so
    // white space written as references at the ends is kept.
    if (text.IsEmpty()) return false;
    if (current_ == nullptr) {
        ThrowXmlContentError("Text outside of any element. '{0}'", text.Mid(0, 32), YXmlErrorForm::Bare);
    }
    blocks_.CountValue(text.Length());
    YVariant& value = current_->GetValue();
    if (!value.IsEmpty()) value.AppendText(YString::Literal(" "));
    value.AppendText(text);
    return false;
}
