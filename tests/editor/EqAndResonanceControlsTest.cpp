// The EQ curve, its band panel and the resonance range handles, driven by simulated mouse
// events and checked on the parameters and the undo history; and the drawn EQ curve against
// the processor's measured response.

#include "CanvasAxes.h"
#include "EditorTestSupport.h"
#include "support/MouseEvents.h"
#include "support/TestSignals.h"

#include <cmath>
#include <complex>
#include <functional>

using namespace editor_testing;

namespace
{
// The resonance handles' dots sit 25.5 units above the canvas bottom.
constexpr float resoHandleY = canvasHeight - 18.0f - 7.5f;

// Reorders the arguments for the shared helper so that the button state comes last and defaults to
// the left button held. Releases, moves and wheel turns pass {} instead, meaning no button is
// down, as at the end of a real click.
juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> at, juce::Point<float> downAt, int clicks,
                             bool dragged, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    return testing_support::mouseEvent (component, at, mods, downAt, clicks, dragged);
}

// How dark the range handles' layer is at x, halfway down the spectrum (0 = not dimmed).
juce::uint8 dimmingAt (ResoRangeHandles& handles, int x)
{
    // Only this component is rendered, into a single pixel at scale 1, so the alpha is what the
    // layer itself paints there. The spectrum below it cannot affect the value.
    const auto image = handles.createComponentSnapshot ({ x, 300, 1, 1 }, false, 1.0f);
    return image.getPixelAt (0, 0).getAlpha();
}

// A user's hand on one component.
struct Mouse
{
    // Sends one press, four moves at a quarter, half, three quarters and all of the way, then a
    // release. Each move carries the original press point, and the last one lands exactly on `to`,
    // so the expected values can be worked out from the end point alone. The handlers are called
    // directly, so hit testing and components lying above play no part.
    static void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
    {
        c.mouseDown (mouseEvent (c, from, from, 1, false));
        for (float t : { 0.25f, 0.5f, 0.75f, 1.0f })
            c.mouseDrag (mouseEvent (c, from + (to - from) * t, from, 1, true));
        c.mouseUp (mouseEvent (c, to, from, 1, true, {}));
    }

    static void click (juce::Component& c, juce::Point<float> at)
    {
        c.mouseDown (mouseEvent (c, at, at, 1, false));
        c.mouseUp (mouseEvent (c, at, at, 1, false, {}));
    }

    // As the framework delivers it: two presses, then the double-click.
    static void doubleClick (juce::Component& c, juce::Point<float> at)
    {
        // The first press and release count as click 1 and the second pair as click 2, with
        // mouseDoubleClick last. A press that began an edit of its own would therefore show up as
        // extra undo steps in the double-click rows, which expect one.
        click (c, at);
        c.mouseDown (mouseEvent (c, at, at, 2, false));
        c.mouseUp (mouseEvent (c, at, at, 2, false, {}));
        c.mouseDoubleClick (mouseEvent (c, at, at, 2, false, {}));
    }

    static void wheel (juce::Component& c, juce::Point<float> at, float deltaY)
    {
        // The braces zero the fields not set here, so the horizontal delta and the flags hold no
        // leftover values and only deltaY acts.
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        c.mouseWheelMove (mouseEvent (c, at, at, 0, false, {}), details);
    }
};

using Values = std::vector<std::pair<const char*, float>>;

// One row of the table. `setup` is applied before the editor opens, `act` plays the user, and
// `expected` and `undoSteps` say what must have changed and in how many steps it can be undone.
struct Interaction
{
    const char* name;
    Values setup;
    std::function<void (CalmoraAudioProcessorEditor&)> act;
    // Values in the parameters' own units, such as Hz and dB, not normalised. A row may also list
    // a parameter that must stay put: dragging the disabled band 4 expects eq4En to remain 0. Only
    // parameters listed here are checked again after undoing.
    Values expected;
    int undoSteps;
    // Applies to every expected value of the row. Rows that compute a frequency from a position
    // widen it to 0.11, just over one 0.1 Hz step of the frequency range.
    float tolerance = 0.001f;
    bool legacyEngine = false;
};

// An EQ frequency moved by `share` of its normalised range (20 Hz … 20 kHz, skew 0.3).
float movedAlongFrequencyRange (float hz, float share)
{
    // The share is added on the skewed 0 to 1 scale, not in Hz. For 1000 Hz, (980 / 19980)^0.3 is
    // about 0.405; adding a third gives 0.738, which converts back to about 7280 Hz. The result is
    // not snapped to the 0.1 Hz step.
    const juce::NormalisableRange<float> range (20.0f, 20000.0f, 0.1f, 0.3f);
    return range.convertFrom0to1 (range.convertTo0to1 (hz) + share);
}

