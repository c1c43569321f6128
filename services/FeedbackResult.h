#pragma once

#include <juce_core/juce_core.h>

namespace orvo::help
{
// The outcome of sending feedback, as the feedback form shows it.
struct Result
{
    bool ok = false;
    juce::String code; // a short machine word on failure; the server's message or "received" on success
};
} // namespace orvo::help
