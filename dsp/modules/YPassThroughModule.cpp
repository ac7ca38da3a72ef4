#include "dsp/modules/YPassThroughModule.h"

#include <cstring>

YPassThroughModule::YPassThroughModule(const YPluginCreateInfo& info, const char* name, const char* category,
                                       int32_t inputs)
    : YAudioPlugin(info), declaredInputs_(inputs) {
    SetNameAndCategory(YString::Literal(name), YString::Literal(category));
    inputBusCount_ = inputs == kVariableInputs ? 1 : inputs;
    inputBusesUsed_ = inputBusCount_;
}

void YPassThroughModule::ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) {
    if (outputs == nullptr || frames <= 0) {
        return;
    }
    const size_t bytes = sizeof(float) * static_cast<size_t>(frames);
    for (int32_t c = 0; c < GetProcessedChannelCount(); ++c) {
        const float* in = inputs != nullptr ? inputs[c] : nullptr;
        if (outputs[c] == nullptr || in == outputs[c]) {
            continue;
        }
        if (in != nullptr) {
            std::memmove(outputs[c], in, bytes);
        } else {
            std::memset(outputs[c], 0, bytes);
        }
    }
}
