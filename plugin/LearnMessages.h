#pragma once

#include <juce_core/juce_core.h>

// What the LEARN button's status line says about a learn's result, for the editor and the
// renderer alike.
namespace LearnMessages
{
inline constexpr const char* armed = "LEARN starts when audio plays. Play a part with noise only.";
inline constexpr const char* shortNoise = "LEARN: only a short noise-only part was found. LEARN again if noise remains.";
inline constexpr const char* failed = "LEARN failed: too little noise-only audio. Stop playing and LEARN again.";

// The text for a learn's result (LearnStatus::Result), empty for results that need none.
juce::String forLearnState (int learnState);
} // namespace LearnMessages
