#pragma once

#include "services/FeedbackResult.h"
#include "services/ProductStrings.h"

#include <functional>

namespace orvo::help
{
// Sends one piece of feedback and reports the outcome on the message thread.
using FeedbackSender =
    std::function<void (const juce::String& category, const juce::String& message, std::function<void (Result)> onDone)>;

// Where and how the default sender talks to the service (tests shorten the deadlines).
struct FeedbackTransport
{
    juce::String baseUrl;
    int totalTimeoutMs = 20000;
    int connectTimeoutMs = 8000;
    std::function<bool (std::function<void()>)> launcher;
    juce::String osName;
    juce::String dawName;

    // The service base URL, detached threads, this system's and this host's names.
    static FeedbackTransport standard();
};

// Posts the request body on a detached thread, once, without retrying. While no processor
// instance is alive (the module may be unloading) it neither sends nor reports.
FeedbackSender makeFeedbackSender (const ProductStrings& product, const FeedbackTransport& transport);
} // namespace orvo::help
