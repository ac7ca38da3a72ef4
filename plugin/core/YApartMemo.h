#pragma once
// The last block's finding that its input channels share no sample with its
// output channels, kept with the addresses it was found for. Hosts hand the
// same buffers block after block, and the finding depends on the addresses,
// the block length and the layout alone, so a block asking with the same
// ones has its answer without pairing the channels again. audio thread;
// allocates nothing; never waits.
#include <cstdint>

// One side of a block: the first `active` entries of each of `buses` runs
// of `stride` entries of a pointer array.
struct YApartSide {
    const float* const* array;
    int32_t buses;
    int32_t stride;
    int32_t active;
    int32_t Count() const { return buses * active; }
};

class YApartMemo {
public:
    // Sides longer than this together are not kept.
    static constexpr int32_t kPointers = 8;

    // Whether the sides and frames are the ones last remembered as apart.
    bool Holds(const YApartSide& in, const YApartSide& out, int32_t frames) const {
        if (!valid_ || frames != frames_ || in.buses != shape_[0] || in.stride != shape_[1] ||
            in.active != shape_[2] || out.buses != shape_[3] || out.stride != shape_[4] || out.active != shape_[5]) {
            return false;
        }
        return Matches(in, pointers_) && Matches(out, pointers_ + in.Count());
    }

    // Keeps a finding of apart; any other finding forgets the last.
    void Remember(const YApartSide& in, const YApartSide& out, int32_t frames, bool apart) {
        valid_ = apart && in.buses >= 0 && out.buses >= 0 && in.active >= 0 && out.active >= 0 &&
                 in.Count() + out.Count() <= kPointers;
        if (!valid_) {
            return;
        }
        Store(in, pointers_);
        Store(out, pointers_ + in.Count());
        frames_ = frames;
        const int32_t shape[6] = {in.buses, in.stride, in.active, out.buses, out.stride, out.active};
        for (int32_t k = 0; k < 6; ++k) {
            shape_[k] = shape[k];
        }
    }

private:
    static bool Matches(const YApartSide& side, const float* const* kept) {
        for (int32_t b = 0; b < side.buses; ++b) {
            for (int32_t c = 0; c < side.active; ++c) {
                if (side.array[b * side.stride + c] != *kept++) {
                    return false;
                }
            }
        }
        return true;
    }
    static void Store(const YApartSide& side, const float** kept) {
        for (int32_t b = 0; b < side.buses; ++b) {
            for (int32_t c = 0; c < side.active; ++c) {
                *kept++ = side.array[b * side.stride + c];
            }
        }
    }

    const float* pointers_[kPointers] = {};
    int32_t shape_[6] = {};
    int32_t frames_ = 0;
    bool valid_ = false;
};
