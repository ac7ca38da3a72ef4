#include "dsp/convolution/SpectrumProduct.h"

namespace lh::dsp::avx2 {
#include "dsp/convolution/SpectrumProduct.inl"
}
