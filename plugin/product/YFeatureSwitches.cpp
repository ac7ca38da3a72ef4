/*
 * Copies the definition's feature switches and nested-host counts into the shared settings record.
 * Three name tables are paired by position with three byte arrays, and ReadRun fills each array
 * from its table. The counts between them are read one by one with their own defaults.
 */
#include "plugin/product/YFeatureSwitches.h"

#include "plugin/product/YPluginDefinition.h"

namespace {

// The shared record keeps the switches in runs of bytes between the counts;
// each run is named in the order of its fields.
constexpr const char* kFirstRun[] = {"OscAutomateStepSequencer",  "OscAutomateCustomShape", "OscAutomateTransform",
                                     "OscAutomateShapeHarmonics", "OscAutomateHarmonics",   "ModulatorAutomateShape"};
// Position alone binds a name to its byte: "DynamicsAutomateEq", the third entry, lands in
// switches8[2], so reordering the table would move the switches.
constexpr const char* kSecondRun[] = {"FreeformEqAutomateShape",   "DynamicsAutomateCustomShape",
                                      "DynamicsAutomateEq",        "VastraAutomateTaps",
                                      "VastraAutomateMPRanges",    "KestrilAutomateMPRanges",
                                      "KestrilAutomateFollowerEq", "KestrilAutomateFollowerTransform"};
constexpr const char* kThirdRun[] = {"SpectralDynamicsAutomateShapes", "TransientAutomateShapes",
                                     "TransformerAutomateShapes"};

// N is deduced from both arrays, so a table whose length differs from its field array does not
// compile.
template <size_t N>
void ReadRun(uint8_t (&fields)[N], const char* const (&names)[N], const YPluginDefinition& definition) {
    for (size_t i = 0; i < N; ++i) {
        fields[i] = static_cast<uint8_t>(definition.ReadInt(names[i], 0));
    }
}

}  // namespace

void ReadFeatureSwitches(YPluginSharedState& shared, const YPluginDefinition& definition) {
    ReadRun(shared.switches6, kFirstRun, definition);
    shared.nestedModulatorCount = definition.ReadInt("ModularExMods", 1);
    shared.nestedMultiParameterCount = definition.ReadInt("ModularExMPs", 0);
    ReadRun(shared.switches8, kSecondRun, definition);
    shared.values[0] = definition.ReadInt("KestrilModulators", 0);
    shared.values[1] = definition.ReadInt("VastraModulators", 0);
    ReadRun(shared.switches3, kThirdRun, definition);
}
