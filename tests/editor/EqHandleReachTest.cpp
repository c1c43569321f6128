// An EQ band's handle stays in reach wherever the band is: a cut below about -7 dB between
// 80 Hz and 5 kHz (the most common EQ move) puts it over the module cards, a band near 20 kHz
// over the dB scale, a strong boost over the header's buttons. A press at the drawn handle
// reaches it, it is drawn on top, and the controls around it keep the rest of their area.
// Events go through the window's peer, as a user's do.

#include "CanvasAxes.h"
#include "EditorTestSupport.h"
#include "WindowMouse.h"

#include <cmath>
#include <functional>

using namespace editor_testing;

namespace
{
float plain (CalmoraAudioProcessor& processor, const juce::String& id)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

juce::String bandId (int band, const char* what)
{
    return "eq" + juce::String (band + 1) + what;
}

// Pixels in the handles' gold (0xD0AA75 outline and number, brighter when selected) within the
// drawn disc around `centre` and inside `area`.
int goldPixelsAround (const juce::Image& picture, juce::Point<float> centre, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = (int) centre.y - 9; y <= (int) centre.y + 9; ++y)
        for (int x = (int) centre.x - 9; x <= (int) centre.x + 9; ++x)
        {
            if (juce::Point<float> ((float) x, (float) y).getDistanceFrom (centre) > 9.0f || ! area.contains (x, y))
                continue;
            const auto c = picture.getPixelAt (x, y);
            if (c.getRed() >= 190 && c.getGreen() >= 150 && c.getBlue() >= 95 && c.getBlue() <= 170)
                ++count;
        }
    return count;
}

struct Spot
{
    const char* name;
    int band;
    // Where the band's handle is put, in canvas units.
    std::function<juce::Point<float> (CalmoraAudioProcessorEditor&)> where;
    // Over a module card: its drawing would cover the handle.
    bool overCard;
    // The press, relative to the handle's centre.
    juce::Point<float> grab {};
};

void PrintTo (const Spot& spot, std::ostream* out)
{
    *out << spot.name;
}

const Spot spots[] = {
    { "CutAt500HzOverTheNoiseCard", 1, [] (auto&) { return juce::Point<float> (xOf (500.0f), yOf (-12.0f)); }, true },
    { "CutAt100HzOverLearn", 0, [] (auto&) { return juce::Point<float> (xOf (100.0f), yOf (-12.0f)); }, true },
    { "CutAt2kHzOverTheFocusKnob", 2, [] (auto&) { return juce::Point<float> (xOf (2000.0f), yOf (-15.0f)); }, true },
    { "CutAt1kHzBelowTheCardsTitle", 1, [] (auto&) { return juce::Point<float> (xOf (1000.0f), yOf (-8.0f)); }, true },
    { "NearTheTopOverTheDbScale", 3, [] (auto&) { return juce::Point<float> (xOf (19500.0f), yOf (-3.0f)); }, false },
    { "BoostOverUndo", 3, [] (auto& e) { return e.getUndoButton().getBounds().getCentre().toFloat(); }, false },
    // Off every other control the handle keeps its whole reach.
    { "OnTheOpenSpectrumBesideTheDisc",
      2,
      [] (auto&) { return juce::Point<float> (xOf (3000.0f), yOf (3.0f)); },
      false,
      { 12.0f, -9.0f } },
};

class EqHandleReach : public ::testing::TestWithParam<Spot>
{
protected:
    void SetUp() override
    {
        if (! testing_support::haveDisplay())
            GTEST_SKIP() << "no X display (DISPLAY is not set); run under xvfb-run";
    }

    // An editor of `width` in a window, its cards as bright as they get (fully opaque, as under
    // the mouse).
    void open (int width = 945)
    {
        mouse.reset();
        editor.reset();
        editor = openEditor (processor, settings);
        editor->setSize (width, (width * 560 + 472) / 945);
        auto controls = editor->getModuleControls();
        for (auto* card : { &controls.noiseCard, &controls.resonanceCard })
            card->setHoverOverride (ModuleCard::Hover::always);
        editor->tick();
        mouse = std::make_unique<WindowMouse> (*editor);
        ASSERT_TRUE (mouse->isOpen());
    }

