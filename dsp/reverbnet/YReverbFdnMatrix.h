#pragma once
// The random orthogonal feedback matrix of the N-line networks: one draw
// gives either a Householder reflection I - 2 v v^T or a permutation of
// 2 x 2 rotation blocks between randomly paired rows and columns. The
// network multiplies one to three of them. Every step of the generator
// below is part of the tree's contract: a different number of draws would
// shift every value drawn after it.
#include <cstdint>

// The largest network, and so the largest matrix side.
inline constexpr int32_t kReverbFdnMaxLines = 256;

// Overwrites the n x n row-major matrix (1 <= n <= kReverbFdnMaxLines) and
// steps `random`: 1 + n draws for a reflection, 5 + n / 2 for rotations
// (1 when n is 1).
// set-up thread; allocates nothing
void DrawReverbFeedbackMatrix(float* matrix, int32_t n, uint64_t& random);
