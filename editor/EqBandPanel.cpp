/*
 * Draws one equaliser band's card and turns mouse, wheel, keyboard and accessibility input into
 * parameter changes. shownBand decides which parameters are meant: rowParameter and typeParameter
 * look them up anew at each use, so the same rows and key stops serve whichever band showBand has
 * switched to. A mouse drag holds one change gesture open from mouseDown to mouseUp, tracked by
 * draggedRow, while keys, wheel and filter clicks go through ParameterEdit as single steps. Code
 * that switches the band must first call cancelRowDrag, or the gesture would be ended on the wrong
 * parameter.
 */
#include "editor/EqBandPanel.h"

#include "editor/EQCurveComponent.h"
#include "editor/EqBandIds.h"
#include "editor/LookAndFeel_RQ5.h"
#include "editor/ParameterEdit.h"

namespace
{
// The alpha byte is zero, so both colours are fully transparent as they stand and have to be given
// an alpha with withAlpha wherever they are drawn.
const juce::Colour gold (0xD0AA75);
const juce::Colour lightGold (0xF0D296);
} // namespace

EqBandPanel::EqBandPanel (juce::AudioProcessorValueTreeState& tree)
    : ModuleCard ("BAND 1", juce::Colour (0xFFD0AA75), 34), parameters (tree)
{
    power.setTitle ("EQ band on/off");
    power.setTooltip ("Turn this EQ band on or off");
    power.onStateChange = [this] (bool on) { setPowered (on); };
    addAndMakeVisible (power);
    setUpKeyStops();
    setVisible (false);
}

// Sets the Tab order, power first, then the three rows, then the filter choice, and gives each
// stop its key and accessibility callbacks. The callbacks hold the row number, not a parameter, so
// they keep working when another band is shown.
void EqBandPanel::setUpKeyStops()
{
    power.setExplicitFocusOrder (1);
    KeyboardAccess::KeyStop* rows[] = { &frequencyStop, &gainStop, &qStop };
    for (int row = 0; row < 3; ++row)
    {
        auto& stop = *rows[row];
        stop.setExplicitFocusOrder (2 + row);
        stop.onKey = [this, row] (const juce::KeyPress& key) { return rowKey (row, key); };
        stop.makeHandler = [this, row] (juce::Component& component)
        {
            // Every band's row has the same range.
            auto* parameter = rowParameter (row);
            const auto range =
                parameter != nullptr ? parameter->getNormalisableRange() : juce::NormalisableRange<float> (0.0f, 1.0f);
            KeyboardAccess::ValueCallbacks callbacks;
            callbacks.text = [this, row] { return valueText ((Row) row, ParameterEdit::plainValue (rowParameter (row))); };
            callbacks.value = [this, row] { return (double) ParameterEdit::plainValue (rowParameter (row)); };
            callbacks.set = [this, row] (double plain)
            {
                ParameterEdit::setPlainAsGesture (rowParameter (row), (float) plain);
                repaint();
            };
            callbacks.minimum = range.start;
            callbacks.maximum = range.end;
            callbacks.interval = range.interval;
            return KeyboardAccess::makeSliderHandler (component, std::move (callbacks));
        };
        addAndMakeVisible (stop);
    }

    typeStop.setExplicitFocusOrder (5);
    typeStop.onKey = [this] (const juce::KeyPress& key) { return typeKey (key); };
    typeStop.makeHandler = [this] (juce::Component& component)
    {
        const auto flip = [this]
        {
            ParameterEdit::setPlainAsGesture (typeParameter(), ParameterEdit::isOn (typeParameter()) ? 0.0f : 1.0f);
            repaint();
        };
        const auto name = [this]
        { return juce::String (ParameterEdit::isOn (typeParameter()) ? "PEAK" : (shownBand == 0 ? "HPF" : "LPF")); };
        return std::make_unique<juce::AccessibilityHandler> (
            component, juce::AccessibilityRole::button,
            juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, flip),
            juce::AccessibilityHandler::Interfaces { KeyboardAccess::makeValueInterface (KeyboardAccess::readOnlyText (name)) });
    };
    addChildComponent (typeStop);
}

