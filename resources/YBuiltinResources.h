#pragma once
// Data the product carries inside the library: each block is a settings tree
// in zlib-compressed YBX, packed from resources/*.xml when the library is
// built. Readers borrow the bytes through a memory stream; nothing copies or
// frees them.
#include <cstdint>

struct YBuiltinResource {
    const uint8_t* data;
    int64_t size;
};

// The product's definition: identity, counts, feature switches, layouts.
extern const YBuiltinResource kBuiltinPluginDefinition;
// The module chain that every initialisation loads.
extern const YBuiltinResource kBuiltinDefaultConfiguration;
// The factory presets a new user presets folder starts with: "file"
// elements, each with its "path" below the folder and the ".preset" tree.
extern const YBuiltinResource kBuiltinFactoryPresets;
// The help texts several modules share: "text" elements, each with the
// key ("name") the library's text table files it under and its mark-up
// ("value").
extern const YBuiltinResource kBuiltinLibraryTexts;
