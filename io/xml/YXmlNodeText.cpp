// The XML text form of settings trees. Reading runs the event parser over
// the tokenizer with the tree builder as its handler. Writing puts out UTF-8
// in the indented layout for files people read (one element per line, tab
// indentation, long values wrapped at spaces) or the compact one where only
// the top two levels end their lines.
#include "core/errors/YException.h"
#include "core/text/YCodec.h"
#include "core/text/YStream.h"
#include "io/streams/YZlibStream.h"
#include "io/xml/YXmlNode.h"
#include "io/xml/YXmlEntities.h"
#include "io/xml/YXmlEventParser.h"
#include "io/xml/YXmlTokenizer.h"
#include "io/xml/YXmlTreeBuilder.h"

namespace {

// Counted on the escaped text from each line's start, without the leading tabs.
constexpr int32_t kWrapColumn = 60;

// Enter and Leave are the two callbacks of one tree walk. They share no record of open elements,
// so both must reach the same answer from HasContent and the same capped indentation for a node.
class TextWriter {
public:
    TextWriter(YStream& stream, bool compact) : out_(stream, 1024), codec_(YCodec::Utf8()), compact_(compact) {
        // EscapeForWriter reads the table without checking that it exists, so it has to be built
        // before the first tag.
        entities_.BuildTable();
    }

    void Write(const YXmlNode& root) {
        codec_.WriteLine(out_, YString::Literal("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
        WalkXmlTree(
            root, [&](const YXmlNode& node, int32_t depth) { Enter(node, depth); },
            [&](const YXmlNode& node, int32_t depth) { Leave(node, depth); });
        out_.Flush();
    }

private:
    // An element with attributes alone counts as empty: Enter ends it with "/>" and Leave then
    // writes nothing.
    static bool HasContent(const YXmlNode& node) {
        return node.GetFirstChild() != nullptr || !node.GetValue().IsEmpty();
    }

    void Tabs(YString& line, int32_t count) {
        for (int32_t i = 0; i < count; ++i) line.AppendChar(u'\t');
    }

    // Leaves the tag unfinished, since Enter picks "/>" or ">".
    void OpenTag(YString& line, const YXmlNode& node) {
        line.AppendChar(u'<');
        line += node.GetName();
        for (const YXmlAttribute* a = node.GetAttributes().First(); a != nullptr; a = a->next) {
            line.AppendChar(u' ');
            YString name;
            name.AssignShort(a->name.Text());
            line += name;
            line.AppendNarrow("=\"", 2);
            // The reader joins the lines of a quoted value with nothing between them, so a line
            // feed goes out as "&#10;"; tabs and spaces stay as they are.
            line += entities_.EscapeForWriter(a->value.AsString(), false);
            line.AppendChar(u'"');
        }
    }

    void Enter(const YXmlNode& node, int32_t depth) {
        YString line;
        if (compact_) {
            if (node.GetName().IsEmpty()) {
                // Elements written before the nameless one still reach the stream, so a caller
                // that catches this is left with a partial document there.
                out_.Flush();
                throw YException(YString::Literal("XML entity cannot have empty name."), YExceptionCode::General);
            }
            OpenTag(line, node);
            if (!HasContent(node)) {
                line.AppendNarrow("/>", 2);
                // The root has depth 0. A root r holding a, which holds an empty b, gives
                // "<r><a><b/></a>", a line end, then "</r>" and a line end.
                EndLine(line, depth <= 1);
                return;
            }
            line.AppendChar(u'>');
            if (!node.GetValue().IsEmpty()) line += entities_.EscapeForWriter(node.GetValue().AsString(), true);
            codec_.WriteText(out_, line);
            return;
        }
        const int32_t indent = depth < kMaxXmlIndent ? depth : kMaxXmlIndent;
        Tabs(line, indent);
        OpenTag(line, node);
        if (!HasContent(node)) {
            line.AppendNarrow("/>", 2);
            codec_.WriteLine(out_, line);
            return;
        }
        line.AppendChar(u'>');
        codec_.WriteLine(out_, line);
        if (!node.GetValue().IsEmpty()) {
            // Wrapping keeps the value intact because escaping has already turned spaces at the
            // ends or next to other blanks into "&#32;". Just single inner spaces are left to
            // break at, and the reader folds a line end with its tabs back into one space.
            WriteWrapped(entities_.EscapeForWriter(node.GetValue().AsString(), true), indent + 1);
        }
    }

    void Leave(const YXmlNode& node, int32_t depth) {
        if (!HasContent(node)) return;
        YString line;
        if (!compact_) Tabs(line, depth < kMaxXmlIndent ? depth : kMaxXmlIndent);
        line.AppendNarrow("</", 2);
        line += node.GetName();
        line.AppendChar(u'>');
        EndLine(line, !compact_ || depth <= 1);
    }

    void EndLine(const YString& line, bool lineEnd) {
        if (lineEnd) {
            codec_.WriteLine(out_, line);
        } else {
            codec_.WriteText(out_, line);
        }
    }

    // Each line takes everything up to the first space at or after 60
    // characters from its start; that space becomes the line break.
    void WriteWrapped(const YString& text, int32_t tabs) {
        const int32_t n = text.Length();
        int32_t start = 0;
        while (start < n) {
            // With spaces at 50, 64 and 125 in 130 characters, the lines hold 0 to 63, 65 to 124
            // and 126 to 129. A text without spaces stays on one line. On the last line end may
            // lie beyond the text.
            int32_t end = start + kWrapColumn;
            while (end < n && text.CharAt(end) != u' ') ++end;
            YString line;
            Tabs(line, tabs);
            line += start == 0 && end >= n ? text : text.Mid(start, end - start);
            codec_.WriteLine(out_, line);
            start = end + 1;
        }
    }

    YStreamWriteBuffer out_;
    YCodec& codec_;
    YXmlEntities entities_;
    bool compact_;
};

}  // namespace

void YXmlNode::ParseText(YStream& stream) {
    RunXmlLoad([&] { ParseTextStream(stream); });
}

// Everything is built in a local tree, so input refused by a check here leaves this node
// unchanged.
void YXmlNode::ParseTextStream(YStream& stream) {
    CheckXmlInputSize(stream);
    YXmlNode tree;
    YXmlTokenizer tokenizer(stream, YCodec::Find(YString::Literal("utf-8")));
    // Builder and parser share this one budget, which is declared first so that it outlives both.
    YXmlTreeBudget budget;
    YXmlTreeBuilder builder(tree, &budget);
    YXmlEventParser parser(&budget);
    if (!parser.Parse(builder, tokenizer)) {
        ThrowXmlContentError("Error parsing a XML file.", YXmlErrorForm::Bare);
    }
    // Reached by input with markup but no element, such as a lone XML declaration.
    if (!builder.HasStarted()) {
        ThrowXmlContentError("The XML does not contain any elements.", YXmlErrorForm::Bare);
    }
    if (builder.HasOpenElement()) {
        // A document cut off inside its elements is refused rather than
        // handed on as if it were whole.
        ThrowXmlContentError("The document ends inside an element.");
    }
    Clear();
    SwapContent(tree);
}

// With compressed set, compact is ignored and the layout is the compact one.
void YXmlNode::WriteText(YStream& stream, bool compressed, bool compact) const {
    if (compressed) {
        YZlibStream zlib;
        zlib.Init(&stream, true, 100);
        // The inner call flushes its own buffer before returning, so zlib has the whole text when
        // Terminate runs.
        WriteText(zlib, false, true);
        zlib.Terminate();
        zlib.End();
        return;
    }
    TextWriter writer(stream, compact);
    writer.Write(*this);
}