    // The band switched on with its handle at `at` (canvas units), as the editor shows it.
    void place (int band, juce::Point<float> at)
    {
        harness.setParameter (bandId (band, "En").toRawUTF8(), 1.0f);
        harness.setParameter (bandId (band, "Freq").toRawUTF8(), hzAt (at.x));
        harness.setParameter (bandId (band, "Gain").toRawUTF8(), gainAt (at.y));
        processor.timerCallback();
        editor->tick();
    }

    void TearDown() override { mouse.reset(); }

    int undoAll()
    {
        editor->tick();
        processor.timerCallback();
        int steps = 0;
        while (processor.undoOrRedo (true))
            ++steps;
        return steps;
    }

    testing_support::ProcessorHarness harness;
    CalmoraAudioProcessor& processor = *harness.processor;
    ScratchSettings settings;
    std::unique_ptr<CalmoraAudioProcessorEditor> editor;
    std::unique_ptr<WindowMouse> mouse;
};

TEST_P (EqHandleReach, APressAtTheDrawnHandleSelectsAndDragsItsBand)
{
    const auto& spot = GetParam();
    for (const int width : { 945, 756, 1280 })
    {
        SCOPED_TRACE (width);
        open (width);
        place (spot.band, spot.where (*editor));
        auto& canvas = editor->getCanvas();
        auto& curve = editor->getEqCurve();
        const auto handle = curve.getHandlePosition (spot.band);
        ASSERT_LT (handle.getDistanceFrom (spot.where (*editor)), 1.5f) << "the handle is not where the case puts it";
        const float startHz = plain (processor, bandId (spot.band, "Freq"));
        const float startGain = plain (processor, bandId (spot.band, "Gain"));

        if (spot.overCard && width == 945)
        {
            // Only where the card lies: a handle near its edge also shows beside it.
            auto controls = editor->getModuleControls();
            const auto card = controls.noiseCard.getBounds().contains (handle.toInt()) ? controls.noiseCard.getBounds()
                                                                                       : controls.resonanceCard.getBounds();
            ASSERT_TRUE (card.contains (handle.toInt()));
            const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            EXPECT_GE (goldPixelsAround (picture, handle, card), 12) << "the handle is hidden under the card";
        }

        // Back up to 0 dB, at the same frequency.
        const auto from = handle + spot.grab;
        mouse->drag (canvas, from, { from.x, yOf (0.0f) });
        EXPECT_EQ (curve.getSelectedBand(), spot.band) << "the press did not reach the handle";
        EXPECT_NEAR (plain (processor, bandId (spot.band, "Gain")), 0.0f, 0.11f);
        EXPECT_NEAR (plain (processor, bandId (spot.band, "Freq")), hzAt (from.x), hzAt (from.x) * 0.01f);
        EXPECT_TRUE (editor->getBandPanel().isVisible());

        EXPECT_EQ (undoAll(), 1) << "one drag, one undo step";
        EXPECT_NEAR (plain (processor, bandId (spot.band, "Gain")), startGain, 1e-3f);
        EXPECT_NEAR (plain (processor, bandId (spot.band, "Freq")), startHz, 0.11f);
    }
}

INSTANTIATE_TEST_SUITE_P (Spots, EqHandleReach, ::testing::ValuesIn (spots),
                          [] (const auto& info) { return std::string (info.param.name); });

