#include "plugin/product/YProductTexts.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/module/YLibraryRegistry.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlIterator.h"
#include "io/xml/YXmlNode.h"
#include "resources/YBuiltinResources.h"

namespace {

using TextPair = const char* [2];

// The texts are plain ASCII mark-up, so a byte per character carries them.
std::string Bytes(const YString& text) {
    std::string out;
    out.reserve(size_t(text.Length()));
    for (int32_t i = 0; i < text.Length(); ++i) out.push_back(char(text.CharAt(i)));
    return out;
}

struct ProductTexts {
    std::vector<std::string> storage;   // name, text, name, text, ...
    std::unique_ptr<TextPair[]> pairs;  // ends at a null name
};

ProductTexts& Texts() {
    static ProductTexts texts;
    return texts;
}

void ReadTexts(ProductTexts& texts) {
    YMemoryStream stream;
    stream.Attach(kBuiltinLibraryTexts.data, kBuiltinLibraryTexts.size);
    YXmlNode tree;
    tree.LoadFromStream(stream);
    YXmlSubItemIterator items;
    items.Begin(&tree, "text"_ys);
    while (items.Next()) {
        texts.storage.push_back(Bytes(items.GetCurrent()->GetAttributeText(YHashedString("name"_ys), YString())));
        texts.storage.push_back(Bytes(items.GetCurrent()->GetAttributeText(YHashedString("value"_ys), YString())));
    }
    const size_t count = texts.storage.size() / 2;
    texts.pairs = std::make_unique<TextPair[]>(count + 1);
    for (size_t i = 0; i < count; ++i) {
        texts.pairs[i][0] = texts.storage[2 * i].c_str();
        texts.pairs[i][1] = texts.storage[2 * i + 1].c_str();
    }
    texts.pairs[count][0] = nullptr;
    texts.pairs[count][1] = nullptr;
}

}  // namespace

void InstallProductTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        ProductTexts& texts = Texts();
        ReadTexts(texts);
        YLibraryRegistry& registry = YLibraryRegistry::Get();
        registry.SetBuiltinTexts(texts.pairs.get());
        // A library that started before the product existed reads them now;
        // one that starts later reads them at its start.
        if (registry.IsStarted()) registry.LoadBuiltinTexts();
    });
}
