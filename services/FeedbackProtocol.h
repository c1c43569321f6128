#pragma once

#include "services/FeedbackResult.h"
#include "services/ProductStrings.h"
#include "services/Result.h"

namespace orvo::help
{
// What the feedback form sends to "/v1/<product id>/feedback" and how it reads the answer.
struct FeedbackProtocol
{
    // The request body: one line of JSON with "category", "message" (trimmed), "plugin_name",
    // "plugin_version", "os_name" and "daw_name" in this order, each cut to its maximum length.
    static juce::String requestBody (const juce::String& category, const juce::String& message, const ProductStrings& product,
                                     const juce::String& osName, const juce::String& dawName);

    static juce::String feedbackPath (const ProductStrings& product) { return "/v1/" + product.id + "/feedback"; }

    // The transport's result as the form reports it: "network_unreachable", "bad_response",
    // "rate_limited", "http_<code>", or the server's own message.
    static Result interpretReply (const net::Result& reply);

    // A reply body is parsed only when it is at most 8192 bytes of UTF-8, starts with "{"
    // (after an optional byte-order mark and white space) and nests "{" and "[" at most four
    // deep outside strings, so a hostile reply cannot make the parser recurse deeply.
    static bool isReasonableJsonObject (const juce::String& body);

    static constexpr int maxMessageLength = 4000;
    static constexpr int maxReplyBytes = 8192;
    static constexpr int maxNesting = 4;
};
} // namespace orvo::help
