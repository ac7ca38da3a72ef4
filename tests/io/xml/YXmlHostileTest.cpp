// Hostile inputs to the settings-tree loaders: trees past the item and
// memory caps, compressed data refused for what it inflates to, and memory
// that runs out part way through a load. Every refused load throws a
// YException and leaves the caller's tree as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "XmlTestSupport.h"
#include "io/streams/YZlibStream.h"
#include "tests/io/streams/StreamTestSupport.h"
#include "tests/support/AllocationCounter.h"

using namespace xmltest;
using lh::test::Deflate;
using lh::test::InflatingBomb;
using lh::test::Repeat;

namespace {

const std::string kSig("\0YBX", 4);

using Loader = std::function<void(YXmlNode&, YMemoryStream&)>;

const Loader kLoadChain = [](YXmlNode& node, YMemoryStream& in) { node.LoadFromStream(in); };
const Loader kParseText = [](YXmlNode& node, YMemoryStream& in) { node.ParseText(in); };
const Loader kReadYBX = [](YXmlNode& node, YMemoryStream& in) { node.ReadYBX(in); };

// Loads bytes into a sample tree and checks the refusal and the tree.
void ExpectRefused(const Loader& load, const std::string& bytes, const std::string& message) {
    YXmlNode node;
    BuildSample(node);
    YMemoryStream memory;
    Fill(memory, bytes);
    int32_t code = -1;
    EXPECT_EQ(MessageOf([&] { load(node, memory); }, &code), message);
    EXPECT_EQ(code, 256);
    EXPECT_EQ(node.GetChildCount(), 2);
    EXPECT_EQ(Attr(node, "n"), "5");
}

const std::string kTooLarge = "Invalid file contents. The tree is too large.";

// A root with count attributes, as text.
std::string AttributesText(int64_t count) { return "<r" + Repeat(" a=1", count) + "/>"; }

TEST(YXmlHostile, AttributesUpToTheItemCapLoadAndOneMoreIsRefused) {
    YXmlNode one;
    one.SetName(S("r"));
    one.SetAttribute(H("a"), YVariant::FromString(S("1")));
    const std::string head = kSig + "Xr" + std::string(1, '\0');
    const std::string tiny = YbxOf(one);
    const std::string record = tiny.substr(head.size(), tiny.size() - head.size() - 1);
    const struct {
        const char* what;
        const Loader& load;
        std::function<std::string(int64_t)> bytes;
    } forms[] = {
        {"text", kParseText, AttributesText},
        {"YBX", kReadYBX, [&](int64_t n) { return head + Repeat(record, n) + "~"; }},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.what);
        YXmlNode node;
        YMemoryStream memory;
        Fill(memory, form.bytes(kMaxXmlTreeItems));
        form.load(node, memory);
        EXPECT_EQ(node.GetAttributeCount(), kMaxXmlTreeItems);
        ExpectRefused(form.load, form.bytes(kMaxXmlTreeItems + 1), kTooLarge);
    }
}

