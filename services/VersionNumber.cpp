/*
 * Turns version text into a list of numbers and orders two such lists by value, so "2.0.10" is
 * later than "2.0.9".
 */
#include "services/VersionNumber.h"

namespace orvo::update
{
std::optional<VersionNumber> VersionNumber::parse (const juce::String& text)
{
    auto body = text.trim();
    if (body.startsWithChar ('v'))
        body = body.substring (1);

    // Keeps empty parts, so "2..0", ".2" and "2." are refused.
    const auto pieces = juce::StringArray::fromTokens (body, ".", {});
    // Empty text, or a lone "v", gives no pieces; the loop would then accept it as a version.
    if (body.isEmpty() || pieces.size() > maxParts)
        return std::nullopt;

    VersionNumber version;
    for (const auto& piece : pieces)
    {
        // containsOnly is true for an empty string, hence the separate test.
        if (piece.isEmpty() || piece.length() > maxDigitsPerPart || ! piece.containsOnly ("0123456789"))
            return std::nullopt;
        version.parts.push_back (piece.getLargeIntValue());
    }
    return version;
}

int VersionNumber::compare (const VersionNumber& other) const
{
    const auto count = juce::jmax (parts.size(), other.parts.size());
    for (size_t i = 0; i < count; ++i)
    {
        const auto mine = i < parts.size() ? parts[i] : 0;
        const auto theirs = i < other.parts.size() ? other.parts[i] : 0;
        if (mine != theirs)
            return mine < theirs ? -1 : 1;
    }
    return 0;
}

bool VersionNumber::isNewer (const juce::String& candidate, const juce::String& reference)
{
    const auto a = parse (candidate);
    const auto b = parse (reference);
    return a.has_value() && b.has_value() && a->compare (*b) > 0;
}
} // namespace orvo::update