// Returns a plain value in the parameter's own unit. Gain moves evenly in dB, so ten steps from
// +2.0 dB reach +7.0 dB, range permitting. Frequency and Q move along the normalised range, so ten
// steps from 0.40 reach 0.50, which is then converted; the size of a step in plain units follows
// the range's skew.
float EqBandPanel::steppedRow (int row, float steps) const
{
    auto* parameter = rowParameter (row);
    if (parameter == nullptr)
        return 0.0f;
    const auto& range = parameter->getNormalisableRange();
    const float plain =
        row == gainRow ? range.convertFrom0to1 (parameter->getValue()) + steps * gainKeyStepDb
                       : range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue() + steps * normalisedKeyStep));
    return range.snapToLegalValue (juce::jlimit (range.start, range.end, plain));
}

// Returning false leaves a key to be handled elsewhere; true means it was used, even if the value
// was already at its limit.
bool EqBandPanel::rowKey (int row, const juce::KeyPress& key)
{
    auto* parameter = rowParameter (row);
    if (parameter == nullptr || KeyboardAccess::hasShortcutModifier (key))
        return false;

    const auto& range = parameter->getNormalisableRange();
    const int code = key.getKeyCode();
    float plain = 0.0f;
    if (code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey)
        plain = steppedRow (row, 1.0f);
    else if (code == juce::KeyPress::leftKey || code == juce::KeyPress::downKey)
        plain = steppedRow (row, -1.0f);
    else if (code == juce::KeyPress::pageUpKey)
        plain = steppedRow (row, 10.0f);
    else if (code == juce::KeyPress::pageDownKey)
        plain = steppedRow (row, -10.0f);
    else if (code == juce::KeyPress::homeKey)
        plain = range.start;
    else if (code == juce::KeyPress::endKey)
        plain = range.end;
    else if (code == juce::KeyPress::returnKey)
        plain = range.convertFrom0to1 (parameter->getDefaultValue());
    else
        return false;

    // A mouse drag may still hold a gesture open; it is ended before the key makes its own. The
    // drag does not resume, since mouseDrag finds no parameter for row -1.
    cancelRowDrag();
    ParameterEdit::setPlainAsGesture (parameter, plain);
    KeyboardAccess::announceValueChange (row == frequencyRow ? frequencyStop : row == gainRow ? gainStop : qStop);
    repaint();
    return true;
}

bool EqBandPanel::typeKey (const juce::KeyPress& key)
{
    auto* type = typeParameter();
    if (type == nullptr || KeyboardAccess::hasShortcutModifier (key))
        return false;
    const int code = key.getKeyCode();
    float target = 0.0f;
    if (code == juce::KeyPress::leftKey)
        target = 0.0f;
    else if (code == juce::KeyPress::rightKey)
        target = 1.0f;
    else if (KeyboardAccess::isActivationKey (key))
        target = ParameterEdit::isOn (type) ? 0.0f : 1.0f;
    else
        return false;
    // Skips the write when the choice is already made, so a repeated Left or Right adds no empty
    // gesture; the announcement below is still made.
    if (ParameterEdit::isOn (type) != (target > 0.5f))
        ParameterEdit::setPlainAsGesture (type, target);
    KeyboardAccess::announceValueChange (typeStop);
    repaint();
    return true;
}

// The guard for the rows: null for no band or an out-of-range row, including the -1 that
// draggedRow holds between drags. Code that uses the parameter directly must check for null.
juce::RangedAudioParameter* EqBandPanel::rowParameter (int row) const
{
    static constexpr EqBandIds::Field fields[] = { EqBandIds::frequency, EqBandIds::gain, EqBandIds::q };
    if (shownBand < 0 || row < 0 || row > 2)
        return nullptr;
    return parameters.getParameter (EqBandIds::get (fields[row], shownBand));
}

bool EqBandPanel::hasTypeChoice() const noexcept
{
    return EqBandIds::hasType (shownBand);
}

// Also null while no band is shown, because hasTypeChoice is false for -1.
juce::RangedAudioParameter* EqBandPanel::typeParameter() const
{
    return hasTypeChoice() ? parameters.getParameter (EqBandIds::get (EqBandIds::type, shownBand)) : nullptr;
}

EqBandPanel::~EqBandPanel()
{
    cancelRowDrag();
}

// Ends the gesture that mouseDown began and does nothing when no row is being dragged. It finds
// the parameter through shownBand, so it has to run before shownBand changes.
void EqBandPanel::cancelRowDrag()
{
    if (draggedRow >= 0)
        ParameterEdit::endGesture (rowParameter (draggedRow));
    draggedRow = -1;
}

