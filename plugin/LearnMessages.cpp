/*
 * Picks the status text for a learn result; codes other than shortNoise and failed give an empty
 * string.
 */
#include "plugin/LearnMessages.h"

#include "plugin/LearnStatus.h"

namespace LearnMessages
{
juce::String forLearnState (int learnState)
{
    if (learnState == LearnStatus::shortNoise)
        return shortNoise;
    if (learnState == LearnStatus::failed)
        return failed;
    return {};
}
} // namespace LearnMessages
