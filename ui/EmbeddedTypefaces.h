#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvo::ui
{
// The two cuts of the Inter typeface compiled into the module. Every editor and dialog of the
// process shares one pair of typeface objects, made from memory on first use.
enum class TypefaceSlot
{
    regular = 0,
    bold = 1
};

// The typeface in a slot, or null if the font data could not be turned into a typeface.
juce::Typeface::Ptr embeddedTypeface (TypefaceSlot slot);

// A font of the given height from a slot's typeface; the framework's default sans-serif font
// at that height when the slot is empty.
juce::Font embeddedFont (TypefaceSlot slot, float height);
} // namespace orvo::ui
