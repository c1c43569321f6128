/*
 * Loads the two embedded typefaces once, on first use, and builds fonts of a requested height from
 * them.
 */
#include "ui/EmbeddedTypefaces.h"

#include <RQ5Fonts.h>

#include <array>

namespace orvo::ui
{
namespace
{
// Slot values index this array directly, so its order must follow TypefaceSlot.
const std::array<juce::Typeface::Ptr, 2>& typefaces()
{
    // A function-local static: created once, thread-safely, by whichever editor asks first.
    static const std::array<juce::Typeface::Ptr, 2> faces {
        juce::Typeface::createSystemTypefaceFor (RQ5Fonts::InterRegular_otf, (size_t) RQ5Fonts::InterRegular_otfSize),
        juce::Typeface::createSystemTypefaceFor (RQ5Fonts::InterBold_otf, (size_t) RQ5Fonts::InterBold_otfSize)
    };
    return faces;
}
} // namespace

juce::Typeface::Ptr embeddedTypeface (TypefaceSlot slot)
{
    return typefaces()[(size_t) slot];
}

juce::Font embeddedFont (TypefaceSlot slot, float height)
{
    // A null face leads to the system's default sans-serif, so callers still get a font.
    if (auto face = embeddedTypeface (slot))
        return juce::Font (face).withHeight (height);

    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, juce::Font::plain);
}
} // namespace orvo::ui
