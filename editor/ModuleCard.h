#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A component drawn above the cards that passes the pointer's hover on to what lies beneath it
// (the EQ handles): the card under it stays hovered.
struct HoverPassThrough
{
    virtual ~HoverPassThrough() = default;
    // What the pointer would be over without this component, or null.
    virtual juce::Component* getComponentBeneathPointer() const = 0;
};

// The dark panel of a module (NOISE, RESONANCE, the legacy notice, an EQ band): a rounded body
// outlined in the module's accent, and, when titled, a title band that glows while the module
// is powered. Cards the mouse is not over fade back so that the spectrum behind shows through.
// For screen readers a card is a group holding its controls.
class ModuleCard : public juce::Component
{
public:
    static constexpr float restingAlpha = 0.35f;
    // Share of the remaining distance to the target alpha covered per tick.
    static constexpr float risingStep = 0.45f, fallingStep = 0.18f;

    // Hover override: follow the mouse, or behave as never or always hovered.
    enum class Hover
    {
        followMouse = -1,
        never = 0,
        always = 1
    };

    ModuleCard (const juce::String& title, juce::Colour accent, int titleIndent);

    void setPowered (bool shouldBePowered);
    bool isPowered() const noexcept { return powered; }

    void setHoverOverride (Hover newOverride) { hoverOverride = newOverride; }
    // The override, or whether a mouse (or any dragging pointer) is over the card or a child,
    // also through a HoverPassThrough above it.
    bool isHovered() const;

    // One tick of fading towards fully opaque (forced or hovered) or the resting alpha.
    void stepFade (bool forced);
    float getTargetAlpha() const noexcept { return targetAlpha; }
    float getFadeAlpha() const noexcept { return fadeAlpha; }

    const juce::String& getCardTitle() const noexcept { return title; }
    // A card that shows one of several things (the EQ band panel) retitles itself.
    void setCardTitle (const juce::String& newTitle);

    void paint (juce::Graphics&) override;

private:
    // A group a screen reader names by the card's title (the legacy card's by its own title).
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::String title;
    juce::Colour accent;
    int titleIndent;
    float targetAlpha = 1.0f;
    // Kept apart from the component's own alpha, which is stored in steps of 1/255 and would
    // stall the slow fade short of its target.
    float fadeAlpha = 1.0f;
    Hover hoverOverride = Hover::followMouse;
    bool powered = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleCard)
};
