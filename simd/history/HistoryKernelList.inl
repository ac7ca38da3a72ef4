// The history kernels, declared once per build namespace by
// HistoryKernels.h.

// to[j - j0] for j0 <= j < j1: the linear interpolation of a resampled
// history, p = j * scale * step in double, k = floor(p), between
// line[k + offset] and line[k + 1 + offset]:
// float((double(line[k + 1 + offset]) - line[k + offset]) * (p - k) + line[k + offset]).
// Every such index lies within line; p >= 0. Each build gives the same bits.
void StretchHistoryRun(float* to, const float* line, int32_t offset, double scale, double step, int32_t j0, int32_t j1);
