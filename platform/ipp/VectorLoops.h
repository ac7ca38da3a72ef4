#pragma once
// The argument checks and element loops the vector primitives share
// (internal to platform/ipp).
#include "platform/ipp/Core.h"

namespace lh::platform::ipp {

// NullPtrErr when a pointer is null, SizeErr when len < 1, else NoErr.
template <class... Pointers>
Status CheckArgs(int len, const Pointers*... pointers) {
    if ((!pointers || ...)) {
        return Status::NullPtrErr;
    }
    return len < 1 ? Status::SizeErr : Status::NoErr;
}

// dst[i] = op(src[i]) after the checks; dst may be src.
template <class S, class D, class Op>
Status Map(const S* src, D* dst, int len, Op op) {
    if (const Status s = CheckArgs(len, src, dst); s != Status::NoErr) {
        return s;
    }
    for (int i = 0; i < len; ++i) {
        dst[i] = op(src[i]);
    }
    return Status::NoErr;
}

// dst[i] = op(a[i], b[i]) after the checks; dst may be a or b.
template <class S, class D, class Op>
Status Zip(const S* a, const S* b, D* dst, int len, Op op) {
    if (const Status s = CheckArgs(len, a, b, dst); s != Status::NoErr) {
        return s;
    }
    for (int i = 0; i < len; ++i) {
        dst[i] = op(a[i], b[i]);
    }
    return Status::NoErr;
}

}  // namespace lh::platform::ipp
