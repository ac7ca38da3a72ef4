#pragma once
// The last block's finding that its input channels share no sample with its
// output channels, kept with the addresses it was found for. Hosts hand the
// same buffers block after block, and the finding depends on the addresses,
// the block length and the layout alone, so a block asking with the same
// ones has its answer without pairing the channels again. audio thread;
// allocates nothing; never waits.
#include <cstdint>
#include <cstring>

// The channels looked at: the first `active` entries of each bus of
// `stride` entries, on inBuses buses of the input array and outBuses of
// the output array.
struct YApartShape {
    int32_t inBuses;
    int32_t outBuses;
    int32_t stride;
    int32_t active;
    int32_t frames;
};

class YApartMemo {
public:
    // Sides longer than this together are not kept: 8 channels a side are.
    static constexpr int32_t kPointers = 16;

    // Whether the arrays and shape are the ones last remembered as apart.
    bool Holds(const float* const* inputs, const float* const* outputs, const YApartShape& shape) const {
        if (!kept_ || shape.frames != shape_.frames || shape.inBuses != shape_.inBuses ||
            shape.outBuses != shape_.outBuses || shape.stride != shape_.stride || shape.active != shape_.active) {
            return false;
        }
        return Matches(inputs, shape.inBuses, shape, pointers_) &&
               Matches(outputs, shape.outBuses, shape, pointers_ + shape.inBuses * shape.active);
    }

    // Keeps a finding of apart; any other finding forgets the last.
    void Remember(const float* const* inputs, const float* const* outputs, const YApartShape& shape, bool apart) {
        kept_ = apart && shape.inBuses >= 0 && shape.outBuses >= 0 && shape.active >= 0 &&
                shape.active <= shape.stride && (shape.inBuses + shape.outBuses) * shape.active <= kPointers;
        if (!kept_) {
            return;
        }
        Store(inputs, shape.inBuses, shape, pointers_);
        Store(outputs, shape.outBuses, shape, pointers_ + shape.inBuses * shape.active);
        shape_ = shape;
    }

private:
    static bool Matches(const float* const* array, int32_t buses, const YApartShape& shape, const float* const* kept) {
        if (shape.active == shape.stride) {
            // Whole buses: one run of entries, compared as bytes (the
            // library's compare takes a wide bus's in a few vector steps).
            return std::memcmp(array, kept, size_t(buses * shape.stride) * sizeof(const float*)) == 0;
        }
        for (int32_t b = 0; b < buses; ++b) {
            for (int32_t c = 0; c < shape.active; ++c) {
                if (array[b * shape.stride + c] != *kept++) {
                    return false;
                }
            }
        }
        return true;
    }
    static void Store(const float* const* array, int32_t buses, const YApartShape& shape, const float** kept) {
        for (int32_t b = 0; b < buses; ++b) {
            for (int32_t c = 0; c < shape.active; ++c) {
                *kept++ = array[b * shape.stride + c];
            }
        }
    }

    const float* pointers_[kPointers] = {};
    YApartShape shape_{};
    bool kept_ = false;
};
