#pragma once
// The product's choice of which hidden editing features of the modules are
// automatable, and how many modulators and MultiParameters some modules
// get. Read once from the definition into the settings every plug-in of
// the tree shares, before any module exists, so modules made later read the
// product's choice instead of their own defaults.
#include <cstdint>

#include "plugin/core/YPluginOptions.h"

class YPluginDefinition;

// Every field is written: an attribute the definition lacks gives the
// field its absent value, so a second read resets it. Values are cut to the
// field's width. set-up thread; allocates nothing.
void ReadFeatureSwitches(YPluginSharedState& shared, const YPluginDefinition& definition);
