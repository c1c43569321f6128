#pragma once

#include <juce_core/juce_core.h>

namespace orvo::net
{
// One request as the layer sends it. The body goes out (as UTF-8) only for POST and PUT.
struct HttpRequest
{
    juce::String method { "GET" }; // "GET", "POST", "PUT" or any other verb
    juce::URL url;
    juce::String body;
    juce::String bearerToken; // empty: no Authorization header
};
} // namespace orvo::net