// Points inside the panel, in its own coordinates: x 81 is the middle of its 162 width, and the
// three rows lie 23 units apart. If the panel's layout moves, these must move with it.
const juce::Point<float> bandPanelFreqRow { 81.0f, 47.0f }, bandPanelGainRow { 81.0f, 70.0f }, bandPanelQRow { 81.0f, 93.0f };

// clang-format off
const Interaction interactions[] = {
    { "HandleDragSetsFrequencyAndGain", { { "eq2En", 1.0f } },
      [] (auto& e) { Mouse::drag (e.getEqCurve(), { xOf (1000.0f), yOf (0.0f) }, { xOf (4000.0f), yOf (6.0f) }); },
      { { "eq2Freq", 4000.0f }, { "eq2Gain", 6.0f } }, 1, 0.11f },
    { "HandleDragStopsAtTheLimits", { { "eq2En", 1.0f } },
      [] (auto& e) { Mouse::drag (e.getEqCurve(), { xOf (1000.0f), yOf (0.0f) }, { 2000.0f, -300.0f }); },
      { { "eq2Freq", 20000.0f }, { "eq2Gain", 18.0f } }, 1 },
    { "ADisabledHandleDragsToo", {},
      [] (auto& e) { Mouse::drag (e.getEqCurve(), { xOf (8000.0f), yOf (0.0f) }, { xOf (8000.0f), yOf (-9.0f) }); },
      { { "eq4Freq", 8000.0f }, { "eq4Gain", -9.0f }, { "eq4En", 0.0f } }, 1, 0.11f },
    { "DoubleClickSwitchesAnEnabledBandOff", { { "eq3En", 1.0f } },
      [] (auto& e) { Mouse::doubleClick (e.getEqCurve(), { xOf (2000.0f), yOf (0.0f) }); },
      { { "eq3En", 0.0f }, { "eq3Freq", 2000.0f } }, 1 },
    { "DoubleClickSwitchesADisabledBandOn", {},
      [] (auto& e) { Mouse::doubleClick (e.getEqCurve(), { xOf (100.0f) + 5.0f, yOf (0.0f) - 5.0f }); },
      { { "eq1En", 1.0f } }, 1 },
    { "WheelRaisesQ", { { "eq2En", 1.0f } },
      [] (auto& e) { auto& c = e.getEqCurve(); c.selectBand (1); Mouse::wheel (c, { 400.0f, 300.0f }, 0.6f); },
      { { "eq2Q", 1.3f } }, 1 },
    { "WheelStopsAtQ10", { { "eq2En", 1.0f }, { "eq2Q", 9.8f } },
      [] (auto& e) { auto& c = e.getEqCurve(); c.selectBand (1); Mouse::wheel (c, { 400.0f, 300.0f }, 1.0f); },
      { { "eq2Q", 10.0f } }, 1 },
    { "WheelStopsAtQ0_1", { { "eq3Q", 0.3f } },
      [] (auto& e) { auto& c = e.getEqCurve(); c.selectBand (2); Mouse::wheel (c, { 400.0f, 300.0f }, -2.0f); },
      { { "eq3Q", 0.1f } }, 1 },
    { "WheelWithoutASelectedBandChangesNothing", { { "eq2En", 1.0f } },
      [] (auto& e) { Mouse::wheel (e.getEqCurve(), { xOf (1000.0f), yOf (0.0f) }, 1.0f); },
      { { "eq2Q", 1.0f } }, 0 },
    { "PanelFrequencyRowMovesAThirdOfItsRangeIn100Units", { { "eq2En", 1.0f } },
      [] (auto& e) { e.getEqCurve().selectBand (1); Mouse::drag (e.getBandPanel(), bandPanelFreqRow, bandPanelFreqRow + juce::Point<float> (100.0f, 3.0f)); },
      { { "eq2Freq", movedAlongFrequencyRange (1000.0f, 1.0f / 3.0f) } }, 1, 0.11f },
    { "PanelGainRowStopsAtTheTop", { { "eq2En", 1.0f } },
      [] (auto& e) { e.getEqCurve().selectBand (1); Mouse::drag (e.getBandPanel(), bandPanelGainRow, bandPanelGainRow + juce::Point<float> (150.0f, 0.0f)); },
      { { "eq2Gain", 18.0f } }, 1 },
    { "PanelQRowDragsLeft", {},
      [] (auto& e) { e.getEqCurve().selectBand (0); Mouse::drag (e.getBandPanel(), bandPanelQRow, bandPanelQRow - juce::Point<float> (300.0f, 0.0f)); },
      { { "eq1Q", 0.1f } }, 1 },
    { "PanelPeakSegmentTurnsTheHighPassIntoAPeak", {},
      [] (auto& e) { e.getEqCurve().selectBand (0); Mouse::click (e.getBandPanel(), { 120.0f, 120.0f }); },
      { { "eq1Type", 1.0f } }, 1 },
    { "PanelLowPassSegmentTurnsThePeakBack", { { "eq4Type", 1.0f } },
      [] (auto& e) { e.getEqCurve().selectBand (3); Mouse::click (e.getBandPanel(), { 30.0f, 120.0f }); },
      { { "eq4Type", 0.0f } }, 1 },
    { "PanelPowerButtonSwitchesTheBand", {},
      [] (auto& e) { e.getEqCurve().selectBand (2); Mouse::click (e.getBandPanel().getPowerButton(), { 9.0f, 9.0f }); },
      { { "eq3En", 1.0f } }, 1 },
    { "ResoLowHandleStopsAThirdOfAnOctaveBelowTheHigh", { { "rsOn", 1.0f } },
      [] (auto& e) { Mouse::drag (e.getResoHandles(), { xOf (200.0f), resoHandleY }, { xOf (15000.0f), resoHandleY }); },
      { { "rsLow", 6350.0f }, { "rsHigh", 8000.0f } }, 1 },
    { "ResoHighHandleStopsAThirdOfAnOctaveAboveTheLow", { { "rsOn", 1.0f } },
      [] (auto& e) { Mouse::drag (e.getResoHandles(), { xOf (8000.0f), resoHandleY }, { 3.0f, resoHandleY }); },
      { { "rsLow", 200.0f }, { "rsHigh", 252.0f } }, 1 },
    { "ResoHandlesStayWithin20HzAnd20kHz", { { "rsOn", 1.0f } },
      [] (auto& e)
      {
          // Two separate drags, hence two undo steps. Both end outside the 945 unit wide canvas,
          // at x = -80 and x = 1200, so the limits are what stop the handles and not the end of
          // the mouse's path.
          Mouse::drag (e.getResoHandles(), { xOf (200.0f), resoHandleY }, { -80.0f, resoHandleY });
          Mouse::drag (e.getResoHandles(), { xOf (8000.0f), resoHandleY }, { 1200.0f, resoHandleY });
      },
      { { "rsLow", 20.0f }, { "rsHigh", 20000.0f } }, 2 },
    { "ResoDoubleClickRestoresBothDefaultsAsOneStep", { { "rsOn", 1.0f }, { "rsLow", 500.0f }, { "rsHigh", 3000.0f } },
      [] (auto& e) { Mouse::doubleClick (e.getResoHandles(), { xOf (500.0f), resoHandleY }); },
      { { "rsLow", 200.0f }, { "rsHigh", 8000.0f } }, 1 },
    { "ResoLegacyEngineMovesTheLegacyRange", { { "resoEnabled", 1.0f } },
      [] (auto& e) { Mouse::drag (e.getResoHandles(), { xOf (200.0f), resoHandleY }, { xOf (1000.0f), resoHandleY }); },
      { { "resoLowFreq", 1000.0f }, { "rsLow", 200.0f } }, 1, 0.001f, true },
};
// clang-format on

