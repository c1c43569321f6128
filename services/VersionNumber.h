#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace orvo::update
{
// A product version as the service and the state file write it: after trimming, an optional
// "v", then 1 to 6 dot-separated parts of 1 to 9 decimal digits ("2.0.1", "v2.0").
class VersionNumber
{
public:
    static std::optional<VersionNumber> parse (const juce::String& text);
    static bool isValid (const juce::String& text) { return parse (text).has_value(); }

    // True when `candidate` is a later version than `reference`; an invalid version is never
    // newer than anything, and nothing is newer than an invalid reference.
    static bool isNewer (const juce::String& candidate, const juce::String& reference);

    // Part by part, the shorter padded with zeros: negative, zero or positive.
    int compare (const VersionNumber& other) const;

    static constexpr int maxParts = 6;
    static constexpr int maxDigitsPerPart = 9;

private:
    std::vector<juce::int64> parts;
};
} // namespace orvo::update
