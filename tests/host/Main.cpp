#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The JUCE VST3 host needs a message manager: this thread is the host's message thread.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
