#pragma once
// What the rotated blit's rows need per call to place a row's columns: the
// column step and offset, the turn (cosine, sine, and the row's v times
// each), the centre, the source rectangle and the bitmap's last column and
// row. Shared by the SSE2 and AVX2 rows; a plain record (the AVX2 file
// includes no header with inline code).
namespace blend {

struct RotatedFrame {
    float stepX, offsetX, cosine, sine, vSine, vCosine, cx, cy, left, top, right, bottom, maxX, maxY;
};

}  // namespace blend
