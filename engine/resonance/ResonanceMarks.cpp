/*
 * Converts the pinned and excluded frequencies to an XML element and back. toXml() writes the
 * marks as they are held; the checks sit in fromXml(), which gives finite, limited values and
 * counts that fit the arrays.
 */
#include "engine/resonance/ResonanceMarks.h"

namespace
{
constexpr float maxCutDb = 24.0f;
constexpr float minWidthOct = 1.0f / 24.0f;
constexpr float maxWidthOct = 4.0f;
} // namespace

std::unique_ptr<juce::XmlElement> ResonanceMarks::toXml() const
{
    if (isEmpty())
        return nullptr;

    auto element = std::make_unique<juce::XmlElement> ("ResoMarksV2");
    for (int i = 0; i < numPins; ++i)
    {
        auto* pin = element->createNewChildElement ("Pin");
        pin->setAttribute ("hz", (double) pins[(size_t) i].hz);
        pin->setAttribute ("cutDb", (double) pins[(size_t) i].cutDb);
        pin->setAttribute ("widthOct", (double) pins[(size_t) i].widthOct);
    }
    for (int i = 0; i < numExclusions; ++i)
    {
        auto* exclude = element->createNewChildElement ("Exclude");
        exclude->setAttribute ("hz", (double) exclusions[(size_t) i].hz);
        exclude->setAttribute ("widthOct", (double) exclusions[(size_t) i].widthOct);
    }
    return element;
}

ResonanceMarks ResonanceMarks::fromXml (const juce::XmlElement* element)
{
    ResonanceMarks marks;
    if (element == nullptr)
        return marks;

    for (const auto* child : element->getChildIterator())
    {
        const bool isPin = child->hasTagName ("Pin");
        if (! isPin && ! child->hasTagName ("Exclude"))
            continue;

        Mark mark;
        // A missing attribute reads as 0, so a mark without "hz" falls to the 20 Hz test, while
        // one without "widthOct" is kept at the minimum width.
        mark.hz = (float) child->getDoubleAttribute ("hz");
        mark.cutDb = isPin ? (float) child->getDoubleAttribute ("cutDb") : 0.0f;
        mark.widthOct = (float) child->getDoubleAttribute ("widthOct");

        // Finiteness has to be tested before the limits below, because a NaN compares false with
        // both bounds and would pass through jlimit unchanged.
        if (! std::isfinite (mark.hz) || ! std::isfinite (mark.cutDb) || ! std::isfinite (mark.widthOct) || mark.hz < 20.0f
            || mark.hz > 20000.0f)
            continue;

        mark.cutDb = juce::jlimit (0.0f, maxCutDb, mark.cutDb);
        mark.widthOct = juce::jlimit (minWidthOct, maxWidthOct, mark.widthOct);

        auto& count = isPin ? marks.numPins : marks.numExclusions;
        auto& list = isPin ? marks.pins : marks.exclusions;
        // Surplus marks are skipped without ending the loop, so a full pin list does not keep
        // later exclusions out.
        if (count < maxMarks)
            list[(size_t) count++] = mark;
    }
    return marks;
}
