#pragma once

#include "plugin/ParameterValues.h"

#include <functional>

// Noise floor settings suited to each kind of material, indexed by the `source` choice.
namespace SourcePresets
{
struct Row
{
    float floorDb;
    bool adaptiveOn;
    float adaptiveDb;
};

inline constexpr int numSources = 13;

const Row& row (int sourceIndex);

// The floor settings to change when going from one source to another: a setting changes only
// when the two rows differ and the user has not moved it away from the first row's value
// (more than 0.25 off). `presentValue` gives a parameter's value in its own units.
ParameterValueMap presetChanges (int fromIndex, int toIndex, const std::function<float (const char* id)>& presentValue);
} // namespace SourcePresets