class EqAndResonanceControls : public ::testing::TestWithParam<Interaction>
{
protected:
    // Reads the current value converted from 0 to 1 into the parameter's own units. `id` must name
    // an existing parameter, because the pointer is used without a check.
    float plain (const char* id)
    {
        auto* parameter = harness.processor->getParameterTree().getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    // GoogleTest builds a new fixture for each row, so every row starts from default parameters
    // and an empty scratch folder. The editor is a local of the test body and is therefore
    // destroyed before the processor it refers to.
    testing_support::ProcessorHarness harness;
    ScratchSettings settings;
};

TEST_P (EqAndResonanceControls, ChangeTheBoundParametersAsOneUndoStepPerAction)
{
    const auto& c = GetParam();
    auto& processor = *harness.processor;
    // The engine is chosen before the setup values are written and before the editor opens, so the
    // editor starts on the legacy engine and never sees a switch.
    if (c.legacyEngine)
        processor.setDspVersion (1, false);
    // Setting values this way must leave nothing to undo, or the counts below would be off. The
    // row that turns the wheel without a selected band relies on it: it has a setup value and
    // expects 0 steps.
    for (const auto& [id, value] : c.setup)
        harness.setParameter (id, value);

    auto editor = openEditor (processor, settings);
    editor->tick();

    // Every parameter the case may touch, before the action.
    Values before;
    // Taken after the setup, so undoing must return to the setup values and not to the defaults.
    // In the row that double-clicks a resonance handle, that means 500 and 3000 Hz, while the
    // action itself leads to 200 and 8000.
    for (const auto& [id, value] : c.expected)
        before.emplace_back (id, plain (id));

    // No message loop is pumped here, so the editor's and the processor's timer work is run by
    // hand once the action is over, before the parameters and the undo history are read.
    c.act (*editor);
    editor->tick();
    processor.timerCallback();

    for (const auto& [id, value] : c.expected)
        EXPECT_NEAR (plain (id), value, c.tolerance) << id;

    // Undoing until nothing is left counts the whole history. A drag recorded as one step per
    // mouse move would give four or more here instead of 1.
    int undone = 0;
    while (processor.undoOrRedo (true))
        ++undone;
    EXPECT_EQ (undone, c.undoSteps);
    // Far tighter than the row's own tolerance, since undo has to restore the stored value and not
    // come near it. Around 8000 neighbouring floats are about 0.0005 apart, so there this amounts
    // to equality.
    for (const auto& [id, value] : before)
        EXPECT_NEAR (plain (id), value, 1e-4f) << id << " after undoing everything";
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only. That is why the Q limit of 0.1 is written Q0_1.
INSTANTIATE_TEST_SUITE_P (Interactions, EqAndResonanceControls, ::testing::ValuesIn (interactions),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// The processor's response at `hz`, in dB, from its impulse response (channel 0, latency
// removed): a direct Fourier sum, nothing of the editor's or the equaliser's code.
std::vector<double> measuredResponseDb (testing_support::ProcessorHarness& harness, const std::vector<double>& frequencies)
{
    constexpr int length = 1 << 17; // 2.7 s at 48 kHz: every band here has died away by then
    // The buffer is longer by the latency, so that after the delayed start a full `length` samples
    // of response remain to be summed.
    const int latency = harness.latency();
    juce::AudioBuffer<float> impulse (2, latency + length);
    // A new AudioBuffer does not zero its samples. Anything left in it would be measured as part
    // of the response.
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    const auto output = harness.run (impulse, 512);
    const double rate = harness.processor->getStoredSampleRate();

    std::vector<double> db;
    for (const double hz : frequencies)
    {
        // The phase turn per sample at this frequency. At 1000 Hz and 48 kHz it is -7.5 degrees,
        // one full turn in 48 samples.
        const std::complex<double> step = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz / rate);
        std::complex<double> phasor (1.0, 0.0), sum (0.0, 0.0);
        for (int n = 0; n < length; ++n)
        {
            // Adding before turning gives sample 0 the phase 0. The phasor is advanced by one
            // multiplication per sample, which avoids a sine and cosine for each of the 131072
            // samples; double precision keeps the rounding this accumulates far below the tenth of
            // a decibel being tested.
            sum += (double) output.getSample (0, latency + n) * phasor;
            phasor *= step;
        }
        // The input is a single sample of 1, so the sum is the gain itself: an unchanged signal
        // sums to 1 and gives 0 dB.
        db.push_back (20.0 * std::log10 (std::abs (sum)));
    }
    return db;
}

TEST (EqCurve, AgreesWithTheProcessorsMeasuredResponseWithinATenthOfADecibel)
{
    // Bands are off unless their En value is set. Band 3 of the second shape has 12 dB of gain but
    // is never switched on, so a curve that drew it anyway would miss the measurement around 600
    // Hz.
    const Values shapes[] = {
        // Band 1 high-pass, two peaks, band 4 low-pass near the top of the band.
        { { "eq1En", 1.0f },
          { "eq1Freq", 45.0f },
          { "eq1Q", 0.9f },
          { "eq2En", 1.0f },
          { "eq2Freq", 250.0f },
          { "eq2Gain", -8.0f },
          { "eq2Q", 2.0f },
          { "eq3En", 1.0f },
          { "eq3Freq", 3000.0f },
          { "eq3Gain", 7.5f },
          { "eq3Q", 0.8f },
          { "eq4En", 1.0f },
          { "eq4Freq", 14000.0f },
          { "eq4Q", 1.2f } },
        // The outer bands as peaks, a narrow one high up, a band switched off.
        { { "eq1En", 1.0f },
          { "eq1Type", 1.0f },
          { "eq1Freq", 80.0f },
          { "eq1Gain", 5.0f },
          { "eq1Q", 4.0f },
          { "eq3Freq", 600.0f },
          { "eq3Gain", 12.0f },
          { "eq4En", 1.0f },
          { "eq4Type", 1.0f },
          { "eq4Freq", 12000.0f },
          { "eq4Gain", -15.0f },
          { "eq4Q", 6.0f } },
    };

    for (const auto& shape : shapes)
    {
        // A new processor for each shape. With a shared one, band 2 of the first shape would stay
        // switched on during the second, which does not mention it.
        testing_support::ProcessorHarness harness;
        ScratchSettings settings;
        for (const auto& [id, value] : shape)
            harness.setParameter (id, value);

        auto editor = openEditor (*harness.processor, settings);
        editor->tick();
        auto& curve = editor->getEqCurve();
        const auto drawn = curve.getCurveDb();

        // The same logarithmic grid as the curve, since both are compared by index: j = 0 is 20
        // Hz, j = 100 is 632.5 Hz and j = 200 is 20 kHz.
        std::vector<double> frequencies;
        for (int j = 0; j < EQCurveComponent::numCurvePoints; ++j)
            frequencies.push_back (20.0 * std::pow (1000.0, j / 200.0));
        const auto measured = measuredResponseDb (harness, frequencies);

        // Both start at 0 dB, so a response that only boosts or only cuts still has its span
        // measured from the flat line.
        double lowest = 0.0, highest = 0.0;
        for (size_t j = 0; j < frequencies.size(); ++j)
        {
            EXPECT_NEAR (drawn[j], measured[j], 0.1) << frequencies[j] << " Hz";
            lowest = std::min (lowest, measured[j]);
            highest = std::max (highest, measured[j]);
        }
        // Without this, two flat lines would agree and the test would pass even if no band had
        // been applied.
        EXPECT_GT (highest - lowest, 10.0) << "the shapes must be far from flat to show anything";
    }
}

TEST (EqCurve, IsComputedAgainOnlyWhenAnEqParameterChanges)
{
    testing_support::ProcessorHarness harness;
    ScratchSettings settings;
    harness.setParameter ("eq2En", 1.0f);
    harness.setParameter ("eq2Gain", 6.0f);
    harness.setParameter ("eq2Freq", 632.5f); // the curve's middle point, 20 Hz × 1000^0.5
    auto editor = openEditor (*harness.processor, settings);
    auto& curve = editor->getEqCurve();
    auto& cache = editor->getEqParamCache();

    // Each round processes audio, ticks the editor and paints it, so a computation is counted
    // whether it is triggered by the tick or by painting. The noise keeps the spectrum busy, which
    // alone must not cause a new computation.
    const auto runTicks = [&] (int ticks)
    {
        auto noise = testing_support::whiteNoise (2, 512, 0.3f, 4);
        for (int tick = 0; tick < ticks; ++tick)
        {
            // A fresh copy each round, so the same noise goes in even if processing overwrites the
            // block.
            auto block = noise;
            harness.processBlock (block);
            editor->tick();
            editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        }
    };

    // Lets the first computations after opening happen before the counts are read. From here on
    // only differences count, not totals.
    runTicks (2);
    const int curveBefore = curve.getNumCurveComputations(), overlayBefore = cache.getNumResponseComputations();
    EXPECT_GE (curveBefore, 1);
    // A change still waiting here would be worked off during the next ticks and be blamed on the
    // unrelated parameter set below.
    EXPECT_FALSE (cache.pollChanged());

    harness.setParameter ("calmoAmount", 0.3f); // not an EQ value
    runTicks (10);
    EXPECT_EQ (curve.getNumCurveComputations(), curveBefore);
    EXPECT_EQ (cache.getNumResponseComputations(), overlayBefore);

    harness.setParameter ("eq2Gain", -4.0f);
    runTicks (5);
    // Exactly one more after five ticks: the change is noticed once and the result is then reused,
    // not worked out again on every tick or repaint.
    EXPECT_EQ (curve.getNumCurveComputations(), curveBefore + 1);
    EXPECT_EQ (cache.getNumResponseComputations(), overlayBefore + 1);
    // Point 100 is 632.5 Hz, the centre of band 2, where a peak's response equals its gain. No
    // other band is on, so the curve must read the new -4 dB there.
    EXPECT_NEAR (curve.getCurveDb()[100], -4.0f, 0.05f);

    // The output gain moves the overlay, not the curve.
    harness.setParameter ("outputGain", 3.0f);
    runTicks (3);
    EXPECT_EQ (curve.getNumCurveComputations(), curveBefore + 1);
    // Two more than at the start: one for the EQ gain and one for the output gain.
    EXPECT_EQ (cache.getNumResponseComputations(), overlayBefore + 2);
}

TEST (EqCurve, ExtremeSettingsAtAnyRateDrawAFiniteCurve)
{
    // Puts the bands at the ends of their ranges: 20 Hz or 20 kHz, Q 0.1 or 10, and ±18 dB where
    // the band is a peak. The outer bands appear once as filters and once as peaks.
    const Values extremes[] = {
        { { "eq1En", 1.0f },
          { "eq1Freq", 20000.0f },
          { "eq1Q", 10.0f },
          { "eq2En", 1.0f },
          { "eq2Freq", 20.0f },
          { "eq2Gain", 18.0f },
          { "eq2Q", 10.0f },
          { "eq3En", 1.0f },
          { "eq3Freq", 20000.0f },
          { "eq3Gain", -18.0f },
          { "eq3Q", 0.1f },
          { "eq4En", 1.0f },
          { "eq4Freq", 20.0f },
          { "eq4Q", 0.1f } },
        { { "eq1En", 1.0f },
          { "eq1Type", 1.0f },
          { "eq1Freq", 20.0f },
          { "eq1Gain", -18.0f },
          { "eq1Q", 0.1f },
          { "eq4En", 1.0f },
          { "eq4Type", 1.0f },
          { "eq4Freq", 20000.0f },
          { "eq4Gain", 18.0f },
          { "eq4Q", 10.0f } },
    };
    // At 22050 Hz half the sample rate is 11025 Hz, so the bands set to 20 kHz lie above anything
    // the signal can hold. That is where filter formulas most easily yield infinite or undefined
    // values.
    for (const double rate : { 22050.0, 48000.0, 192000.0 })
        for (const auto& extreme : extremes)
        {
            testing_support::ProcessorHarness harness (2, rate);
            ScratchSettings settings;
            for (const auto& [id, value] : extreme)
                harness.setParameter (id, value);
            auto editor = openEditor (*harness.processor, settings);
            editor->tick();
            // ASSERT and not EXPECT, so a broken curve stops the test at its first bad point
            // instead of reporting each one.
            for (const float db : editor->getEqCurve().getCurveDb())
                ASSERT_TRUE (std::isfinite (db)) << rate << " Hz";
            // Levels are fractions from 0 to 1. A NaN fails both comparisons, so this catches
            // undefined values as well as those out of range.
            for (const float level : editor->getFeed().output)
                ASSERT_TRUE (level >= 0.0f && level <= 1.0f) << rate << " Hz";
            const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            EXPECT_TRUE (picture.isValid());
        }
}

TEST (EqBandPanel, OpensBesideTheSelectedBandAndClosesOnAClickBesideEveryHandle)
{
    testing_support::ProcessorHarness harness;
    ScratchSettings settings;
    auto editor = openEditor (*harness.processor, settings);
    auto& curve = editor->getEqCurve();
    auto& panel = editor->getBandPanel();
    EXPECT_FALSE (panel.isVisible()) << "a new editor starts with no band selected";

    // In canvas units. The panels of bands 1 and 4 are 30 units taller than the others, which
    // leaves room for the row of type segments that the table above clicks at y = 120.
    const juce::Rectangle<int> expected[] = {
        { 66, 61, 162, 142 }, { 274, 61, 162, 112 }, { 454, 61, 162, 112 }, { 717, 61, 162, 142 }
    };
    const float handleHz[] = { 100.0f, 1000.0f, 2000.0f, 8000.0f };
    for (int band = 0; band < 4; ++band)
    {
        // The click goes straight to the curve, so a panel still open for the previous band cannot
        // intercept it. With the gains at 0 dB the handles lie on the zero line.
        Mouse::click (curve, { xOf (handleHz[band]), yOf (0.0f) });
        EXPECT_EQ (curve.getSelectedBand(), band);
        EXPECT_TRUE (panel.isVisible());
        EXPECT_EQ (panel.getBounds(), expected[band]);
        EXPECT_EQ (panel.getCardTitle(), "BAND " + juce::String (band + 1));
    }

    // The panel stays beside its band when the window is resized.
    editor->setSize (1280, 759);
    // Band 4 is still selected from the loop. The bounds stay the same numbers because they are in
    // canvas units, which do not depend on the window's size.
    EXPECT_EQ (panel.getBounds(), expected[3]);

    Mouse::click (curve, { 500.0f, 200.0f });
    EXPECT_EQ (curve.getSelectedBand(), -1);
    EXPECT_FALSE (panel.isVisible());
}

TEST (ResoRangeHandles, TakeTheMouseOnlyOnTheirHandlesAndOnlyWhileResonanceIsOn)
{
    testing_support::ProcessorHarness harness;
    ScratchSettings settings;
    auto editor = openEditor (*harness.processor, settings);
    auto& handles = editor->getResoHandles();
    auto& canvas = editor->getCanvas();
    // Component lookup takes whole units, so the handle's centre is rounded. The checks below keep
    // clear of the grab area's edge, testing 8 and 12 units to the side, so the rounding does not
    // decide them.
    const juce::Point<int> lowHandle (juce::roundToInt (xOf (200.0f)), juce::roundToInt (resoHandleY));

    harness.setParameter ("rsOn", 0.0f);
    editor->tick();
    // getComponentAt respects visibility, stacking order and each component's hit test, so it
    // finds the component that a real click would reach.
    EXPECT_NE (canvas.getComponentAt (lowHandle), &handles) << "off: clicks go to the components below";

    harness.setParameter ("rsOn", 1.0f);
    editor->tick();
    EXPECT_EQ (canvas.getComponentAt (lowHandle), &handles);
    EXPECT_EQ (canvas.getComponentAt (lowHandle.translated (8, 0)), &handles);
    EXPECT_NE (canvas.getComponentAt (lowHandle.translated (12, 0)), &handles);
    EXPECT_NE (canvas.getComponentAt (lowHandle.translated (0, -40)), &handles);
    EXPECT_EQ (canvas.getComponentAt (juce::Point<int> (400, 300)), &editor->getEqCurve())
        << "the spectrum's clicks reach the EQ curve";
}

// Hovering the RESONANCE card shows the range its knobs act on, as hovering a handle does.
TEST (ResoRangeHandles, HoveringTheResonanceCardDimsTheSpectrumOutsideTheBand)
{
    testing_support::ProcessorHarness harness;
    ScratchSettings settings;
    harness.setParameter ("rsOn", 1.0f);
    auto editor = openEditor (*harness.processor, settings);
    auto& handles = editor->getResoHandles();
    auto& card = editor->getModuleControls().resonanceCard;
    const auto dimAt = [&handles] (int x) { return dimmingAt (handles, x); };

    // The hover state is forced both ways, so the result does not depend on where the machine's
    // pointer happens to be.
    card.setHoverOverride (ModuleCard::Hover::never);
    editor->tick();
    EXPECT_FALSE (handles.isEmphasised());
    EXPECT_EQ (dimAt (50), 0);

    card.setHoverOverride (ModuleCard::Hover::always);
    editor->tick();
    EXPECT_TRUE (handles.isEmphasised());
    // 97 of 255 is about 38 % black. The margin of 2 allows for rounding in the renderer.
    EXPECT_NEAR (dimAt (50), 97, 2) << "below the band";
    EXPECT_EQ (dimAt (500), 0) << "inside the band";

    card.setHoverOverride (ModuleCard::Hover::never);
    editor->tick();
    EXPECT_FALSE (handles.isEmphasised());
}

TEST (ResoRangeHandles, AHoveredHandleIsLabelledAndDimsTheSpectrumOutsideTheBand)
{
    testing_support::ProcessorHarness harness;
    ScratchSettings settings;
    harness.setParameter ("rsOn", 1.0f);
    auto editor = openEditor (*harness.processor, settings);
    auto& handles = editor->getResoHandles();
    editor->tick();

    const auto dimAt = [&handles] (int x) { return dimmingAt (handles, x); };
    EXPECT_EQ (dimAt (50), 0) << "no dimming until a handle is hovered";

    // Two units beside the centre still counts as on the handle. No tick follows: the hover takes
    // effect in the mouse handler itself, unlike the card's hover, which the previous test picks
    // up on a tick.
    handles.mouseMove (mouseEvent (handles, { xOf (200.0f) + 2.0f, resoHandleY }, {}, 0, false, {}));
    EXPECT_EQ (handles.getHoveredHandle(), ResoRangeHandles::low);
    EXPECT_NEAR (dimAt (50), 97, 2) << "below the low handle";
    EXPECT_NEAR (dimAt (900), 97, 2) << "above the high handle";
    EXPECT_EQ (dimAt (500), 0) << "inside the band";

    handles.mouseExit (mouseEvent (handles, { 500.0f, 100.0f }, {}, 0, false, {}));
    EXPECT_EQ (handles.getHoveredHandle(), ResoRangeHandles::none);
    EXPECT_EQ (dimAt (50), 0);

    // The labels keep three significant digits: whole Hz at 200, two decimals for 8.00 kHz and one
    // for 12.5 kHz.
    EXPECT_EQ (ResoRangeHandles::labelText (ResoRangeHandles::low, 200.0f), "Low 200 Hz");
    EXPECT_EQ (ResoRangeHandles::labelText (ResoRangeHandles::high, 8000.0f), "High 8.00 kHz");
    EXPECT_EQ (ResoRangeHandles::labelText (ResoRangeHandles::high, 12500.0f), "High 12.5 kHz");
}
// The window closes in the middle of a drag (the host closes it, or the user with a shortcut):
// every gesture the drag began ends, so the host holds no unpaired begin and the undo history no
// open gesture.
TEST (EditorGestures, EndWhenTheWindowClosesMidDrag)
{
    // Each case presses and drags but sends no release, which is why Mouse::drag, which ends with
    // one, is not used.
    struct Case
    {
        const char* name;
        std::function<void (CalmoraAudioProcessorEditor&)> press;
    };
    const Case cases[] = {
        { "EQ handle",
          [] (CalmoraAudioProcessorEditor& e)
          {
              auto& c = e.getEqCurve();
              const juce::Point<float> at (xOf (1000.0f), yOf (0.0f));
              c.mouseDown (mouseEvent (c, at, at, 1, false));
              c.mouseDrag (mouseEvent (c, at.translated (10.0f, -10.0f), at, 1, true));
          } },
        { "band panel row",
          [] (CalmoraAudioProcessorEditor& e)
          {
              // The panel edits the selected band, so one must be selected before its rows can be
              // dragged.
              e.getEqCurve().selectBand (1);
              auto& p = e.getBandPanel();
              p.mouseDown (mouseEvent (p, bandPanelGainRow, bandPanelGainRow, 1, false));
              p.mouseDrag (mouseEvent (p, bandPanelGainRow + juce::Point<float> (20.0f, 0.0f), bandPanelGainRow, 1, true));
          } },
        { "resonance range handle",
          [] (CalmoraAudioProcessorEditor& e)
          {
              auto& h = e.getResoHandles();
              const juce::Point<float> at (xOf (200.0f), resoHandleY);
              h.mouseDown (mouseEvent (h, at, at, 1, false));
              h.mouseDrag (mouseEvent (h, at.translated (30.0f, 0.0f), at, 1, true));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testing_support::ProcessorHarness harness;
        ScratchSettings settings;
        harness.setParameter ("eq2En", 1.0f);
        harness.setParameter ("rsOn", 1.0f);
        HostGestureCounter counter;
        // Registered before the drag so that its begin is counted. Without the begin, the matching
        // end would be reported as unpaired.
        harness.processor->addListener (&counter);
        auto editor = openEditor (*harness.processor, settings);
        editor->tick();

        c.press (*editor);
        // Makes sure there is something to end. If the press missed its handle, the checks after
        // closing would pass without testing anything.
        EXPECT_GT (counter.open(), 0) << "the drag began no gesture";
        editor.reset();
        EXPECT_EQ (counter.open(), 0) << "a gesture stayed open after the window closed";
        // Catches the opposite mistake: a gesture ended twice, once by the component and once more
        // while the editor closes.
        EXPECT_EQ (counter.unpaired, 0);
        // The processor keeps only a pointer to the listener, and the counter, declared after the
        // harness, is destroyed before it. It has to be removed before the scope ends.
        harness.processor->removeListener (&counter);
    }
}
} // namespace
