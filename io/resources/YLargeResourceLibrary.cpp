/*
 * Packs the streams a provider hands out into one output, follows them with a definition tree and
 * a fixed-size trailer, and later finds its way back from that trailer. Each packed entry leaves
 * its offset and unpacked size on its element, so the tree can only be written after the last
 * entry. Reading runs from the end: trailer, definition, digest check, tree. A successful read
 * stores the stream and the flags, which OpenEntry needs to place a reader on an entry's bytes and
 * to pick its decompressor.
 */
#include "io/resources/YLargeResourceLibrary.h"

#include <cstring>
#include <limits>
#include <memory>

#include "core/concurrency/YCriticalSection.h"
#include "core/concurrency/YThreadPool.h"
#include "core/errors/YException.h"
#include "core/strings/YHashedString.h"
#include "core/strings/YStringArray.h"
#include "core/text/YFormatter.h"
#include "io/files/YFile.h"
#include "io/streams/YHashStream.h"
#include "io/xml/YXmlIterator.h"

namespace {

constexpr int32_t kQuality = 100;
// Tasks queued on the worker pool at a time before the build waits.
constexpr int32_t kTaskBatch = 65;
constexpr int32_t kTaskLevel = 2;
// A stored definition inflates to at most this much.
constexpr int64_t kMaxDefinitionInflated = int64_t{64} << 20;

[[noreturn]] void ThrowCorrupt() { throw YException(YString::Literal("Resource library file is corrupt.")); }

// Copies source to target through the compressor the flags ask for; returns
// the bytes taken from source.
int64_t CopyCompressed(YStream& source, YStream& target, bool compress, int32_t flags) {
    // Each branch returns the unpacked count, which becomes the entry's filesize: 1000 bytes that
    // pack to 300 return 1000.
    if (!compress) {
        return CopyStream(source, target, std::numeric_limits<int64_t>::max());
    }
    if ((flags & kLargeLibraryBzip2) != 0) {
        YBzip2Stream bzip2;
        bzip2.Init(&target, true, kQuality);
        const int64_t size = CopyStream(source, bzip2, std::numeric_limits<int64_t>::max());
        bzip2.Terminate();
        return size;
    }
    YZlibStream zlib;
    // The scramble flag counts only here, as the bzip2 branch is tested first. Decompress and
    // Attach follow the same choice, so the three must change together.
    zlib.SetScramble((flags & kLargeLibraryScramble) != 0);
    zlib.Init(&target, true, kQuality);
    const int64_t size = CopyStream(source, zlib, std::numeric_limits<int64_t>::max());
    zlib.Terminate();
    return size;
}

// Reads back what CopyCompressed packed. The limit goes to the decompressor and to the copy, so a
// small stored block cannot grow target past it.
void Decompress(YStream& source, YStream& target, int32_t flags, int64_t limit) {
    if ((flags & kLargeLibraryBzip2) != 0) {
        YBzip2Stream bzip2;
        bzip2.Init(&source, false, 0);
        bzip2.SetSizeLimit(limit);
        CopyStream(bzip2, target, limit);
        return;
    }
    YZlibStream zlib;
    zlib.SetScramble((flags & kLargeLibraryScramble) != 0);
    zlib.Init(&source, false, 0);
    zlib.SetSizeLimit(limit);
    CopyStream(zlib, target, limit);
}

// The start is counted from where the build began writing: with a base of 500, an entry at output
// position 620 gets filestart 120.
void SetEntryAttributes(YXmlNode& element, int64_t start, int64_t size) {
    element.SetAttribute("filestart"_yh, YVariant::FromInt64(start));
    element.SetAttribute("filesize"_yh, YVariant::FromInt64(size));
}

// Lowest byte first, whatever the machine's own order: 0x0102 in 4 bytes is stored as 02 01 00 00,
// and LoadInt reverses it. The size may be 8 at most, the length of the buffer.
void WriteInt(YStream& stream, uint64_t value, int size) {
    uint8_t bytes[8];
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    stream.Write(bytes, size);
}

uint64_t LoadInt(const uint8_t* bytes, int size) {
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

void ReadExactly(YStream& stream, void* buffer, int64_t size) {
    if (stream.Read(buffer, size) != size) {
        ThrowReadError();
    }
}

// One entry of a threaded build: compresses on a worker into its own
// memory, then appends the result to the shared output under the build's
// lock, so blocks never interleave.
class YLargeResourceTask : public YTask {
public:
    YLargeResourceTask(YXmlNode* element, YStream* source, int32_t flags, YStream* output, YCriticalSection* lock,
                       int64_t base)
        : Element(element), Source(source), Flags(flags), Output(output), Lock(lock), Base(base) {}

    void Run(YTaskQueue*, YWorkerThread*) override {
        // The task owns its source. Run takes it over, so it is deleted even if packing throws,
        // and the cleared member keeps the destructor from deleting it twice.
        std::unique_ptr<YStream> source(Source);
        Source = nullptr;
        YMemoryStream packed;
        const int64_t size = CopyCompressed(*source, packed, (Flags & kLargeLibraryCompressEntries) != 0, Flags);
        source.reset();
        // Packing is done before the lock is taken, so workers hold each other up only while
        // appending. The position must be read under the same lock as the write, or another task
        // could move it in between. Entries lie in the order in which tasks get the lock, not in
        // tree order.
        YScopedLock guard(*Lock);
        const int64_t position = Output->GetPosition();
        Output->Write(packed.GetData(), packed.GetSize());
        SetEntryAttributes(*Element, position - Base, size);
    }

    ~YLargeResourceTask() override { delete Source; }

private:
    YXmlNode* Element;
    YStream* Source;
    int32_t Flags;
    YStream* Output;
    YCriticalSection* Lock;
    int64_t Base;
};

// Queues the waiting tasks and returns once every one has run.
void RunBatch(YThreadPool& pool, YArray<YLargeResourceTask*>& tasks, int32_t first) {
    for (int32_t i = first; i < tasks.GetCount(); ++i) {
        pool.Add(tasks[i], kTaskLevel, false);
    }
    for (int32_t i = first; i < tasks.GetCount(); ++i) {
        tasks[i]->Wait();
    }
}

// An exception from a source or the output leaves at once, and Build then writes no definition.
// The threaded way instead collects the tasks' errors and goes on.
void BuildSingleThreaded(void* context, YXmlNode& root, YStream& output, YLargeResourceSource& provider,
                         int32_t flags) {
    const int64_t base = output.GetPosition();
    YXmlTreeIterator elements;
    elements.Begin(&root);
    while (elements.Next()) {
        YXmlNode* element = elements.GetCurrent();
        std::unique_ptr<YStream> source(provider.OpenEntrySource(context, element));
        if (source == nullptr) {
            continue;
        }
        const int64_t start = output.GetPosition() - base;
        const int64_t size = CopyCompressed(*source, output, (flags & kLargeLibraryCompressEntries) != 0, flags);
        SetEntryAttributes(*element, start, size);
    }
}

// Runs the entries on the shared pool in batches; returns the failures'
// messages, empty when every entry was written.
YString BuildThreaded(void* context, YXmlNode& root, YStream& output, YLargeResourceSource& provider, int32_t flags) {
    YThreadPool& pool = GetSharedThreadPool();
    pool.Start(-1);
    YCriticalSection lock;
    YArray<YLargeResourceTask*> tasks;
    const int64_t base = output.GetPosition();
    int32_t waiting = 0;
    YString errors;
    try {
        YXmlTreeIterator elements;
        elements.Begin(&root);
        while (elements.Next()) {
            YXmlNode* element = elements.GetCurrent();
            YStream* source = provider.OpenEntrySource(context, element);
            if (source == nullptr) {
                continue;
            }
            tasks.Append(new YLargeResourceTask(element, source, flags, &output, &lock, base));
            // Sources are opened as tasks are made and closed as they run, so batches bound how
            // many are open at a time. Tasks 0 to 64 run once the 65th is added, waiting becomes
            // 65, and the next batch runs at 130; the call after the loop takes the rest.
            if (tasks.GetCount() - waiting >= kTaskBatch) {
                RunBatch(pool, tasks, waiting);
                waiting = tasks.GetCount();
            }
        }
        RunBatch(pool, tasks, waiting);
    } catch (...) {
        RunBatch(pool, tasks, tasks.GetCount());
        for (YLargeResourceTask* task : tasks) {
            task->Wait();
            delete task;
        }
        throw;
    }
    for (YLargeResourceTask* task : tasks) {
        if (task->GetErrors().Length() > 0) {
            if (errors.Length() > 0) errors += u'\n';
            errors += task->GetErrors();
        }
        delete task;
    }
    return errors;
}

}  // namespace

// The root and elements of other names give no data, so a "dir" element is skipped. An srcpath
// wins over path: srcpath "build/a.png" with path "a.png" reads build/a.png below the folder,
// while the library still lists a.png. GetAttribute returns what the HasAttribute call before it
// found, so that order matters.
YStream* YLargeResourceFileSource::OpenEntrySource(void* context, YXmlNode* element) {
    if (element->GetParent() == nullptr ||
        element->GetName().CompareNoCase(0, YString::Literal("file"), 0, 2147483647) != 0) {
        return nullptr;
    }
    const YString path = element->HasAttribute("srcpath"_yh) ? element->GetAttribute().AsString()
                                                             : element->GetRequiredAttribute("path"_yh).AsString();
    const YString& folder = *static_cast<const YString*>(context);
    return new YFileStream(YFile::JoinPath(folder, path), kFileRead);
}

YLargeResourceEntry::~YLargeResourceEntry() { Detach(); }

// Takes the chain apart from the outside in: the view reads from a decompressor, or directly from
// Memory or the source.
void YLargeResourceEntry::Detach() noexcept {
    delete View;
    View = nullptr;
    Zlib.End();
    try {
        Bzip2.End();  // a decompressor ends without a check
    } catch (const YException&) {
    }
    Memory.Clear();
}

void YLargeResourceEntry::Attach(const uint8_t* view, YStream* source, int64_t fileStart, int64_t fileSize,
                                 int64_t viewLength, int32_t type, bool scramble) {
    Detach();
    YStream* inner = source;
    if (view != nullptr) {
        // An entry's packed size is not recorded, so this runs on to the file's end: a length of
        // 1000 and a start of 400 give 600 bytes. The compressed data's own end or the size view
        // stops the reading earlier.
        Memory.Attach(view + fileStart, viewLength - fileStart);
        inner = &Memory;
    } else {
        // Without a mapping, entries read through the source's one position, so opening another
        // entry moves it under the first.
        source->Seek(fileStart, kSeekStart);
    }
    // The size view bounds what a decompressor is asked for by the entry's
    // stored size, which comes from the file; the decompressors keep their
    // own cap, as for any other compressed input.
    if (type == kZlib) {
        Zlib.SetScramble(scramble);
        Zlib.Init(inner, false, 0);
        inner = &Zlib;
    } else if (type == kBzip2) {
        Bzip2.Init(inner, false, 0);
        inner = &Bzip2;
    }
    View = new YSizeStream(inner, fileSize, false, false);
}

YLargeResourceLibrary::~YLargeResourceLibrary() { Mapping.Close(); }

void YLargeResourceLibrary::Build(void* context, YXmlNode& root, YStream& output, YLargeResourceSource& provider,
                                  int32_t flags) {
    // Uncompressed entries take the single-threaded way whatever the other flags say: 0x01 is
    // threaded, 0x09 and 0x02 are not.
    const bool threaded = (flags & kLargeLibraryCompressEntries) != 0 && (flags & kLargeLibrarySingleThread) == 0;
    YString errors;
    if (threaded) {
        errors = BuildThreaded(context, root, output, provider, flags);
    } else {
        BuildSingleThreaded(context, root, output, provider, flags);
    }
    // Written even when tasks failed, so the entries that worked form a complete library before
    // the messages are thrown.
    WriteLargeLibraryDefinition(root, output, flags);
    if (errors.Length() > 0) {
        throw YException(errors);
    }
}

void WriteLargeLibraryDefinition(const YXmlNode& root, YStream& output, int32_t flags) {
    YMemoryStream definition;
    root.WriteYBX(definition, true);
    definition.Seek(0, kSeekStart);
    const int64_t start = output.GetPosition();
    CopyCompressed(definition, output, (flags & kLargeLibraryCompressDefinition) != 0, flags);
    const int64_t end = output.GetPosition();
    // The digest covers the definition as it was before compression, so a reader has to inflate
    // first. The size below is the stored one: 5000 bytes packed to 1200 record 1200.
    YMD5Stream digest;
    digest.Write(definition.GetData(), definition.GetSize());
    digest.Finish();
    digest.WriteDigest(output);
    WriteInt(output, static_cast<uint64_t>(end - start), 8);
    WriteInt(output, static_cast<uint32_t>(flags), 4);
}

void YLargeResourceLibrary::Read(YStream& stream) {
    RunXmlLoad([&] { ReadChecked(stream); });
}

void YLargeResourceLibrary::ReadChecked(YStream& stream) {
    const int64_t length = stream.GetSize();
    if (length < kLargeLibraryTrailerBytes) {
        ThrowReadError();
    }
    stream.Seek(length - kLargeLibraryTrailerBytes, kSeekStart);
    uint8_t trailer[kLargeLibraryTrailerBytes];
    ReadExactly(stream, trailer, kLargeLibraryTrailerBytes);
    // The digest takes bytes 0 to 15, the size 16 to 23 and the flags 24 to 27. The size stays
    // unsigned until it has passed the cap, so one with the top bit set is refused instead of
    // turning negative.
    const uint64_t size = LoadInt(trailer + 16, 8);
    const auto flags = static_cast<int32_t>(LoadInt(trailer + 24, 4));
    // The stored size must fit the cap and the file in front of the trailer.
    if (size > static_cast<uint64_t>(kMaxLargeLibraryDefinitionBytes) ||
        static_cast<int64_t>(size) > length - kLargeLibraryTrailerBytes) {
        throw YExceptionFormatted(
            YString(),
            YFormatter(YString::Literal("Invalid large resource library format (incorrect definition size {0})."))
                .AddUnsigned(size),
            0);
    }
    const auto stored = static_cast<int64_t>(size);
    // With a length of 10000 and 1200 stored bytes the definition begins at 8772.
    stream.Seek(length - kLargeLibraryTrailerBytes - stored, kSeekStart);
    YMemoryStream raw;
    if (CopyStream(stream, raw, stored) != stored) {
        ThrowReadError();
    }
    raw.Seek(0, kSeekStart);
    YMemoryStream inflated;
    YMemoryStream* definition = &raw;
    if ((flags & kLargeLibraryCompressDefinition) != 0) {
        Decompress(raw, inflated, flags, kMaxDefinitionInflated);
        definition = &inflated;
    }
    YMD5Stream digest;
    digest.Write(definition->GetData(), definition->GetSize());
    digest.Finish();
    YMemoryStream computed;
    digest.WriteDigest(computed);
    if (std::memcmp(computed.GetData(), trailer, 16) != 0) {
        ThrowCorrupt();
    }
    definition->Seek(0, kSeekStart);
    // Parsed only once the digest matches, and into a local tree that is swapped in last, so a
    // refused definition changes nothing in the library.
    YXmlNode tree;
    tree.LoadFromStream(*definition);
    SwapContent(tree);
    Source = &stream;
    Flags = flags;
}

void YLargeResourceLibrary::Open(const YString& path) {
    // The old source may be the mapping that is about to close. With it cleared first, OpenEntry
    // refuses after a failed open, although the old tree is still there.
    Source = nullptr;
    Mapping.Close();
    Mapping.Open(path);
    Read(Mapping);
}

YLargeResourceEntry* YLargeResourceLibrary::OpenEntry(YXmlNode& element) {
    if (Source == nullptr) {
        ThrowCorrupt();
    }
    const int64_t start = element.GetRequiredAttribute("filestart"_yh).ToInt64();
    const int64_t size = element.GetRequiredAttribute("filesize"_yh).ToInt64();
    const int32_t type = (Flags & kLargeLibraryCompressEntries) == 0 ? YLargeResourceEntry::kPlain
                         : (Flags & kLargeLibraryBzip2) != 0         ? YLargeResourceEntry::kBzip2
                                                                     : YLargeResourceEntry::kZlib;
    const bool mapped = Source == &Mapping && Mapping.IsOpen();
    // For a compressed entry, size is the unpacked one and may exceed the file: with a length of
    // 1000, start 900 and size 200, a plain entry is refused and a zlib one accepted. Subtracting
    // start, already known to lie within length, cannot overflow.
    const int64_t length = Source->GetSize();
    // Offsets come from the file: each entry must start inside it, and a
    // plain entry must end there too.
    if (start < 0 || size < 0 || start > length || (type == YLargeResourceEntry::kPlain && size > length - start)) {
        ThrowCorrupt();
    }
    auto entry = std::make_unique<YLargeResourceEntry>();
    entry->Attach(mapped ? Mapping.GetData() : nullptr, Source, start, size,
                  mapped ? length : std::numeric_limits<int64_t>::max(), type, (Flags & kLargeLibraryScramble) != 0);
    return entry.release();
}

// Only the path itself is looked at: a folder's contents are not added, and a path that does not
// exist becomes a "file" element as well.
void YLargeResourceLibrary::AddPath(const YString& path, YXmlNode& parent) {
    YXmlNode* child = parent.AddSubItem(YString::Literal(YFile::DirectoryExists(path) ? "dir" : "file"));
    child->SetAttribute("path"_yh, YVariant::FromString(path));
}

void YLargeResourceLibrary::AddPaths(const YStringArray& paths, YXmlNode& parent) {
    for (int32_t i = 0; i < paths.GetCount(); ++i) {
        AddPath(paths[i], parent);
    }
}
