#pragma once

// Runs rq5 commands in-process, as the command-line tests do.
#include "app/AudioFileIO.h"
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace testing_support
{
struct CommandResult
{
    int exitCode;
    std::string out, err;
};

inline CommandResult runRq5 (const juce::StringArray& args)
{
    std::ostringstream out, err;
    const int code = rq5::runCommandLine (args, out, err);
    return { code, out.str(), err.str() };
}
// Reads a file the command wrote; a file that does not read is a test failure.
inline rq5::LoadedAudio readAudio (const juce::File& file)
{
    rq5::LoadedAudio audio;
    juce::String error;
    EXPECT_TRUE (rq5::readAudioFile (file, audio, error)) << error;
    return audio;
}
} // namespace testing_support
