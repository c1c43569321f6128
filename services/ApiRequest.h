#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace orvo::update::api
{
// A request to the maker's web service: the path is appended to the service's base URL.
struct Request
{
    juce::String method { "GET" };
    juce::String path;
    juce::String body;
    juce::String bearerToken;
    std::int64_t maxResponseBytes = 65536;
    std::function<bool()> shouldCancel;
};
} // namespace orvo::update::api
