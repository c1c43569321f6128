#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The large knobs of the module cards: a dark orb that fills with an animated liquid while its
// module is on, a 270° track with the value as a glowing arc, the value as text and a caption
// below. Dragging up raises the value: the whole range takes 180 units of travel, and each drag
// is one gesture on the value parameter. Grabbing the knob of a module that is off switches the
// module on. With the keyboard focus, arrows step the value, Page Up/Down take ten steps,
// Home/End go to the ends and Return to the default; each key is one gesture.
class ReductionKnob : public juce::Component, public juce::SettableTooltipClient
{
public:
    // How the value is written: the normalised value as a whole percentage, or the parameter's
    // own text (with its unit).
    enum TextMode
    {
        percentText = 0,
        parameterText = 1
    };

    static constexpr float dragRange = 180.0f;
    static constexpr float startAngle = 3.92699f, sweepAngle = 4.71239f; // 225°, 270° clockwise from 12 o'clock

    ReductionKnob (juce::AudioProcessorValueTreeState& tree, const juce::String& valueId, const juce::String& powerId,
                   const juce::String& caption, bool resonanceColours, int textMode = percentText);
    ~ReductionKnob() override;

    // Points the knob at other parameters (the engine generation changed). A drag in progress
    // is ended first, so its gesture stays paired.
    void rebind (const juce::String& valueId, const juce::String& powerId, int textMode);

    void setCaption (const juce::String& newCaption);
    const juce::String& getCaption() const noexcept { return caption; }

    juce::RangedAudioParameter* getValueParameter() const noexcept { return value; }
    juce::RangedAudioParameter* getPowerParameter() const noexcept { return power; }
    bool isPowered() const;
    bool isDragging() const noexcept { return dragging; }
    // The text the knob shows for its current value.
    juce::String getValueText() const;

    // The value one arrow key moves, in the parameter's units: a hundredth of the range on a
    // whole number of the parameter's steps.
    float keyStep() const;
    // The normalised value a key leads to, or a negative number for a key the knob does not use.
    float valueForKey (const juce::KeyPress& key) const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    // Opens the value's gesture, switching the module on inside it when it is off.
    void beginEdit();
    // One complete edit to a normalised value (a key press, a screen reader's set).
    void setAsGesture (float normalised);

    struct Rgb
    {
        float r = 0.0f, g = 0.0f, b = 0.0f;
    };

    void endDrag();
    void paintOrbLiquid (juce::Graphics&, juce::Rectangle<float> orb, float pixelScale);
    void paintValueRing (juce::Graphics&, float cx, float cy, float radius, float normalised, float pixelScale);
    void paintValueText (juce::Graphics&, float cx, float cy, bool powered);

    juce::AudioProcessorValueTreeState& tree;
    juce::RangedAudioParameter* value = nullptr;
    juce::RangedAudioParameter* power = nullptr;
    juce::String caption;
    const bool resonanceColours;
    int textMode;
    // Each knob's liquid runs at its own place in the pattern.
    const float phase;

    bool dragging = false;
    float pressY = 0.0f, valueAtPress = 0.0f;

    std::array<Rgb, 257> deepToMid {}, midToLight {}, mutedDeepToMid {};
    juce::Image liquid;

    juce::Image ring;
    float ringValue = -1.0f, ringRadius = -1.0f;

    // The value text with its soft halo and glow, rebuilt with the text, its place or the scale.
    juce::String outlinedText;
    juce::Point<float> outlinedAt;
    float outlinedScale = 0.0f;
    juce::Image textImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReductionKnob)
};
