#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <limits>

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

    // A response's bytes as the body. Bytes that are not valid UTF-8, or hold a zero byte, give
    // an empty body, which every reader refuses: the framework's strings assume valid UTF-8 and
    // end at the first zero, and its parsers step past a broken sequence or a zero at the end.
    static juce::String bodyText (const void* bytes, size_t numBytes)
    {
        const auto* text = static_cast<const char*> (bytes);
        if (text == nullptr || numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max()
            || std::memchr (text, 0, numBytes) != nullptr
            || ! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (numBytes)))
            return {};
        return juce::String::fromUTF8 (text, static_cast<int> (numBytes));
    }
};
} // namespace orvo::net
