/*
 * Places a focusable stop over each band handle of the EQ curve and turns its key presses into
 * parameter changes. nudge keeps a parameter's change gesture open across repeated presses and
 * lists it in open, so a held arrow key is one gesture to the host. endBurst closes all listed
 * gestures, for instance when the focus moves to another control or before Space or Return acts.
 * After a key has changed a value, handleKey calls place, because the stop has to follow its
 * handle.
 */
#include "editor/EqHandleKeys.h"

#include "editor/EqBandPanel.h"
#include "editor/ParameterEdit.h"

EqHandleKeys::EqHandleKeys (EQCurveComponent& eqCurve) : curve (eqCurve)
{
    for (int band = 0; band < numBands; ++band)
    {
        auto stop = std::make_unique<KeyboardAccess::KeyStop> ("EQ band " + juce::String (band + 1),
                                                               KeyboardAccess::KeyStop::Ring::circle);
        stop->onKey = [this, band] (const juce::KeyPress& key) { return handleKey (band, key); };
        stop->onFocusChange = [this, band] (bool focused)
        {
            if (focused)
                curve.selectBand (band);
            // Moving on to another control ends the burst; the window losing the focus (nothing
            // has it then) leaves that to the pause.
            else if (juce::Component::getCurrentlyFocusedComponent() != nullptr)
                endBurst();
        };
        stop->makeHandler = [this, band] (juce::Component& component) { return makeHandler (band, component); };
        stops[(size_t) band] = std::move (stop);
    }
}

EqHandleKeys::~EqHandleKeys()
{
    endBurst();
}

// The curve has to be a child of parent already: its index puts the stops directly above it, and
// place takes its bounds as parent coordinates. With the curve at index 2 the stops go to 3, 4 and
// so on.
void EqHandleKeys::addTo (juce::Component& parent, int firstOrder)
{
    for (int band = 0; band < numBands; ++band)
    {
        getStop (band).setExplicitFocusOrder (firstOrder + band);
        parent.addAndMakeVisible (getStop (band), parent.getIndexOfChildComponent (&curve) + 1 + band);
    }
    place();
}

void EqHandleKeys::place()
{
    // Handle discs are 16 units across; the ring sits just outside.
    for (int band = 0; band < numBands; ++band)
    {
        // Handle positions are relative to the curve, but the stops are its siblings, so the
        // curve's corner is added: a curve at (10, 50) with a handle at (100, 40) centres the stop
        // on (110, 90).
        const auto at = curve.getBounds().toFloat().getTopLeft() + curve.getHandlePosition (band);
        getStop (band).setBounds (juce::Rectangle<int> (24, 24).withCentre (at.roundToInt()));
    }
}

// Takes a normalised target. A parameter's gesture is begun once per burst, however many presses
// follow, and several can be open together, such as gain and frequency.
void EqHandleKeys::nudge (juce::RangedAudioParameter* parameter, float normalised)
{
    if (parameter == nullptr)
        return;
    if (std::find (open.begin(), open.end(), parameter) == open.end())
    {
        parameter->beginChangeGesture();
        open.push_back (parameter);
    }
    const auto& range = parameter->getNormalisableRange();
    const float snapped =
        range.convertTo0to1 (range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised))));
    // At an end of the range the snapped value can equal the present one and nothing is sent, but
    // the timer below still restarts, so the pause counts from the last press.
    if (snapped != parameter->getValue())
        parameter->setValueNotifyingHost (snapped);
    startTimer (burstPauseMs);
}

void EqHandleKeys::endBurst()
{
    stopTimer();
    // Moved out first: ending a gesture may call back into the editor.
    const auto ending = std::move (open);
    // A moved-from vector has no promised content; clearing it makes sure that a nested call to
    // endBurst finds nothing left to end.
    open.clear();
    for (auto* parameter : ending)
        parameter->endChangeGesture();
}

