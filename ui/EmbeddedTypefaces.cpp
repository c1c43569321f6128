#include "ui/EmbeddedTypefaces.h"

#include <RQ5Fonts.h>

#include <array>

namespace orvo::ui
{
namespace
{
// Created once, thread-safely, by whichever editor asks first, and released when the framework
// shuts down (the last plug-in instance goes): the glyphs they cache are leak-checked objects
// whose counts are statics that a static of ours would outlive.
struct Typefaces : juce::DeletedAtShutdown
{
    ~Typefaces() override { clearSingletonInstance(); }

    const std::array<juce::Typeface::Ptr, 2> faces {
        juce::Typeface::createSystemTypefaceFor (RQ5Fonts::InterRegular_otf, (size_t) RQ5Fonts::InterRegular_otfSize),
        juce::Typeface::createSystemTypefaceFor (RQ5Fonts::InterBold_otf, (size_t) RQ5Fonts::InterBold_otfSize)
    };

    JUCE_DECLARE_SINGLETON (Typefaces, false)
};

JUCE_IMPLEMENT_SINGLETON (Typefaces)
} // namespace

juce::Typeface::Ptr embeddedTypeface (TypefaceSlot slot)
{
    return Typefaces::getInstance()->faces[(size_t) slot];
}

juce::Font embeddedFont (TypefaceSlot slot, float height)
{
    // A null face leads to the system's default sans-serif, so callers still get a font.
    if (auto face = embeddedTypeface (slot))
        return juce::Font (face).withHeight (height);

    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, juce::Font::plain);
}
} // namespace orvo::ui