void EqBandPanel::showBand (int index, juce::Rectangle<int> area)
{
    if (index < 0 || index >= EqBandIds::numBands)
    {
        cancelRowDrag();
        shownBand = -1;
        setVisible (false);
        return;
    }

    // Showing the same band again only places the card anew and leaves a running drag alone.
    // Hiding sets shownBand to -1, so a band that comes back after that goes through the binding
    // again.
    if (index != shownBand)
    {
        cancelRowDrag();
        shownBand = index;
        setCardTitle ("BAND " + juce::String (index + 1));
        typeStop.setVisible (hasTypeChoice());
        if (auto* enabled = parameters.getParameter (EqBandIds::get (EqBandIds::enabled, index)))
            power.bind (*enabled);
    }

    // Beside the band's usual place: bands 1 and 4 near the edges, 2 and 3 a third and a half
    // way along.
    const float w = (float) area.getWidth();
    // b is the position with the card flush against the right edge, c the inset of the two outer
    // cards. In an area 700 wide b is 538 and c is 49, so the four bands land at 49, 188, 312 and
    // 489 from the area's left edge.
    const float b = w - (float) panelWidth, c = w * 0.07f;
    const float x = index == 0 ? c : index == 1 ? b * 0.35f : index == 2 ? b * 0.58f : b - c;
    // The rows end at 36 + 3 x 23 = 105, so 112 is enough without the filter boxes. With them the
    // content ends at 111 + 23 = 134 and the card grows to 142.
    const int height = hasTypeChoice() ? 142 : 112;
    setBounds (juce::roundToInt (x) + area.getX(), area.getY() + 61, panelWidth, height);
    setVisible (true);
    repaint();
}

juce::String EqBandPanel::valueText (Row row, float value)
{
    switch (row)
    {
        case frequencyRow:
            return value >= 1000.0f ? juce::String (value / 1000.0f, 2) + " kHz" : juce::String ((int) value) + " Hz";
        case gainRow: return (value >= 0.0f ? "+" : "") + juce::String (value, 1) + " dB";
        case qRow: return juce::String (value, 2);
    }
    return {};
}

void EqBandPanel::resized()
{
    power.setBounds (8, 9, 18, 18);
    const int w = getWidth();
    KeyboardAccess::KeyStop* rows[] = { &frequencyStop, &gainStop, &qStop };
    // The stops use the same rowTop and rowHeight as paint and mouseDown; change these in one
    // place only and focus area, text and click area drift apart.
    for (int row = 0; row < 3; ++row)
        rows[row]->setBounds (2, juce::roundToInt (rowTop + rowHeight * (float) row), w - 4, juce::roundToInt (rowHeight));
    typeStop.setBounds (6, juce::roundToInt (segmentTop) - 2, w - 12, juce::roundToInt (segmentHeight) + 4);
}

