#pragma once
// Small helpers shared by the settings-tree tests: texts in and out, trees
// from XML text, and the bytes a writer produces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors/YException.h"
#include "core/strings/YHashedString.h"
#include "io/streams/YMemoryStream.h"
#include "io/xml/YXmlNode.h"

namespace xmltest {

inline YString S(const std::string& text) { return YString::FromCString(text.c_str()); }

inline YHashedString H(const std::string& text) { return YHashedString(S(text)); }

// Characters above 255 are not expected in these tests' results.
template <int N>
std::string Str(const YStringStorage<N>& text) {
    std::string out;
    for (int32_t i = 0; i < text.Length(); ++i) out.push_back(static_cast<char>(text.CharAt(i)));
    return out;
}

inline std::string Bytes(YMemoryStream& memory) {
    return std::string(reinterpret_cast<const char*>(memory.GetData()), static_cast<size_t>(memory.GetSize()));
}

inline void Fill(YMemoryStream& memory, const std::string& bytes) {
    memory.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    memory.Seek(0, kSeekStart);
}

inline void ParseInto(YXmlNode& node, const std::string& text) {
    YMemoryStream memory;
    Fill(memory, text);
    node.ParseText(memory);
}

inline std::string TextOf(const YXmlNode& node, bool compact = false) {
    YMemoryStream memory;
    node.WriteText(memory, false, compact);
    return Bytes(memory);
}

inline std::string YbxOf(const YXmlNode& node) {
    YMemoryStream memory;
    node.WriteYBX(memory, false);
    return Bytes(memory);
}

inline std::string Attr(const YXmlNode& node, const std::string& name) {
    return Str(node.GetAttributeText(H(name), S("<none>")));
}

// Runs body and returns the message of the YException it throws, or
// "<no exception>".
template <typename Body>
std::string MessageOf(Body&& body, int32_t* code = nullptr) {
    try {
        body();
    } catch (const YException& e) {
        if (code) *code = e.Code();
        return Str(e.Message());
    }
    return "<no exception>";
}

// A tree used by several tests: root a (n=5) with children b (value x) and
// c (k="v", with child d).
inline void BuildSample(YXmlNode& root) {
    root.Clear();
    root.SetName(S("a"));
    root.SetAttribute(H("n"), YVariant::FromInt(5));
    root.AddSubItem(S("b"))->GetValue().SetString(S("x"));
    YXmlNode* c = root.AddSubItem(S("c"));
    c->SetAttribute(H("k"), YVariant::FromString(S("v")));
    c->AddSubItem(S("d"));
}

}  // namespace xmltest
