#pragma once

// Runs rq5 commands in-process, as the command-line tests do.
#include "app/CommandLine.h"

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
} // namespace testing_support
