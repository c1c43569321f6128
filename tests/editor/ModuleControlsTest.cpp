// The module cards' controls under simulated mouse gestures, checked on the parameters, the
// undo history and the engines' monitor flags; and where the design places them.

#include "EditorTestSupport.h"
#include "SimulatedMouse.h"
#include "support/EngineAccess.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>

using namespace editor_testing;
using testing_support::engineOf;
using testing_support::legacyEngineOf;

namespace
{
using Values = std::map<juce::String, float>;

// No editor exists until a test calls open(), so a test can first choose the engine generation and
// set parameters that the window then finds in place.
class ModuleControls : public ClockedEditorTest
{
protected:
    // Checks may follow open() directly, as the layout test does, because the first tick has
    // already run here.
    void open()
    {
        editor = openEditor (processor(), settings);
        editor->tick();
    }
    // The result refers to components of the current editor. Once the editor is reset it must be
    // fetched again, as the delta test does after reopening the window.
    CalmoraAudioProcessorEditor::ModuleControls controls() { return editor->getModuleControls(); }

    // Reads the normalised 0 to 1 value and converts it to the parameter's own unit, such as 6 for
    // 6 dB or 5 for the sixth source. The ID must exist, as the pointer is not checked.
    float plain (const juce::String& id)
    {
        auto* parameter = processor().getParameterTree().getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }
    // As a host sets a value: no gesture, so no undo step.
    void setPlain (const juce::String& id, float value)
    {
        auto* parameter = processor().getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
};

// One table row: a starting state, one gesture on the controls, and the state and undo history it
// must leave behind.
struct Interaction
{
    const char* name;
    // Passed to setDspVersion() before the window opens: 1 is the legacy engine, 2 the newer one.
    int engineGeneration;
    // Also the state that one undo has to restore, so a parameter the gesture switches as a side
    // effect belongs here too.
    Values start;
    std::function<void (CalmoraAudioProcessorEditor::ModuleControls)> act;
    // Only the listed parameters are checked. One that must stay untouched has to be listed with
    // its old value, like rsDepth in the legacy knob row.
    Values expected;
    int undoSteps; // 0 or 1
};

const juce::ModifierKeys left = juce::ModifierKeys::leftButtonModifier, right = juce::ModifierKeys::rightButtonModifier;

// Negative distances drag upwards. The knob rows share one scale, 180 units for the full range: 90
// units move the amount by 0.5, 45 units move the 24 dB depth by 6 dB, and 45 units move the
// sharpness, which spans 200, by 50. From 0, 250 units would reach 1.39, so that row checks the
// stop at 1.
const std::vector<Interaction> interactions {
    { "amount knob: 90 units up from 20 % gives 70 % and switches NOISE on",
      2,
      { { "calmoAmount", 0.2f }, { "nrEnabled", 0.0f } },
      [] (auto c) { SimulatedMouse (c.amountKnob).dragVertically (-90.0f); },
      { { "calmoAmount", 0.7f }, { "nrEnabled", 1.0f } },
      1 },
    { "amount knob: 250 units up from 0 stops at the maximum",
      2,
      { { "calmoAmount", 0.0f }, { "nrEnabled", 1.0f } },
      [] (auto c) { SimulatedMouse (c.amountKnob).dragVertically (-250.0f); },
      { { "calmoAmount", 1.0f }, { "nrEnabled", 1.0f } },
      1 },
    { "amount knob: 36 units down from 50 % gives 30 %",
      2,
      { { "calmoAmount", 0.5f }, { "nrEnabled", 1.0f } },
      [] (auto c) { SimulatedMouse (c.amountKnob).dragVertically (36.0f); },
      { { "calmoAmount", 0.3f } },
      1 },
    { "depth knob: 45 units down from 12 dB gives 6 dB",
      2,
      { { "rsDepth", 12.0f }, { "rsOn", 1.0f } },
      [] (auto c) { SimulatedMouse (c.resonanceKnob).dragVertically (45.0f); },
      { { "rsDepth", 6.0f } },
      1 },
    { "sharpness knob: 45 units up from 0 % gives 50 %",
      2,
      { { "rsSharp", 0.0f }, { "rsOn", 1.0f } },
      [] (auto c) { SimulatedMouse (c.sharpnessKnob).dragVertically (-45.0f); },
      { { "rsSharp", 50.0f } },
      1 },
    { "a double click on a knob changes nothing",
      2,
      { { "calmoAmount", 0.4f }, { "nrEnabled", 1.0f } },
      [] (auto c) { SimulatedMouse (c.amountKnob).doubleClick(); },
      { { "calmoAmount", 0.4f }, { "nrEnabled", 1.0f } },
      0 },
    { "a right-button drag on a knob changes nothing",
      2,
      { { "calmoAmount", 0.4f }, { "nrEnabled", 0.0f } },
      [] (auto c) { SimulatedMouse (c.amountKnob).dragVertically (-90.0f, right); },
      { { "calmoAmount", 0.4f }, { "nrEnabled", 0.0f } },
      0 },
    { "NOISE power switch turns noise reduction on",
      2,
      { { "nrEnabled", 0.0f } },
      [] (auto c) { SimulatedMouse (c.noisePower).click(); },
      { { "nrEnabled", 1.0f } },
      1 },
    { "a double click on the NOISE power switch turns it on once",
      2,
      { { "nrEnabled", 0.0f } },
      [] (auto c) { SimulatedMouse (c.noisePower).doubleClick(); },
      { { "nrEnabled", 1.0f } },
      1 },
    { "RESONANCE power switch turns the resonance module off",
      2,
      { { "rsOn", 1.0f }, { "resoEnabled", 1.0f } },
      [] (auto c) { SimulatedMouse (c.resonancePower).click(); },
      { { "rsOn", 0.0f }, { "resoEnabled", 1.0f } },
      1 },
    { "legacy: RESONANCE power switch drives the legacy switch",
      1,
      { { "rsOn", 0.0f }, { "resoEnabled", 0.0f } },
      [] (auto c) { SimulatedMouse (c.resonancePower).click(); },
      { { "rsOn", 0.0f }, { "resoEnabled", 1.0f } },
      1 },
    { "legacy: the RESONANCE knob drags the legacy amount",
      1,
      { { "resoAmount", 0.5f }, { "resoEnabled", 1.0f }, { "rsDepth", 12.0f } },
      [] (auto c) { SimulatedMouse (c.resonanceKnob).dragVertically (-36.0f); },
      { { "resoAmount", 0.7f }, { "rsDepth", 12.0f } },
      1 },
    { "legacy: the dimmed FOCUS knob ignores a drag",
      1,
      { { "rsFocus", 50.0f }, { "rsOn", 0.0f } },
      [] (auto c) { SimulatedMouse (c.focusKnob).dragVertically (-90.0f); },
      { { "rsFocus", 50.0f }, { "rsOn", 0.0f } },
      0 },
};

// Runs every table row on a processor of its own, so neither values nor undo steps carry over from
// one row to the next.
TEST_F (ModuleControls, EachGestureChangesItsParametersAsOneUndoStep)
{
    for (const auto& interaction : interactions)
    {
        SCOPED_TRACE (interaction.name);
        harness.processor = std::make_unique<CalmoraAudioProcessor>();
        // The clock belongs to the undo object of the processor just replaced, so it has to be set
        // again for each row.
        processor().getParameterUndo().setClock ([this] { return nowMs; });
        processor().setDspVersion (interaction.engineGeneration, false);
        // The start values go in before the window opens and without a gesture, which keeps the
        // undo history empty for the check below.
        for (const auto& [id, value] : interaction.start)
            setPlain (id, value);
        open();
        tick();
        ASSERT_FALSE (processor().canUndo());

        interaction.act (controls());
        tick();
        tick();

        // The tolerance absorbs the rounding of the conversion to the normalised range and back.
        for (const auto& [id, value] : interaction.expected)
            EXPECT_NEAR (plain (id), value, 1e-4f) << id;

        if (interaction.undoSteps == 0)
        {
            EXPECT_FALSE (processor().canUndo());
        }
        else
        {
            // One undo brings every value back; there is nothing before it.
            ASSERT_TRUE (processor().undoOrRedo (true));
            // Goes through the start values, not the expected ones. In the first row a single undo
            // must return the amount from 0.7 to 0.2 and also switch nrEnabled back to 0; a second
            // step left over would fail the check after the loop.
            for (const auto& [id, value] : interaction.start)
                EXPECT_NEAR (plain (id), value, 1e-4f) << id << " after undo";
            EXPECT_FALSE (processor().canUndo());
        }
        // The editor has to go before the next row replaces the processor it was opened on.
        editor.reset();
    }
}

TEST_F (ModuleControls, TheDeltaButtonsSetTheEnginesMonitorFlagsAndExcludeEachOther)
{
    open();
    auto c = controls();
    // Entries 0 to 3 are the noise flags, first of the two newer engines, then of the two legacy
    // ones. Entries 4 and 5 are the resonance flags, which are read from the newer engines only.
    const auto flags = [this]
    {
        auto& p = processor();
        return std::array<bool, 6> { engineOf (p, 0).noiseMonitor.load(),       engineOf (p, 1).noiseMonitor.load(),
                                     legacyEngineOf (p, 0).noiseMonitor.load(), legacyEngineOf (p, 1).noiseMonitor.load(),
                                     engineOf (p, 0).resonanceMonitor.load(),   engineOf (p, 1).resonanceMonitor.load() };
    };
    using Flags = std::array<bool, 6>;

    SimulatedMouse (c.noiseDelta).click();
    EXPECT_EQ (flags(), (Flags { true, true, true, true, false, false }));
    EXPECT_TRUE (c.noiseDelta.isOn());

    // Pressed while the noise delta is still on: this one click must clear all four noise flags as
    // well as set its own two.
    SimulatedMouse (c.resonanceDelta).click();
    EXPECT_EQ (flags(), (Flags { false, false, false, false, true, true }));
    EXPECT_FALSE (c.noiseDelta.isOn());
    EXPECT_TRUE (c.resonanceDelta.isOn());

    SimulatedMouse (c.noiseDelta).click();
    EXPECT_EQ (flags(), (Flags { true, true, true, true, false, false }));
    EXPECT_FALSE (c.resonanceDelta.isOn());

    // A press on the button that is already lit switches monitoring off altogether; an empty Flags
    // is six times false.
    SimulatedMouse (c.noiseDelta).click();
    EXPECT_EQ (flags(), (Flags {}));

    // A double-click is one press: it switches on, not on and off again.
    SimulatedMouse (c.noiseDelta).doubleClick();
    EXPECT_EQ (flags(), (Flags { true, true, true, true, false, false }));
    SimulatedMouse (c.noiseDelta).click();
    EXPECT_EQ (flags(), (Flags {}));

    // A window opened while monitoring shows it; the legacy engine has no resonance delta.
    SimulatedMouse (c.resonanceDelta).click();
    // The flags live in the engines and outlast the window. From here on c refers to destroyed
    // components, hence the fresh controls() calls below.
    editor.reset();
    open();
    EXPECT_TRUE (controls().resonanceDelta.isOn());
    // Changing to the legacy engine while the resonance delta is on must clear the engine flags
    // too, not just dim the button. Otherwise monitoring would go on with no usable button to end
    // it.
    processor().setDspVersion (1, false);
    tick();
    EXPECT_FALSE (controls().resonanceDelta.isOn());
    EXPECT_FALSE (controls().resonanceDelta.isEnabled());
    EXPECT_EQ (flags(), (Flags {}));
    SimulatedMouse (controls().resonanceDelta).click();
    EXPECT_EQ (flags(), (Flags {}));
}

// Menu item IDs count from 1 and the source parameter from 0: "Bass" is names[5], has ID 6 and
// sets the parameter to 5.
TEST_F (ModuleControls, TheSourceMenuTicksTheSourceAndAChoiceIsOneSourceStep)
{
    open();
    auto c = controls();
    EXPECT_EQ (c.sourceBox.getText(), "Universal");

    const auto menu = editor->buildSourceMenu();
    std::vector<juce::String> names;
    std::vector<int> ticked;
    for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
    {
        names.push_back (item.getItem().text);
        if (item.getItem().isTicked)
            ticked.push_back (item.getItem().itemID);
    }
    ASSERT_EQ (names.size(), 13u);
    EXPECT_EQ (names[5], "Bass");
    EXPECT_EQ (ticked, std::vector<int> { 1 });

    // The current source again: nothing changes and nothing is recorded.
    c.sourceBox.onResult (1);
    tick();
    EXPECT_FALSE (processor().canUndo());

    // Calls the result handler directly, so no popup has to open. The tooltip is checked before
    // the next tick on purpose, since the history buttons must not wait for it.
    c.sourceBox.onResult (6);
    EXPECT_EQ (editor->getUndoButton().getTooltip(), "Undo Source (Ctrl+Z)") << "the history buttons show the step at once";
    tick();
    EXPECT_EQ (plain ("source"), 5.0f);
    // A source brings its own noise settings along. The floor goes from -25 to -35 together with
    // the source, and the undo below must take both back in one step.
    EXPECT_EQ (plain ("nrFloor"), -35.0f);
    EXPECT_EQ (plain ("nrAdaptOn"), 1.0f);
    EXPECT_EQ (plain ("nrAdapt"), -15.0f);
    EXPECT_EQ (c.sourceBox.getText(), "Bass");
    EXPECT_EQ (processor().getStepHistory().getUndoDescription(), "Source");

    ASSERT_TRUE (processor().undoOrRedo (true));
    tick();
    EXPECT_EQ (plain ("source"), 0.0f);
    EXPECT_EQ (plain ("nrFloor"), -25.0f);
    EXPECT_EQ (c.sourceBox.getText(), "Universal") << "the box follows the parameter";
    EXPECT_FALSE (processor().canUndo());
}

// The card row is centred in 945 units with gaps of 12. Two cards take 258 + 12 + 296 = 566, which
// leaves 189 on the left. With the legacy card it is 566 + 12 + 160 = 738, which leaves 103.
TEST_F (ModuleControls, CardsAndControlsSitWhereTheDesignPlacesThemInBothEngineModes)
{
    open();
    auto c = controls();
    using R = juce::Rectangle<int>;
    EXPECT_EQ (c.noiseCard.getBounds(), R (189, 389, 258, 136));
    EXPECT_EQ (c.resonanceCard.getBounds(), R (459, 389, 296, 136));
    EXPECT_FALSE (c.legacyCard.isVisible());
    EXPECT_EQ (c.learnButton.getBounds(), R (14, 44, 128, 40));
    EXPECT_EQ (c.sourceLabel.getBounds(), R (14, 92, 128, 12));
    EXPECT_EQ (c.sourceBox.getBounds(), R (14, 104, 128, 24));
    EXPECT_EQ (c.amountKnob.getBounds(), R (160, 34, 84, 100));
    // Both delta buttons end 10 units before the right edge of their card: 184 + 64 = 248 of 258,
    // and 222 + 64 = 286 of 296.
    EXPECT_EQ (c.noiseDelta.getBounds(), R (184, 8, 64, 20));
    EXPECT_EQ (c.resonanceDelta.getBounds(), R (222, 8, 64, 20));
    EXPECT_EQ (c.sharpnessKnob.getBounds(), R (198, 34, 84, 100));
    EXPECT_EQ (c.learnOverlay.getBounds(), R (40, 63, 865, 24));
    EXPECT_EQ (c.historyGroove.getBounds(), R (728, 4, 73, 28));
    EXPECT_EQ (c.abGroove.getBounds(), R (610, 4, 108, 28));
    EXPECT_EQ (c.resonanceKnob.getCaption(), "DEPTH");
    EXPECT_EQ (c.resonanceKnob.getValueText(), "12.0 dB");
    EXPECT_EQ (c.amountKnob.getValueText(), "100%");

    processor().setDspVersion (1, false);
    editor->tick();
    EXPECT_EQ (c.noiseCard.getBounds(), R (103, 389, 258, 136));
    EXPECT_EQ (c.legacyCard.getBounds(), R (681, 389, 160, 136));
    EXPECT_TRUE (c.legacyCard.isVisible());
    EXPECT_TRUE (c.legacyLabel.isVisible());
    EXPECT_EQ (c.legacyLabel.getText(), "Legacy engine (v1.0 sound)");
    EXPECT_EQ (c.legacyLabel.getBounds(), R (0, 45, 160, 16));
    // With the source label and box hidden, the button sits 20 units lower than in the newer mode.
    EXPECT_EQ (c.learnButton.getBounds(), R (14, 64, 128, 40));
    EXPECT_FALSE (c.sourceBox.isVisible());
    EXPECT_FALSE (c.sourceLabel.isVisible());
    EXPECT_FALSE (c.focusKnob.isEnabled());
    // JUCE keeps a component's alpha in 8 bits, so 0.35 comes back only to within one step of
    // 1/255.
    EXPECT_NEAR (c.sharpnessKnob.getAlpha(), 0.35f, 1.0f / 255.0f);
    // Both grooves move right by 128 units and keep the 10 units between them: 738 + 108 = 846,
    // and the history groove starts at 856.
    EXPECT_EQ (c.historyGroove.getBounds(), R (856, 4, 73, 28));
    EXPECT_EQ (c.abGroove.getBounds(), R (738, 4, 108, 28));
    EXPECT_EQ (c.resonanceKnob.getCaption(), "AMOUNT");
    EXPECT_EQ (c.resonanceKnob.getTooltip(), "Amount: how strongly RESONANCE smooths out ringing frequencies");
    EXPECT_EQ (c.resonanceKnob.getValueText(), "50%");

    // Switching back on the same open window shows that the legacy texts, hidden controls and
    // dimming are all undone.
    processor().setDspVersion (2, false);
    editor->tick();
    EXPECT_EQ (c.resonanceKnob.getTooltip(), "Depth: the most RESONANCE can cut at one frequency");
    EXPECT_TRUE (c.sourceBox.isVisible());
    EXPECT_FLOAT_EQ (c.focusKnob.getAlpha(), 1.0f);
}

TEST_F (ModuleControls, CardsFadeWhenTheMouseLeavesAndStayLitWhileALearnIsArmed)
{
    open();
    auto c = controls();
    // Counts the ticks until the alpha equals the target exactly, so a fade has to land on its end
    // value and not just come near it. Every tick must also move the right way; the limit of 100
    // ends the loop if the fade never settles.
    const auto ticksToSettle = [&] (ModuleCard& card, float target)
    {
        int ticks = 0;
        float last = card.getFadeAlpha();
        while (card.getFadeAlpha() != target && ticks < 100)
        {
            tick();
            ++ticks;
            EXPECT_TRUE (target < last ? card.getFadeAlpha() < last : card.getFadeAlpha() > last);
            last = card.getFadeAlpha();
        }
        return ticks;
    };

    // The override takes the place of the real mouse position, so the result does not depend on
    // where the pointer happens to be.
    c.resonanceCard.setHoverOverride (ModuleCard::Hover::never);
    const int falling = ticksToSettle (c.resonanceCard, 0.35f);
    c.resonanceCard.setHoverOverride (ModuleCard::Hover::always);
    const int rising = ticksToSettle (c.resonanceCard, 1.0f);
    EXPECT_GT (falling, 3);
    EXPECT_LT (rising, falling) << "a card comes back faster than it fades";
    EXPECT_LT (falling, 30) << "settles within about a second";

    // Without the mouse this card would fade, so only the armed learn can hold it at 1.0 through
    // the 20 ticks. Silent input keeps the learn waiting, which the assertion after the loop
    // confirms.
    c.noiseCard.setHoverOverride (ModuleCard::Hover::never);
    processor().toggleLearn();
    auto silence = juce::AudioBuffer<float> (2, 512);
    silence.clear();
    for (int i = 0; i < 20; ++i)
    {
        harness.processBlock (silence);
        tick();
    }
    ASSERT_TRUE (processor().isLearnPending());
    EXPECT_EQ (c.noiseCard.getFadeAlpha(), 1.0f);
    // The second toggle cancels the armed learn. The card then fades from 1.0 to 0.35 like the
    // resonance card before it, so it needs the same number of ticks, give or take one.
    processor().toggleLearn();
    EXPECT_NEAR (ticksToSettle (c.noiseCard, 0.35f), falling, 1);
}
} // namespace

namespace
{
TEST_F (ModuleControls, ValuesAtTheRangeEndsAndABrokenProgressDrawSafely)
{
    open();
    auto c = controls();
    struct End
    {
        const char* id;
        float value;
        ReductionKnob* knob;
        const char* text;
    };
    // The amount runs from 0 to 1 and is shown times 100, while sharpness and focus are already in
    // percent and are written with a space before the sign.
    for (const auto& end :
         { End { "calmoAmount", 0.0f, &c.amountKnob, "0%" }, End { "calmoAmount", 1.0f, &c.amountKnob, "100%" },
           End { "rsDepth", 24.0f, &c.resonanceKnob, "24.0 dB" }, End { "rsSharp", -100.0f, &c.sharpnessKnob, "-100 %" },
           End { "rsFocus", 100.0f, &c.focusKnob, "100 %" } })
    {
        setPlain (end.id, end.value);
        setPlain ("nrEnabled", 1.0f);
        setPlain ("rsOn", 1.0f);
        tick();
        EXPECT_EQ (end.knob->getValueText(), end.text);
        // The snapshot paints the whole editor off screen, so the drawing code really runs with
        // the knob at the end of its range.
        EXPECT_NO_THROW (editor->createComponentSnapshot (editor->getLocalBounds()));
    }

    // A progress that is not a number shows as an empty fill, not a poisoned one.
    engineOf (processor(), 0).learning = true;
    // Written straight into the engine. No block is processed in this test, so the value is still
    // there when the editor ticks.
    engineOf (processor(), 0).learnProgress = std::numeric_limits<float>::quiet_NaN();
    // The shown level is eased from one paint to the next, so a NaN that got in once would stay.
    // Several rounds of tick and paint would bring that out.
    for (int i = 0; i < 3; ++i)
    {
        editor->tick();
        c.learnButton.createComponentSnapshot (c.learnButton.getLocalBounds());
    }
    // The feed must already hold 0 in place of the NaN, before the button reads it.
    EXPECT_EQ (editor->getFeed().learn.progress, 0.0f);
    EXPECT_TRUE (std::isfinite (c.learnButton.getShownLevel()));
    EXPECT_TRUE (std::isfinite (c.learnButton.getFront()));
    engineOf (processor(), 0).learning = false;
}
} // namespace
