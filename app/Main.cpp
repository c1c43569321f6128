/*
 * Console entry point that hands the arguments, both output streams, whether stderr is a terminal
 * and the snapshot command to runCommandLine, and returns its result as the exit code.
 */
#include "app/CommandLine.h"
#include "app/SnapshotCommand.h"

#include <juce_events/juce_events.h>

#include <iostream>

#if JUCE_WINDOWS
 #include <io.h>
 #define RQ5_STDERR_IS_TERMINAL (_isatty (_fileno (stderr)) != 0)
#else
 #include <unistd.h>
 #define RQ5_STDERR_IS_TERMINAL (isatty (STDERR_FILENO) != 0)
#endif

int main (int argc, char* argv[])
{
    // The processor runs timers and async updates; it needs a message manager even offline.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray args;
    // Starting at 1 leaves out the program name, so args[0] is the command word.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const std::vector<rq5::ExtraCommand> editorCommands { { "snapshot", rq5::snapshotUsage, rq5::runSnapshot } };
    return rq5::runCommandLine (args, std::cout, std::cerr, RQ5_STDERR_IS_TERMINAL, editorCommands);
}
