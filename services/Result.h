#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace orvo::net
{
// The outcome of one HTTP request. Network trouble is a value here, never an exception.
struct Result
{
    enum Status : std::int32_t
    {
        ok = 0,               // the response was read completely within the limits
        connectionFailed = 1, // no response, or the transfer broke off
        tooLarge = 2,         // the response exceeded the maximum size; its body is discarded
        timedOut = 3,         // the total deadline passed
        cancelled = 4         // cancelled before the start or while running
    };

    std::int32_t status = connectionFailed;
    std::int32_t httpCode = 0; // 0 until a response arrived
    juce::String body;         // the response as UTF-8; empty unless status is ok
};
} // namespace orvo::net
