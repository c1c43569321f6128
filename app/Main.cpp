#include "app/CommandLine.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    // The processor runs timers and async updates; it needs a message manager even offline.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return rq5::runCommandLine (args, std::cout, std::cerr);
}
