#pragma once
// Image files and streams into bitmaps: the reader chosen by a file's
// extension, and the framework's own YIMG container. The PNG, JPEG and TGA
// readers are operations of YBitmap (YBitmap.h).
//
// Every reader decodes into a bitmap of its own and hands it to the target
// only when the whole image was read, so a failed load leaves the target as
// it was. Sizes are checked against ImageLimits.h before any allocation.
#include <cstdint>

class YBitmap;
class YStream;
class YString;

// Reads an image file by its extension: png, yimg, jpg and jpeg (any letter
// case) by their readers; any other extension, none included, as TGA when
// the file starts with a plausible TGA header. Throws "Could not load image
// "<path>"." on any failure.
void LoadImageFile(YBitmap& target, const YString& path);

// The extension LoadImageFile goes by: the text after the last '.' of the
// file name, which follows the last '\' (or, without one, the last '/').
YString GetImageFileExtension(const YString& path);

// The YIMG container.
inline constexpr int32_t kYimgMagic = 0x474D4959;  // "YIMG"
inline constexpr int32_t kYimgHeaderSize = 36;
inline constexpr int32_t kYimgMaxSide = 262144;
// Reads a whole YIMG from the stream's position; the target becomes a
// 32-bit bitmap.
void DecodeYIMG(YBitmap& target, YStream& source);
// Reads and checks only the header and gives the target its size without
// pixels (registries learn sizes before decoding).
void ReadYIMGSize(YBitmap& target, YStream& source);

// The first 18 bytes of a TGA file: whether they describe an image this
// reader can take (a colour-mapped, true-colour or grey image, plain or
// run-length encoded, of a depth it knows). TGA has no magic number, so a
// file of another kind is only tried as TGA when this holds.
bool IsPlausibleTgaHeader(const uint8_t* header);
inline constexpr int32_t kTgaHeaderSize = 18;
