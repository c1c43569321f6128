#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Keyboard and screen-reader access shared by the editor's own controls: the focus ring, the
// Space/Return activation of buttons, and accessibility handlers built from a control's own
// callbacks.
namespace KeyboardAccess
{
// Space or Return without a modifier: what presses a button.
bool isActivationKey (const juce::KeyPress& key);

// True when the key carries Ctrl, Alt or Command: such keys are shortcuts for the editor and
// the host, never a control's own.
bool hasShortcutModifier (const juce::KeyPress& key);

// The focus ring, drawn inside `area` (a control draws within its own bounds).
void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius);
void drawFocusCircle (juce::Graphics& g, juce::Point<float> centre, float radius);

// Tells a screen reader that the control's value changed (after a key or its own set).
void announceValueChange (juce::Component& component);

// Runs an action on Space or Return pressed while its component has the keyboard: once per
// press, however long the key is held (auto-repeat presses are ignored until the key is up or
// the focus moves).
class Activation : private juce::KeyListener, private juce::FocusChangeListener
{
public:
    Activation (juce::Component& owner, std::function<void()> action);
    ~Activation() override;

    // Space and Return click a framework button; Return alone would otherwise be its only key.
    static std::function<void()> clickOf (juce::Button& button);
    // Space and Return open a combo box's menu.
    static std::function<void()> popupOf (juce::ComboBox& box);

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;
    void globalFocusChanged (juce::Component*) override { held = 0; }

    juce::Component& owner;
    std::function<void()> action;
    int held = 0; // the key code whose press acted and whose release has not come yet
};

// A value a screen reader reads and sets through callbacks. No setter: read-only. No range:
// a text value.
struct ValueCallbacks
{
    std::function<juce::String()> text;
    std::function<double()> value;
    std::function<void (double)> set;
    double minimum = 0.0, maximum = 0.0, interval = 0.0;
};
ValueCallbacks readOnlyText (std::function<juce::String()> text);
std::unique_ptr<juce::AccessibilityValueInterface> makeValueInterface (ValueCallbacks callbacks);

// A control with a value (knob, handle, scale): titled by the component's title, its tooltip
// as help.
std::unique_ptr<juce::AccessibilityHandler> makeSliderHandler (juce::Component& component, ValueCallbacks callbacks);

// A keyboard stop for a part of a component that draws several controls in one (a range
// handle, an EQ handle, a row of the band panel): a child laid over that part that never takes
// the mouse, so clicks and hit tests stay the owner's. It takes the focus with Tab, draws the
// ring, and hands its keys and its screen-reader handler to the owner's callbacks.
class KeyStop : public juce::Component
{
public:
    enum class Ring
    {
        circle,
        rounded
    };

    KeyStop (const juce::String& title, Ring ring);

    std::function<bool (const juce::KeyPress&)> onKey;
    std::function<void (bool focused)> onFocusChange;
    std::function<std::unique_ptr<juce::AccessibilityHandler> (KeyStop&)> makeHandler;

    bool keyPressed (const juce::KeyPress& key) override { return onKey != nullptr && onKey (key); }
    void focusGained (FocusChangeType) override { focusChanged (true); }
    void focusLost (FocusChangeType) override { focusChanged (false); }
    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void focusChanged (bool focused);

    const Ring ring;
};

// A combo box a screen reader names by its title ("Quality", "Source"), with its text as the
// value; the framework's own handler reads the text as the title too.
class TitledComboBox : public juce::ComboBox
{
private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

// A switch with an on/off state (power, delta): checkable, pressed or toggled by `toggle`.
std::unique_ptr<juce::AccessibilityHandler> makeToggleHandler (juce::Component& component, std::function<bool()> isOn,
                                                               std::function<void()> toggle);
} // namespace KeyboardAccess
