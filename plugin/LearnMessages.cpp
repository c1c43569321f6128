/*
 * Maps an engine's learn state to the status text shown for it.
 */
#include "plugin/LearnMessages.h"

#include "engine/NoiseReducerV2.h"

namespace LearnMessages
{
juce::String forLearnState (int learnState)
{
    if (learnState == NoiseReducerV2::learnShort)
        return shortNoise;
    if (learnState == NoiseReducerV2::learnFailed)
        return failed;
    // Other states give an empty string; the armed text is never returned from here.
    return {};
}
} // namespace LearnMessages
