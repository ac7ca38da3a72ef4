/*
 * Starts and stops the state that modules share, and expands texts that refer to each other. Each
 * YModule constructor calls LoadBuiltinResources, and releasing the last module leads to Shutdown;
 * started_ turns repeated calls of either into no-ops.
 */
#include "io/module/YLibraryRegistry.h"

#include "core/concurrency/YThreadPool.h"
#include "core/containers/YScratchBufferPool.h"
#include "core/text/YCodePage.h"
#include "io/streams/YMemoryStream.h"

YLibraryRegistry& YLibraryRegistry::Get() {
    static YLibraryRegistry registry;
    return registry;
}

void YLibraryRegistry::LoadBuiltinResources() {
    if (started_) return;
    if (builtinBlock_ != nullptr && builtinBlockSize_ > 0) {
        YMemoryStream block;
        block.Attach(builtinBlock_, builtinBlockSize_);
        resources_.LoadFromBlock(block);
    }
    InsertBuiltinTexts();
    StartThreading();
    // Set last, so after a throw above the next call tries the whole start again.
    started_ = true;
}

void YLibraryRegistry::LoadBuiltinTexts() {
    YScopedLock lock(moduleTableLock_);
    InsertBuiltinTexts();
}

void YLibraryRegistry::InsertBuiltinTexts() {
    for (auto pair = builtinTexts_; pair && (*pair)[0]; ++pair)
        texts_.Insert(YString::FromCString((*pair)[0]), YString::FromCString((*pair)[1]));
}

void YLibraryRegistry::Shutdown() {
    if (!started_) return;
    // The pools stop before the global lock goes, so no worker still posts
    // events or changes shared lists without it.
    StopThreading();
    started_ = false;
    YScratchBufferPool::Shared().FreeAll();
    // Only once no worker can still be encoding text.
    YCodePage::ClearReverseTables();
    resources_.Clear();
    texts_.Clear();
}

YString YLibraryRegistry::GetExpandedText(const YString& name) const { return Expand(name, 0); }

YString YLibraryRegistry::Expand(const YString& name, int32_t depth) const {
    const YString* text = texts_.Find(name);
    // For a text "x{{{a}}}" named "a", depths 0 to 15 each add an "x" and depth 16 yields nothing,
    // giving sixteen.
    if (!text || depth >= kMaxTextDepth) return YString();
    YString result = *text;
    static const YString open = YString::Literal("{{{");
    static const YString close = YString::Literal("}}}");
    for (int32_t p = 0;;) {
        const int32_t b = result.FindNoCase(open, p);
        if (b < 0) break;
        const int32_t e = result.FindNoCase(close, b + 3);
        // An unclosed reference stays in the text as written.
        if (e < 0) break;
        const YString inserted = Expand(result.Mid(b + 3, e - b - 3), depth + 1);
        // With "Bob" for n, "Hi {{{n}}}!" has b = 3 and e = 7: seven characters are replaced and
        // the search resumes at 6.
        result.Replace(b, e + 3 - b, inserted);
        // Go on behind the inserted text: it is expanded already.
        p = b + inserted.Length();
    }
    return result;
}
