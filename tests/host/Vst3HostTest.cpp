/*
 * Runs one always-passing GoogleTest case, with JUCE initialised until the tests return.
 */
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
TEST (Vst3Host, placeholder) { SUCCEED(); }
int main (int argc, char** argv) { ::testing::InitGoogleTest (&argc, argv); juce::ScopedJuceInitialiser_GUI j; return RUN_ALL_TESTS(); }