// The handle takes only its drawn disc from the controls under it: the AMOUNT knob keeps the
// rest of its area, also right beside the handle, and so do the other controls of the cards.
TEST_F (EqHandleReach, TheCardsControlsBesideAHandleStillTakeTheirClicks)
{
    const juce::Point<float> handle (xOf (500.0f), yOf (-12.0f));
    open();
    place (1, handle);
    auto controls = editor->getModuleControls();
    auto& canvas = editor->getCanvas();
    ASSERT_TRUE (controls.amountKnob.getBounds().contains (
        controls.amountKnob.getParentComponent()->getLocalPoint (&canvas, handle - juce::Point<float> (15.0f, 0.0f)).toInt()))
        << "the case needs the knob within the handle's reach";

    struct Target
    {
        const char* name;
        juce::Component& control;
        juce::Point<float> at; // in canvas units
    };
    const auto centreOf = [&canvas] (juce::Component& c)
    { return canvas.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat(); };
    const Target targets[] = {
        { "AMOUNT beside the handle", controls.amountKnob, handle - juce::Point<float> (15.0f, 0.0f) },
        { "AMOUNT", controls.amountKnob, centreOf (controls.amountKnob) },
        { "LEARN", controls.learnButton, centreOf (controls.learnButton) },
        { "NOISE delta", controls.noiseDelta, centreOf (controls.noiseDelta) },
        { "DEPTH", controls.resonanceKnob, centreOf (controls.resonanceKnob) },
    };
    for (const auto& target : targets)
    {
        mouse->press (canvas, target.at);
        auto* reached = mouse->underMouse();
        EXPECT_TRUE (reached == &target.control || target.control.isParentOf (reached))
            << target.name << " lost its click to " << (reached != nullptr ? reached->getName() : "nothing");
        mouse->release (canvas, target.at);
    }
    EXPECT_EQ (editor->getEqCurve().getSelectedBand(), -1) << "a click beside the disc selected the band";

    // And a drag there works the knob, not the band.
    const auto knobAt = handle - juce::Point<float> (15.0f, 0.0f);
    const float amountBefore = plain (processor, "calmoAmount");
    mouse->drag (canvas, knobAt, knobAt.translated (0.0f, 40.0f));
    EXPECT_LT (plain (processor, "calmoAmount"), amountBefore - 0.05f);
    EXPECT_NEAR (plain (processor, "eq2Gain"), -12.0f, 1e-3f);
}

// What the curve does with its handles, a double-click (the band on or off) and the wheel (the
// selected band's Q), works on a handle over a card too.
TEST_F (EqHandleReach, AHandleOverACardTakesDoubleClicksAndTheWheel)
{
    const juce::Point<float> handle (xOf (500.0f), yOf (-12.0f));
    open();
    place (1, handle);
    auto& canvas = editor->getCanvas();

    mouse->doubleClick (canvas, handle);
    EXPECT_FLOAT_EQ (plain (processor, "eq2En"), 0.0f) << "the double-click did not switch the band off";
    EXPECT_EQ (editor->getEqCurve().getSelectedBand(), 1);
    EXPECT_NEAR (plain (processor, "eq2Gain"), -12.0f, 1e-3f) << "the band moved";

    const float qBefore = plain (processor, "eq2Q");
    mouse->wheel (canvas, handle, 0.6f);
    EXPECT_NEAR (plain (processor, "eq2Q"), qBefore + 0.3f, 0.011f);
    EXPECT_EQ (undoAll(), 2) << "the switch and the wheel step, one undo step each";
}

// The pointer resting on a handle over a card is over that card: the card stays lit rather
// than fading back as if the mouse had left it.
TEST_F (EqHandleReach, ACardUnderAHoveredHandleStaysLit)
{
    const juce::Point<float> handle (xOf (500.0f), yOf (-12.0f));
    open();
    place (1, handle);
    auto& card = editor->getModuleControls().noiseCard;
    card.setHoverOverride (ModuleCard::Hover::followMouse);
    auto& canvas = editor->getCanvas();

    mouse->moveTo (canvas, { 60.0f, 300.0f });
    for (int tick = 0; tick < 30; ++tick)
        editor->tick();
    ASSERT_FLOAT_EQ (card.getTargetAlpha(), ModuleCard::restingAlpha) << "off the card it fades back";

    mouse->moveTo (canvas, handle);
    editor->tick();
    EXPECT_FLOAT_EQ (card.getTargetAlpha(), 1.0f);
    EXPECT_TRUE (card.isHovered());
}
} // namespace