bool EqHandleKeys::handleKey (int band, const juce::KeyPress& key)
{
    const auto& b = curve.getBandParameters (band);
    const auto mods = key.getModifiers();
    // Command is Ctrl except on macOS.
    if (mods.isAltDown() || (mods.isCommandDown() && ! mods.isCtrlDown()))
        return false;
    const int code = key.getKeyCode();
    const bool vertical = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;
    const float sign = (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey) ? 1.0f : -1.0f;

    // Shift or Ctrl with Up or Down means Q, so this has to come before the branch that turns the
    // other Ctrl keys away. The key counts as used even without a Q parameter.
    if (vertical && (mods.isShiftDown() || mods.isCtrlDown()))
    {
        if (b.q != nullptr)
            nudge (b.q, b.q->getValue() + sign * normalisedKeyStep);
    }
    else if (mods.isCtrlDown())
        return false; // Ctrl+Z and the other shortcuts
    else if (vertical && b.gain != nullptr)
        nudge (b.gain, b.gain->convertTo0to1 (ParameterEdit::plainValue (b.gain) + sign * gainKeyStepDb));
    else if ((code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey) && b.frequency != nullptr)
        nudge (b.frequency, b.frequency->getValue() + sign * normalisedKeyStep);
    else if (code == juce::KeyPress::spaceKey && ! mods.isAnyModifierKeyDown())
    {
        // Into the band's panel, which otherwise comes after the cards.
        endBurst();
        if (onEnterPanel != nullptr)
            onEnterPanel (band);
        return true;
    }
    else if (code == juce::KeyPress::returnKey && ! mods.isAnyModifierKeyDown())
    {
        // As a double-click on the handle: its own step.
        endBurst();
        ParameterEdit::setPlainAsGesture (b.enabled, ParameterEdit::isOn (b.enabled) ? 0.0f : 1.0f);
    }
    else
        return false;

    curve.repaint();
    place();
    KeyboardAccess::announceValueChange (getStop (band));
    return true;
}

// The spoken text for a band, for example "1.50 kHz, +6.0 dB, Q 0.71, off"; a band that is on has
// no ending of its own.
juce::String EqHandleKeys::describe (int band) const
{
    const auto& b = curve.getBandParameters (band);
    auto text = EqBandPanel::valueText (EqBandPanel::frequencyRow, ParameterEdit::plainValue (b.frequency)) + ", "
                + EqBandPanel::valueText (EqBandPanel::gainRow, ParameterEdit::plainValue (b.gain)) + ", Q "
                + EqBandPanel::valueText (EqBandPanel::qRow, ParameterEdit::plainValue (b.q));
    return ParameterEdit::isOn (b.enabled) ? text : text + ", off";
}

// The adjustable value is the frequency alone; gain and Q are only heard in the text. The
// parameters are looked up once here, which works because a stop stays with its band, unlike the
// panel's rows.
std::unique_ptr<juce::AccessibilityHandler> EqHandleKeys::makeHandler (int band, juce::Component& stop)
{
    auto* frequency = curve.getBandParameters (band).frequency;
    auto* enabled = curve.getBandParameters (band).enabled;
    KeyboardAccess::ValueCallbacks callbacks;
    callbacks.text = [this, band] { return describe (band); };
    callbacks.value = [frequency] { return (double) ParameterEdit::plainValue (frequency); };
    callbacks.set = [this, frequency] (double hz)
    {
        ParameterEdit::setPlainAsGesture (frequency, (float) hz);
        curve.repaint();
        place();
    };
    callbacks.minimum = 20.0;
    callbacks.maximum = 20000.0;
    callbacks.interval = 1.0;

    const auto toggle = [this, enabled]
    {
        ParameterEdit::setPlainAsGesture (enabled, ParameterEdit::isOn (enabled) ? 0.0f : 1.0f);
        curve.repaint();
    };
    return std::make_unique<juce::AccessibilityHandler> (
        stop, juce::AccessibilityRole::slider,
        juce::AccessibilityActions()
            .addAction (juce::AccessibilityActionType::press, [this, band] { curve.selectBand (band); })
            .addAction (juce::AccessibilityActionType::toggle, toggle),
        juce::AccessibilityHandler::Interfaces { KeyboardAccess::makeValueInterface (std::move (callbacks)) });
}
