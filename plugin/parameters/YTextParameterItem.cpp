/*
 * Keeps a text as a parameter's value and carries it to and from the settings tree. Defining and
 * loading both end in SetText, the one place where the text changes, so a different text moves the
 * version and posts a change, while an equal one does neither.
 */
#include "plugin/parameters/YTextParameterItem.h"

#include "core/errors/YException.h"
#include "core/strings/YHashedString.h"
#include "core/text/YFormatter.h"
#include "core/variant/YVariant.h"

void YTextParameterItem::Define(YStorable* owner, const YString& name, const YString& label, const YString& info,
                                const YString& text, int32_t mode) {
    YTinyString tinyInfo;
    tinyInfo.Assign(info);
    YParameterItem::Define(owner, name, label, tinyInfo);
    ChangeFlags(0, kImmediate, 0);
    mode_ = mode;
    listIndex_ = -1;
    SetText(text);
}

void YTextParameterItem::SetText(const YString& text) {
    if (text_ == text) return;
    text_ = text;
    // The new text is in place before the count moves and the notification goes out, so whoever
    // reacts to either finds it.
    version_.fetch_add(1, std::memory_order_acq_rel);
    PostChange();
}

void YTextParameterItem::Store(YStoreContext& context, bool generic) {
    if (!PassesStoreGates(context)) return;
    if (context.IsStoring()) {
        if (generic || !text_.IsEmpty())
            context.node->SetAttribute(YHashedString(MakeKeyName(true, generic)), YVariant::FromString(text_));
        return;
    }
    // Writing always asks for the hash form of the key; reading follows the form noted in the
    // context, so older trees still load.
    const YHashedString key(MakeKeyName(context.HasHashKeys(), generic));
    YString text;
    if (context.node->HasAttribute(key)) context.node->GetAttribute().ToString(text);
    if (text.Length() > kMaxTextLength) {
        YString id;
        id.AssignTiny(GetId());
        throw YException(YFormatter("The text of '{0}' is longer than {1} characters."_ys)
                             .AddString(id)
                             .AddInt(kMaxTextLength)
                             .Result(),
                         YExceptionCode::InvalidData);
    }
    SetText(text);
}
