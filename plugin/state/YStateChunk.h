#pragma once
// The bytes hosts keep for a plug-in's state inside their projects: the
// state tree written compressed (YBX, or XML text while YBX is disabled).
// Chunks come from outside, so a read is capped before anything is taken
// in and fails as a whole.
#include <cstdint>

#include "core/strings/YString.h"

class YStream;
class YXmlNode;

// The largest chunk a load accepts. A full state of a large plug-in packs
// into tens of kilobytes; a modular host with many modules stays far below
// this, and the tree reader's own caps bound what the bytes unpack to.
inline constexpr int64_t kMaxStateChunkBytes = int64_t(64) << 20;

// Writes root into stream in the chunk form. Throws what the writers throw;
// the stream then holds a part of a chunk that must not reach the host.
void WriteStateChunk(const YXmlNode& root, YStream& stream);

// Reads the chunk bytes into root (replacing its content) in any form the
// tree loader reads. Throws a YException for a chunk that is empty, larger
// than kMaxStateChunkBytes or not a readable tree; root is then left empty.
void ReadStateChunk(const void* data, int64_t size, YXmlNode& root);

// The root element's name for a plug-in name: its ASCII letters and digits,
// then "settings" ("Reverb 2 (x64)" gives "Reverb2x64settings").
YString MakeStateRootName(const YString& name);
