#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The processor starts timers and posts async updates, so every test runs with a message
// manager on the main thread; tests call timer and async callbacks directly.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
