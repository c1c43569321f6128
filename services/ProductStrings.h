#pragma once

#include <juce_core/juce_core.h>

namespace orvo::help
{
// How the product names itself to the service and in the help menu.
struct ProductStrings
{
    juce::String name;       // "RQ-5"
    juce::String id;         // "rq5": the product code in lower case, used in service paths
    juce::String version;    // "2.0.0"
    juce::String manualPath; // below the service base URL; empty when there is no manual

    static ProductStrings current();
};
} // namespace orvo::help
