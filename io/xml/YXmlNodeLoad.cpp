// Loading a tree from whichever of the five stored forms a stream holds
// (compressed YBX, YBX, compressed XML text, XML text, a "$" line of
// base64 compressed YBX), and saving trees to files, where nothing is
// written until the whole tree has been serialised in memory and the file
// is replaced only once the new one is complete.
#include "core/errors/YException.h"
#include "io/streams/YFileStream.h"
#include "io/streams/YMemoryStream.h"
#include "core/text/YStream.h"
#include "io/streams/YZlibStream.h"
#include "io/xml/YXmlNode.h"

namespace {

// A "$" line may hold another "$" line; more than this is refused.
constexpr int32_t kMaxDollarNesting = 4;

int64_t PositionOrZero(YStream& stream) {
    try {
        return stream.GetPosition();
    } catch (const YException&) {
        return 0;
    }
}

void ReplaceFile(const YString& path, YMemoryStream& data) {
    YFileStream file(path, kFileReplace);
    data.Seek(0, kSeekStart);
    CopyStream(data, file, INT64_MAX);
    file.Close();
}

// The YBX reader's refusal of data without the signature, which only says
// that the data is in some other form.
bool IsNotYBX(const YException& e) { return e.Message() == YString::Literal("Not an YBX file."); }

YString WithoutInvalidPrefix(const YString& message) {
    static const YString prefix = YString::Literal("Invalid file contents. ");
    if (message.Length() >= prefix.Length() && message.Mid(0, prefix.Length()) == prefix) {
        return message.Mid(prefix.Length(), message.Length() - prefix.Length());
    }
    return message;
}

// Reads with read from the zlib data at the stream's position, else from
// the plain bytes at the same place. Data that inflates is compressed: a
// refusal of what it inflates to (nesting, the size limit) stands, where
// reading the compressed bytes as the plain form would only report garbage;
// otherForm tells the refusals that only say the data holds another form.
template <typename Read, typename OtherForm>
void ReadCompressedOrPlain(YStream& stream, Read&& read, OtherForm&& otherForm) {
    RunXmlLoad([&] {
        const int64_t start = PositionOrZero(stream);
        YZlibStream zlib;
        try {
            zlib.Init(&stream, false, 0);
            read(zlib);
            return;
        } catch (const YException& e) {
            if (zlib.HasProduced() && !otherForm(e)) throw;
        }
        stream.Seek(start, kSeekStart);
        read(stream);
    });
}

}  // namespace

void YXmlNode::ReadCompressedYBX(YStream& stream) {
    // Compressed text inflates too: only YBX inside stands.
    ReadCompressedOrPlain(
        stream, [this](YStream& in) { ReadYBX(in); }, IsNotYBX);
}

void YXmlNode::LoadTextFromStream(YStream& stream) {
    ReadCompressedOrPlain(
        stream, [this](YStream& in) { ParseText(in); }, [](const YException&) { return false; });
}

void YXmlNode::LoadFromStream(YStream& stream) {
    RunXmlLoad([&] {
        CheckXmlInputSize(stream);
        LoadAttempts(stream, 0);
    });
}

void YXmlNode::LoadAttempts(YStream& stream, int32_t nesting) {
    const int64_t start = PositionOrZero(stream);
    // Data that carries the signature is YBX and no other form: its
    // refusal is the one to report.
    try {
        ReadCompressedYBX(stream);
        return;
    } catch (const YException& e) {
        if (!IsNotYBX(e)) ThrowXmlContentError(WithoutInvalidPrefix(e.Message()));
    }
    stream.Seek(start, kSeekStart);
    YString textError;
    try {
        LoadTextFromStream(stream);
        return;
    } catch (const YException& e) {
        textError = e.Message();
    }
    stream.Seek(start, kSeekStart);
    uint8_t first = 0;
    if (stream.Read(&first, 1) != 1) {
        ThrowReadError();
    }
    if (first == '$' && nesting < kMaxDollarNesting) {
        const YString line = ReadStreamLineOrThrow(stream);
        YMemoryStream decoded;
        DecodeTextToStream(decoded, line, false);
        decoded.Seek(0, kSeekStart);
        LoadAttempts(decoded, nesting + 1);
        return;
    }
    // Content in none of the forms is refused: handing on an empty tree
    // would let settings code take its defaults and later save them over
    // the user's file.
    ThrowXmlContentError(WithoutInvalidPrefix(textError));
}

void YXmlNode::LoadFromFile(const YString& path) {
    YFileStream file(path, kFileRead);
    LoadFromStream(file);
    file.Close();
}

void YXmlNode::SaveToFile(const YString& path, bool compressed) const {
    if (IsYBXDisabled()) {
        SaveTextToFile(path, compressed);
        return;
    }
    YMemoryStream data;
    WriteYBX(data, compressed);
    ReplaceFile(path, data);
}

void YXmlNode::SaveTextToFile(const YString& path, bool compressed) const {
    YMemoryStream data;
    WriteText(data, compressed, false);
    ReplaceFile(path, data);
}

void YXmlNode::WriteYBXText(YString& result) const {
    YMemoryStream data;
    WriteYBX(data, true);
    StreamToBase64Text(data, result, true, true);
}
