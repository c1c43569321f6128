#include "plugin/SourcePresets.h"

#include "plugin/ParameterTable.h"

#include <array>
#include <cmath>

namespace SourcePresets
{
namespace
{
// Guitars, bass, keys and full mixes carry tonal sustain that a deep fixed floor would thin
// out: they get a deeper floor that rises with the signal.
const std::array<Row, numSources> rows { {
    { -25.0f, false, -10.0f }, // Universal
    { -25.0f, false, -10.0f }, // Vocal
    { -25.0f, false, -10.0f }, // Dialogue
    { -35.0f, true, -10.0f },  // Electric Guitar
    { -25.0f, false, -10.0f }, // Acoustic Guitar
    { -35.0f, true, -15.0f },  // Bass
    { -25.0f, false, -10.0f }, // Drum
    { -25.0f, false, -10.0f }, // Piano
    { -35.0f, true, -15.0f },  // Keys
    { -25.0f, false, -10.0f }, // Strings
    { -25.0f, false, -10.0f }, // Brass
    { -25.0f, false, -10.0f }, // Woodwind
    { -35.0f, true, 5.0f },    // Mix
} };

constexpr float userMovedTolerance = 0.25f;
} // namespace

const Row& row (int sourceIndex)
{
    return rows[(size_t) juce::jlimit (0, numSources - 1, sourceIndex)];
}

ParameterValueMap presetChanges (int fromIndex, int toIndex, const std::function<float (const char* id)>& presentValue)
{
    const Row& from = row (fromIndex);
    const Row& to = row (toIndex);

    const std::pair<const char*, std::pair<float, float>> settings[] = {
        { ParameterIds::nrFloor, { from.floorDb, to.floorDb } },
        { ParameterIds::nrAdaptOn, { from.adaptiveOn ? 1.0f : 0.0f, to.adaptiveOn ? 1.0f : 0.0f } },
        { ParameterIds::nrAdapt, { from.adaptiveDb, to.adaptiveDb } },
    };

    ParameterValueMap changes;
    for (const auto& [id, values] : settings)
    {
        const auto [a, b] = values;
        if (a == b || std::abs (presentValue (id) - a) > userMovedTolerance)
            continue;
        changes[id] = b;
    }
    return changes;
}
} // namespace SourcePresets
