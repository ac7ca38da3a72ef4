#include "dsp/midi/YMIDIProcessorBase.h"

void YMIDIProcessorBase::DispatchHandler10(int32_t number, double value, int32_t channel, uint8_t flag) {
    YScopedLock hold(processorLock_);
    for (YMIDIProcessorBase* processor : subProcessors_) {
        if (processor->IsMIDIEnabled() && processor->ListensOn(channel)) {
            processor->DispatchHandler10(number, value, channel, flag);
        }
    }
}

void YMIDIProcessorBase::Reset() {
    YScopedLock hold(processorLock_);
    for (YMIDIProcessorBase* processor : subProcessors_) {
        if (processor->IsMIDIEnabled()) {
            processor->Reset();
        }
    }
}

void YMIDIProcessorBase::AddSubProcessor(YMIDIProcessorBase* processor) {
    YScopedLock hold(processorLock_);
    subProcessors_.Append(processor);
}

bool YMIDIProcessorBase::RemoveSubProcessor(const YMIDIProcessorBase* processor) {
    YScopedLock hold(processorLock_);
    for (int32_t i = 0; i < subProcessors_.GetCount(); ++i) {
        if (subProcessors_[i] == processor) {
            subProcessors_.RemoveAt(i);
            return true;
        }
    }
    return false;
}