// The memory cap stops a tree of many empty elements before the item cap:
// a million elements take about 300 MB.
TEST(YXmlHostile, ManyEmptyElementsAreRefusedInEveryForm) {
    const int64_t count = kMaxXmlTreeItems;
    const std::string text = "<r>" + Repeat("<a/>", count) + "</r>";
    const std::string ybx = kSig + "Xr" + std::string(1, '\0') + Repeat(std::string("Xa\0/", 4), count) + "~";
    const struct {
        const char* what;
        const Loader& load;
        std::string bytes;
    } cases[] = {
        {"text", kParseText, text},
        {"YBX", kReadYBX, ybx},
        {"compressed text", kLoadChain, Deflate(text)},
        {"compressed YBX", kLoadChain, Deflate(ybx)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(c.load, c.bytes, kTooLarge);
    }
}

TEST(YXmlHostile, TreeMemoryIsCountedAsItGrows) {
    YXmlTreeBudget budget;
    budget.CountItem(sizeof(YXmlNode), 10);
    budget.CountValue((kMaxXmlTreeBytes - int64_t(sizeof(YXmlNode)) - 20) / 2);
    EXPECT_EQ(MessageOf([&] { budget.CountValue(1); }), kTooLarge);
}

// Few elements with large values: a little over half the cap in binary
// values, which count two bytes for each byte.
TEST(YXmlHostile, LargeValuesCountAgainstTheMemoryCap) {
    YXmlNode one;
    one.SetName(S("r"));
    const std::string data(1 << 20, 'z');
    one.AddSubItem(S("c"))->SetBinaryValue(data.data(), static_cast<int64_t>(data.size()), false);
    const std::string head = kSig + "Xr" + std::string(1, '\0');
    const std::string tiny = YbxOf(one);
    const std::string element = tiny.substr(head.size(), tiny.size() - head.size() - 1);
    const int64_t count = (kMaxXmlTreeBytes >> 21) + 2;
    ExpectRefused(kReadYBX, head + Repeat(element, count) + "~", kTooLarge);
}

// What compressed data inflates to is refused with its own message, not
// with the garbage its compressed bytes make as plain text.
TEST(YXmlHostile, CompressedDataIsRefusedForWhatItHolds) {
    const std::string nested = Repeat("<n>", kMaxXmlDepth + 2);
    const std::string nestedYbx = kSig + Repeat(std::string("Xn\0", 3), kMaxXmlDepth + 2);
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"text nested too deeply", Deflate(nested), "Invalid file contents. Elements are nested too deeply."},
        {"YBX nested too deeply", Deflate(nestedYbx), "Invalid file contents. Elements are nested too deeply."},
        {"text cut short", Deflate("<a><b/>").substr(0, 6),
         "Invalid file contents. Source compressed stream has invalid content."},
        // One attribute value longer than the input cap, from a file of
        // about 300 KB, and as long a run of blanks.
        {"attribute past the input cap",
         InflatingBomb("<a v=\"", std::string(1 << 20, 'x'), (kMaxXmlInputSize >> 20) + 8),
         "Invalid file contents. Decompressed data exceeds the size limit."},
        {"blanks past the input cap", InflatingBomb("<a>", std::string(1 << 20, ' '), (kMaxXmlInputSize >> 20) + 8),
         "Invalid file contents. Decompressed data exceeds the size limit."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(kLoadChain, c.bytes, c.message);
    }
}

// Each loader with its Nth allocation failing, for every N: a YException
// (never std::bad_alloc) and the tree as it was, or the whole new tree.
// Under AddressSanitizer this also proves that nothing leaks.
TEST(YXmlHostile, EveryFailedAllocationLeavesTheTreeAsItWas) {
    YXmlNode loaded;
    loaded.SetName(S("other"));
    loaded.SetAttribute(H("k"), YVariant::FromString(S("a value")));
    loaded.AddSubItem(S("e"))->GetValue().SetString(S("text with &amp; and more"));
    loaded.AddSubItem(S("f"))->AddSubItem(S("g"));
    YMemoryStream compressedText;
    loaded.WriteText(compressedText, true, false);
    YMemoryStream compressedYbx;
    loaded.WriteYBX(compressedYbx, true);
    std::string base64;
    {
        YString line;
        loaded.WriteYBXText(line);
        base64 = Str(line);
    }
    const struct {
        const char* what;
        Loader load;
        std::string bytes;
    } cases[] = {
        {"text", kParseText, TextOf(loaded)},
        {"YBX", kReadYBX, YbxOf(loaded)},
        {"compressed YBX", [](YXmlNode& n, YMemoryStream& in) { n.ReadCompressedYBX(in); }, Bytes(compressedYbx)},
        {"compressed text", [](YXmlNode& n, YMemoryStream& in) { n.LoadTextFromStream(in); }, Bytes(compressedText)},
        {"load chain, text", kLoadChain, TextOf(loaded)},
        {"load chain, compressed YBX", kLoadChain, Bytes(compressedYbx)},
        {"load chain, base64 line", kLoadChain, base64},
    };
    // Where the sanitizer owns malloc, only operator new fails: a load from
    // pooled blocks and inline names may then have nothing to fail.
    int64_t refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        YXmlNode sample;
        BuildSample(sample);
        YXmlNode node;
        BuildSample(node);
        YMemoryStream memory;
        Fill(memory, c.bytes);
        const YXmlNode* expected = &sample;
        lh::test::ForEachAllocationFailure([&](int64_t) {
            memory.Seek(0, kSeekStart);
            try {
                c.load(node, memory);
                expected = &loaded;
            } catch (const YException& e) {
                ++refused;
                EXPECT_GT(e.Message().Length(), 0);
                EXPECT_EQ(node.Compare(*expected), 0);
            }
        });
        EXPECT_EQ(node.Compare(*expected), 0);
        EXPECT_EQ(node.Compare(loaded), 0);  // the last run saw no failure
    }
    EXPECT_GT(refused, 0);
}

}  // namespace