void EqBandPanel::paint (juce::Graphics& g)
{
    ModuleCard::paint (g);
    if (shownBand < 0)
        return;

    const float w = (float) getWidth();
    static constexpr const char* labels[] = { "FREQ", "GAIN", "Q" };
    const auto labelFont = LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 11.55f);
    const auto valueFont = LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 16.8f);
    const auto hintFont = LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::regular, 8.925f);

    for (int row = 0; row < 3; ++row)
    {
        const float y = rowTop + rowHeight * (float) row;
        const int textY = juce::roundToInt (y + 4.0f);
        if (row == draggedRow)
        {
            g.setColour (gold.withAlpha ((juce::uint8) 20));
            g.fillRoundedRectangle (2.0f, y, w - 4.0f, rowHeight, 3.0f);
        }

        g.setFont (labelFont);
        g.setColour (gold.withAlpha ((juce::uint8) 115));
        g.drawText (labels[row], 10, textY, 38, 10, juce::Justification::centredLeft, false);

        g.setFont (valueFont);
        g.setColour (lightGold.withAlpha ((juce::uint8) 235));
        g.drawText (valueText ((Row) row, ParameterEdit::plainValue (rowParameter (row))), 48, textY - 3,
                    juce::roundToInt (w - 4.0f) - 50, 18, juce::Justification::centredRight, false);

        g.setFont (hintFont);
        g.setColour (gold.withAlpha ((juce::uint8) 76));
        g.drawText ("< >", juce::roundToInt (w - 2.0f) - 20, textY, 16, 10, juce::Justification::centred, false);
    }

    if (! hasTypeChoice())
        return;

    if (w > 16.0f)
    {
        g.setColour (gold.withAlpha ((juce::uint8) 26));
        g.fillRect (8.0f, 108.0f, w - 16.0f, 1.0f);
    }

    // Two boxes of equal width with a gap of 4: at width 162 each is 69 wide, from 8 to 77 and
    // from 81 to 150. mouseDown repeats this sum and has to match it.
    const float d = (w - 24.0f) / 2.0f;
    const bool peak = ParameterEdit::isOn (typeParameter());
    const char* names[] = { shownBand == 0 ? "HPF" : "LPF", "PEAK" };
    g.setFont (LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 10.5f));
    for (int segment = 0; segment < 2; ++segment)
    {
        const auto box = juce::Rectangle<float> (8.0f + (float) segment * (d + 4.0f), segmentTop, d, segmentHeight);
        const bool selected = (segment == 1) == peak;
        g.setColour (selected ? gold.withAlpha ((juce::uint8) 64) : juce::Colours::black.withAlpha ((juce::uint8) 89));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (gold.withAlpha ((juce::uint8) (selected ? 153 : 71)));
        g.drawRoundedRectangle (box, 3.0f, 1.0f);
        g.setColour (selected ? lightGold.withAlpha ((juce::uint8) 242) : gold.withAlpha ((juce::uint8) 133));
        g.drawText (names[segment], box, juce::Justification::centred, false);
    }
}

// Tries the filter boxes first, then the rows. A press on a row only opens the gesture and notes
// the start; the value stays as it is until mouseDrag.
void EqBandPanel::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isLeftButtonDown() || shownBand < 0)
        return;
    const auto p = event.position;
    const float w = (float) getWidth();

    if (hasTypeChoice() && p.y >= segmentTop && p.y < segmentTop + segmentHeight)
    {
        const float d = (w - 24.0f) / 2.0f;
        const int segment = p.x >= 8.0f && p.x < 8.0f + d ? 0 : p.x >= 12.0f + d && p.x < 12.0f + 2.0f * d ? 1 : -1;
        if (segment >= 0)
        {
            ParameterEdit::setPlainAsGesture (typeParameter(), (float) segment);
            repaint();
        }
        return;
    }

    if (p.x < 2.0f || p.x >= w - 2.0f)
        return;
    for (int row = 0; row < 3; ++row)
    {
        const float y = rowTop + rowHeight * (float) row;
        // The upper limit is excluded, so a press exactly on a border belongs to the lower row: y
        // = 59 is gain, not frequency.
        if (p.y >= y && p.y < y + rowHeight)
        {
            cancelRowDrag();
            auto* parameter = rowParameter (row);
            if (parameter == nullptr)
                return;
            draggedRow = row;
            dragStartX = p.x;
            dragStartValue = parameter->getValue();
            parameter->beginChangeGesture();
            repaint();
            return;
        }
    }
}

void EqBandPanel::mouseDrag (const juce::MouseEvent& event)
{
    auto* parameter = rowParameter (draggedRow);
    if (parameter == nullptr)
        return;
    const float units = draggedRow == frequencyRow ? frequencyDragUnits : otherDragUnits;
    // Measured from where the press began, not from the last event, so moving back to the start
    // returns to the old value. For frequency 30 units to the right add 0.1 of the range (30 /
    // 300); for gain and Q 20 units do (20 / 200).
    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, dragStartValue + (event.position.x - dragStartX) / units));
    repaint();
}

void EqBandPanel::mouseUp (const juce::MouseEvent&)
{
    cancelRowDrag();
    repaint();
}

// The wheel changes Q whichever row the pointer is over, in plain Q units rather than shares of
// the range. Purely horizontal scrolling has a deltaY of 0 and is ignored, so it makes no gesture.
void EqBandPanel::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    auto* q = rowParameter (qRow);
    if (q == nullptr || wheel.deltaY == 0.0f)
        return;
    ParameterEdit::setPlainAsGesture (q, ParameterEdit::plainValue (q) + EQCurveComponent::wheelQStep * wheel.deltaY);
    repaint();
}
