#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The plug-in's editor asks the maker's service for updates; these tests never let it
    // reach anything but the loopback servers they start (the unload test switches it on).
    ::setenv ("RQ5_UPDATE_CHECK", "off", 1);

    // The JUCE VST3 host needs a message manager: this thread is the host's message thread.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
