#pragma once
// The contract of every host chunk loader: a refused chunk leaves the state
// exactly as it was; what an accepted one saves loads again, and from the
// third round on saves the same bytes (a text holding an encoded lone
// surrogate reads back as its bytes on the first round and is stable from
// then on; a chunk in a compressed or older form saves in the current one).
// Anything else (a crash, a sanitizer report, an exception out of the load,
// a save that fails) is a fault.
#include <cstdint>
#include <cstdlib>
#include <string>

// save() gives the state's bytes (aborting when it cannot); load(data, size)
// hands bytes to the loader and tells whether it took them.
template <typename Save, typename Load>
void CheckChunkLoad(const uint8_t* data, size_t size, Save&& save, Load&& load) {
    const std::string before = save();
    if (!load(data, size)) {
        if (save() != before) {
            std::abort();  // a refused chunk changed the state
        }
        return;
    }
    const auto reload = [&load](const std::string& bytes) {
        return load(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    std::string saved = save();
    for (int pass = 0; pass < 2; ++pass) {
        if (!reload(saved)) {
            std::abort();  // the loader refused its own save
        }
        saved = save();
    }
    if (!reload(saved) || save() != saved) {
        std::abort();
    }
}
