#pragma once

#include <juce_core/juce_core.h>

namespace orvo::net
{
// The environment variable through which a test points the plug-in at a server of its own.
// Only loopback addresses are honoured, so nothing can send the plug-in's traffic elsewhere.
inline constexpr const char* serviceUrlOverrideVariable = "RQ5_SERVICE_URL";

// "https://" and the service host this module was built for, or the loopback override.
juce::String serviceBaseUrl();

// The base URL of the deployment, ignoring any override.
juce::String deployedServiceBaseUrl();

// `candidate` when it is "http://" or "https://" followed by 127.0.0.1, [::1] or localhost,
// an optional port and nothing else; an empty string otherwise.
juce::String loopbackServiceUrl (const juce::String& candidate);
} // namespace orvo::net
