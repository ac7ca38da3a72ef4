// Modular graph settings into a modular host, through the host chunk in
// every form the chunk reader takes. A chunk either loads or is refused;
// either way the host then holds a graph it can run: one block through it
// gives finite output, and its state saves and loads back to the same
// bytes. Anything else (a crash, a sanitizer report, an exception out of
// LoadChunk, a graph that does not go round) is a fault.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "io/streams/YMemoryStream.h"
#include "tests/plugin/modular/ModularHost.h"

namespace {

std::string SaveState(YAudioPlugin& plugin) {
    YMemoryStream stream;
    if (!plugin.SaveChunk(stream)) {
        std::abort();
    }
    return std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize()));
}

lh::test::TestModularHost& Host() {
    static lh::test::TestModularHost* host = [] {
        auto* h = new lh::test::TestModularHost();
        h->Initialize();
        h->Configure(48000.0, 2, 64, 2, 1);
        h->SetGraphInputCount(2);
        return h;
    }();
    return *host;
}

void RunBlock(lh::test::TestModularHost& host) {
    static lh::test::Buffers buffers(2, 1, host.GetBusStride(), 64);
    for (auto& channel : buffers.in) {
        for (size_t i = 0; i < channel.size(); ++i) {
            channel[i] = float(i % 7) * 0.1f;
        }
    }
    buffers.Run(host);
    for (auto& channel : buffers.out) {
        for (float y : channel) {
            if (!std::isfinite(y)) {
                std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lh::test::TestModularHost& host = Host();
    host.LoadChunk(data, int64_t(size));
    host.TakeLoadReport();
    RunBlock(host);
    // Whatever loaded goes round: a second pass through save and load
    // changes nothing.
    const std::string once = SaveState(host);
    if (!host.LoadChunk(once.data(), int64_t(once.size())) || SaveState(host) != once) {
        std::abort();
    }
    host.TakeLoadReport();
    return 0;
}
