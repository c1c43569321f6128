#pragma once

#include "services/Result.h"

#include <juce_core/juce_core.h>

namespace orvo::update
{
// What the service's answer to "/v1/products/<name>/latest" says, once it passed every check.
struct UpdateReply
{
    bool success = false;
    juce::String latestVersion;
    juce::String pageUrl;

    // Success needs: transport ok, HTTP 200, a JSON object whose "status" is "ok", whose
    // "product" is the product name, whose "latest_version" is a valid version and whose
    // "page_url" is an acceptable page on the service. Anything else is a failed reply with
    // empty fields.
    static UpdateReply evaluate (const net::Result& result, const juce::String& productName, const juce::String& baseUrl);

    // A page the browser may be sent to: not empty, at most 512 characters, no white space,
    // backslash or control character, and the base URL itself or a path below it (pages on
    // other hosts are never opened).
    static bool isAcceptablePageUrl (const juce::String& url, const juce::String& baseUrl);

    static constexpr int maxPageUrlLength = 512;
    static constexpr int maxReplyBytes = 16384;
};
} // namespace orvo::update
