// Outside algorithm texts (presets, host state) through a late slot's
// preparation: the three user parameters substituted, then every braced
// expression evaluated. Three leading bytes pick the parameters; the rest
// is the text. A refused text must end in the slot's YException, nothing
// else, and a prepared text must reach the parser unharmed.
#include <cstddef>
#include <cstdint>

#include "core/errors/YException.h"
#include "dsp/reverbnet/YReverbLimits.h"
#include "dsp/reverbnet/YReverbParser.h"
#include "reverb/YReverbLateEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > size_t(kReverbAlgorithmMaxLength) + 3) {
        return 0;
    }
    double params[3];
    for (int k = 0; k < 3; ++k) {
        params[k] = (double(data[k]) - 128.0) / 127.0;
    }
    YString text;
    for (size_t i = 3; i < size; ++i) {
        text.AppendChar(char16_t(data[i]));
    }
    try {
        const YString prepared = YReverbLateEngine::PrepareText(text, params);
        delete ParseReverbAlgorithm(prepared, 4);
    } catch (const YException&) {
    }
    return 0;
}
