#include "dsp/convolution/SpectrumProduct.h"

namespace lh::dsp::baseline {
#include "dsp/convolution/SpectrumProduct.inl"
}
