// The live spectrum: what is drawn where for known spectra, and the dB scale's mouse handling.

#include "editor/PostSpectrumComponent.h"
#include "editor/SpectrumDbScale.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Feeds known spectra through a SpectrumFeed into the live display and checks the curve heights,
// the pixels painted and the region repainted, then sends mouse events to the dB scale. The
// display tests go through Display: show() settles the feed and ticks the component once, and
// draw() paints onto a transparent image, so alpha 0 means nothing was drawn there. Expected
// positions come from the two formulas below, not from the component. The scale shares a
// DisplayDbRange with its test and changes it in place, which is how the gesture results are read
// back.
constexpr int canvasWidth = 945, canvasHeight = 560;

// Where the design puts a level v (0..1 on a 90 dB scale) for the default 8 .. -90 dB range.
float expectedY (float v)
{
    // The level is 90 * (v - 1) dB, and 98 dB span the canvas from the top down. For v = 0.8 that
    // is -18 dB, 26 dB below the top, so y = 148.6; 0.5 gives 302.9 and 0.3 gives 405.7.
    return (8.0f - 90.0f * (v - 1.0f)) * canvasHeight / 98.0f;
}

float expectedX (float hz)
{
    // Logarithmic axis from 20 Hz at x = 0 to 20 kHz at the right edge, 315 units per decade: 200
    // Hz lies at 315.
    return std::log (hz / 20.0f) / std::log (1000.0f) * canvasWidth;
}

// The same level in each bin makes the curves horizontal, so the tests can probe a single column.
DisplaySpectra flatSpectra (float input, float noiseReduced, float output, bool hasNoiseReduced = true)
{
    DisplaySpectra spectra;
    spectra.input.fill (input);
    spectra.noiseReduced.fill (noiseReduced);
    spectra.output.fill (output);
    spectra.hasNoiseReduced = hasNoiseReduced;
    return spectra;
}

struct Display
{
    explicit Display (float sampleRate = 48000.0f)
    {
        component.setBounds (0, 0, canvasWidth, canvasHeight);
        component.setSampleRate (sampleRate);
    }

    // Enough ticks for the smoothing to settle on steady spectra.
    void show (const DisplaySpectra& spectra, bool noiseDelta = false, const SpectrumFeed::Points* eq = nullptr)
    {
        // Only the feed runs 400 times. The component ticks once per show(), so getLastRepaint()
        // afterwards describes that one tick.
        for (int tick = 0; tick < 400; ++tick)
            feed.update (&spectra, eq, noiseDelta);
        component.tick();
    }

    juce::Image draw()
    {
        // The image starts cleared and has an alpha channel, so a probed pixel holds only what the
        // component painted.
        juce::Image image (juce::Image::ARGB, canvasWidth, canvasHeight, true);
        juce::Graphics g (image);
        component.paintEntireComponent (g, false);
        return image;
    }

    // The component is built from feed and range, so both must be declared before it: members are
    // constructed in this order and destroyed in reverse.
    SpectrumFeed feed;
    DisplayDbRange range;
    PostSpectrumComponent component { feed, range };
};

bool isNoiseBlue (juce::Colour c)
{
    // The bands are translucent, hence the alpha floor, which also rejects faint glow. The margins
    // between channels separate the colours: this needs green well above red, violet needs red
    // well above green, so no pixel passes both tests.
    return c.getAlpha() > 60 && c.getBlue() > c.getRed() + 60 && c.getGreen() > c.getRed() + 40;
}

bool isResonanceViolet (juce::Colour c)
{
    return c.getAlpha() > 60 && c.getRed() > c.getGreen() + 40 && c.getBlue() > c.getGreen() + 60;
}

TEST (PostSpectrum, LinesSitAtTheirLevelsWithTheRemovalBandsBetween)
{
    Display display;
    display.show (flatSpectra (0.8f, 0.5f, 0.3f));

    EXPECT_NEAR (display.component.getInputY()[500], expectedY (0.8f), 0.05f);
    EXPECT_NEAR (display.component.getAfterNoiseY()[500], expectedY (0.5f), 0.05f);
    EXPECT_NEAR (display.component.getOutputY()[500], expectedY (0.3f), 0.05f);

    const auto image = display.draw();
    const int x = 500;
    // The probes fall at y = 108, 225, 354 and 435, each well away from the curves at about 149,
    // 303 and 406, so neither a line nor its edge is sampled by mistake.
    const int aboveInput = (int) expectedY (0.8f) - 40;
    const int inNoiseBand = (int) ((expectedY (0.8f) + expectedY (0.5f)) / 2.0f);
    const int inResonanceBand = (int) ((expectedY (0.5f) + expectedY (0.3f)) / 2.0f);
    const int belowOutput = (int) expectedY (0.3f) + 30;

    EXPECT_EQ (image.getPixelAt (x, aboveInput).getAlpha(), 0);
    EXPECT_TRUE (isNoiseBlue (image.getPixelAt (x, inNoiseBand))) << image.getPixelAt (x, inNoiseBand).toDisplayString (true);
    EXPECT_TRUE (isResonanceViolet (image.getPixelAt (x, inResonanceBand)))
        << image.getPixelAt (x, inResonanceBand).toDisplayString (true);
    const auto fill = image.getPixelAt (x, belowOutput);
    EXPECT_GT (fill.getRed(), fill.getBlue() + 40) << "amber glow under the output line: " << fill.toDisplayString (true);
}

TEST (PostSpectrum, NoiseDeltaHidesTheInputLineTheBandsAndTheEqualiser)
{
    SpectrumFeed::Points boost;
    boost.fill (9.0f); // +9 dB everywhere
    Display display;
    display.show (flatSpectra (0.8f, 0.5f, 0.3f), true, &boost);

    // The boost was passed in, yet the output must equal the curve without equaliser while the
    // noise delta is on.
    EXPECT_EQ (display.feed.output, display.feed.outputNoEq);
    EXPECT_FALSE (display.component.isInputLineShown());
    const auto image = display.draw();
    // Rows 0 to 392 cover the input line, both bands and the place a boosted output line would
    // take (y = 354). The last 12 units are left out for the output line's own stroke and glow.
    // ASSERT stops at the first painted pixel rather than reporting hundreds.
    for (int y = 0; y < (int) expectedY (0.3f) - 12; ++y)
        ASSERT_EQ (image.getPixelAt (500, y).getAlpha(), 0) << "y " << y;

    // Off again: the equaliser lifts the output line by 9 dB, and the bands come back.
    display.show (flatSpectra (0.8f, 0.5f, 0.3f), false, &boost);
    // 9 dB is a tenth of the 90 dB scale, so 0.3 becomes 0.4.
    EXPECT_NEAR (display.component.getOutputY()[500], expectedY (0.4f), 0.05f);
    EXPECT_TRUE (display.component.isInputLineShown());
    // 0.65 is midway between input 0.8 and noise-reduced 0.5, inside the noise band.
    EXPECT_TRUE (isNoiseBlue (display.draw().getPixelAt (500, (int) expectedY (0.65f))));
}

TEST (PostSpectrum, SilentInputDrawsBothLinesAtTheBottomAndNoBands)
{
    Display display;
    display.show (flatSpectra (0.0f, 0.0f, 0.0f));
    // Level 0 is -90 dB, the bottom of the default range, so y is the full canvas height.
    EXPECT_NEAR (display.component.getInputY()[300], (float) canvasHeight, 0.01f);
    EXPECT_NEAR (display.component.getOutputY()[300], (float) canvasHeight, 0.01f);

    const auto image = display.draw();
    // The bottom 10 rows are skipped because the lines themselves lie there. A coarse grid is
    // enough to catch a filled band.
    for (int y = 0; y < canvasHeight - 10; y += 3)
        for (int x = 0; x < canvasWidth; x += 5)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}

TEST (PostSpectrum, TheLegacyEngineShowsAllRemovalInTheNoiseColour)
{
    Display display;
    // The noise-reduced level of 0 comes with its flag off.
    display.show (flatSpectra (0.8f, 0.0f, 0.3f, false));
    const auto image = display.draw();
    const int between = (int) ((expectedY (0.8f) + expectedY (0.3f)) / 2.0f);
    EXPECT_TRUE (isNoiseBlue (image.getPixelAt (500, between)));
    // Just above the output line, where the resonance band lies when noise-reduced data is
    // present.
    EXPECT_FALSE (isResonanceViolet (image.getPixelAt (500, (int) expectedY (0.3f) - 8)));
}

// A peak in one bin is drawn at that bin's frequency (k × rate / 2048) on the frequency axis,
// at every rate.
TEST (PostSpectrum, APeakLinesUpWithTheFrequencyAxisAtEveryRate)
{
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        for (const int bin : { 43, 200 })
        {
            Display display (rate);
            auto spectra = flatSpectra (0.1f, 0.1f, 0.1f);
            // One raised bin over a low flat floor. Bin 43 at 48 kHz is 1007.8 Hz, expected at x =
            // 536.2.
            spectra.input[(size_t) bin] = 0.9f;
            display.show (spectra);

            // Where a column averages several bins the peak is a plateau (tilted, as the
            // averaging window widens with frequency); its middle lies within half a column
            // window (1/24 octave, 3.9 units) and half a column of the bin. A wrong rate would put
            // it an octave (94.5 units) or more away.
            const auto& ys = display.component.getInputY();
            // y grows downwards, so the peak is the smallest value.
            const float top = *std::min_element (ys.begin(), ys.end());
            int first = -1, last = -1;
            // The first column within 0.01 of the peak sets both first and last; later ones move
            // only last. Columns 534 to 539, for example, would give a middle of 536.5.
            for (int x = 0; x < (int) ys.size(); ++x)
                if (ys[(size_t) x] <= top + 0.01f)
                    last = (first < 0 ? (first = x) : x);
            EXPECT_NEAR ((float) (first + last) / 2.0f, expectedX ((float) bin * rate / 2048.0f), 4.5f)
                << rate << " Hz, bin " << bin;
        }
    }
}

// After a full first frame only 48-unit strips repaint, each from 10 units above the highest
// curve to 96 below the lowest (the glows); a change of range repaints everything.
TEST (PostSpectrum, RepaintsOnlyTheBandAroundTheCurvesUntilTheRangeChanges)
{
    Display display;
    display.show (flatSpectra (0.8f, 0.5f, 0.3f));
    EXPECT_EQ (display.component.getLastRepaint().getBounds(), display.component.getLocalBounds());

    display.show (flatSpectra (0.8f, 0.5f, 0.3f));
    const auto& strips = display.component.getLastRepaint();
    // Rounded up: 945 / 48 gives 19 full strips and one of 33 units, 20 in all.
    EXPECT_EQ (strips.getNumRectangles(), (canvasWidth + 47) / 48);
    // Rounded outwards to whole units: 138.6 becomes 138 and 501.7 becomes 502.
    const auto expected = juce::Rectangle<int>::leftTopRightBottom (0, (int) std::floor (expectedY (0.8f) - 10.0f), canvasWidth,
                                                                    (int) std::ceil (expectedY (0.3f) + 96.0f));
    EXPECT_EQ (strips.getBounds(), expected);
    for (const auto& strip : strips)
        EXPECT_LE (strip.getWidth(), 48);

    // The range is assigned directly with no call to the component, so the next tick has to notice
    // the change itself.
    display.range = DisplayDbRange::fromStored (0.0, -60.0);
    display.show (flatSpectra (0.8f, 0.5f, 0.3f));
    EXPECT_EQ (display.component.getLastRepaint().getBounds(), display.component.getLocalBounds());
}

//==============================================================================
struct RangeCase
{
    // Becomes the test's name suffix, so it must be unique and made of letters and digits only.
    const char* name;
    DisplayDbRange start;
    enum
    {
        drag,
        wheel,
        doubleClick
    } gesture;
    // A double-click ignores it.
    float amount; // drag distance (down positive) or wheel delta
    // Matters most for the wheel, which keeps the level at this height in place.
    float mouseY;
    DisplayDbRange expected;
};

class DbScaleGesture : public ::testing::TestWithParam<RangeCase>
{};

juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> at, juce::Point<float> downAt, int clicks,
                             bool dragged)
{
    return testing_support::mouseEvent (component, at, {}, downAt, clicks, dragged);
}

// Dragging moves the window by its own span per canvas height: 56 of 560 units over a 50 dB span
// is 5 dB. A 900 unit drag would be 80 dB, but the top stops at 12 and the span is kept, so the
// bottom ends at -38.
TEST_P (DbScaleGesture, ChangesTheRangeWithinItsLimits)
{
    const auto& c = GetParam();
    // A copy of the case's start, which the scale then changes in place.
    DisplayDbRange range = c.start;
    SpectrumDbScale scale (range);
    scale.setBounds (0, 0, canvasWidth, canvasHeight);
    scale.setPlotTop (69.0f);
    scale.setPlotBottom (540.0f);
    int changes = 0;
    scale.onRangeChange = [&changes] { ++changes; };

    // 10 units from the right edge, inside the strip that takes the mouse.
    const juce::Point<float> down ((float) canvasWidth - 10.0f, c.mouseY);
    switch (c.gesture)
    {
        case RangeCase::drag:
            scale.mouseDown (mouseEvent (scale, down, down, 1, false));
            scale.mouseDrag (mouseEvent (scale, down.translated (0.0f, c.amount), down, 1, true));
            break;
        case RangeCase::wheel:
        {
            // Value-initialised, so the fields other than deltaY are zero or false.
            juce::MouseWheelDetails wheel {};
            wheel.deltaY = c.amount;
            scale.mouseWheelMove (mouseEvent (scale, down, down, 0, false), wheel);
            break;
        }
        case RangeCase::doubleClick: scale.mouseDoubleClick (mouseEvent (scale, down, down, 2, false)); break;
    }

    EXPECT_NEAR (range.top, c.expected.top, 0.01f);
    EXPECT_NEAR (range.bottom, c.expected.bottom, 0.01f);
    // One gesture reports one change, even when limits cut it short. Only a zero wheel delta
    // reports none; the double-click case also has amount 0 but still counts once.
    EXPECT_EQ (changes, c.amount == 0.0f && c.gesture == RangeCase::wheel ? 0 : 1);
}

// Wheel: span × 0.85^(4 × delta), the level under the mouse kept. At mid-height of the default
// range that level is -41 dB; one notch (delta 0.25) makes the span 83.3 dB around it.
// clang-format off
INSTANTIATE_TEST_SUITE_P (SpectrumDbScale, DbScaleGesture, ::testing::Values (
    RangeCase { "WheelZoomsInAroundTheMouse",  {},              RangeCase::wheel,  0.25f,  280.0f, { -41.0f + 0.5f * 83.3f, -41.0f - 0.5f * 83.3f } },
    RangeCase { "WheelNeverBelow24dB",         {},              RangeCase::wheel,  20.0f,  280.0f, { -41.0f + 12.0f, -41.0f - 12.0f } },
    RangeCase { "WheelOutStopsAt102AndLimits", {},              RangeCase::wheel,  -20.0f, 280.0f, { 12.0f, -90.0f } },
    RangeCase { "ZeroWheelDoesNothing",        { -10.0f, -60.0f }, RangeCase::wheel, 0.0f, 280.0f, { -10.0f, -60.0f } },
    RangeCase { "DragDownRaisesTheWindow",     { -10.0f, -60.0f }, RangeCase::drag, 56.0f, 300.0f, { -5.0f, -55.0f } },
    RangeCase { "DragDownStopsAtTop12",        { -10.0f, -60.0f }, RangeCase::drag, 900.0f, 300.0f, { 12.0f, -38.0f } },
    RangeCase { "DragUpStopsAtBottomMinus90",  { -10.0f, -60.0f }, RangeCase::drag, -900.0f, 300.0f, { -40.0f, -90.0f } },
    RangeCase { "DoubleClickResets",           { -10.0f, -60.0f }, RangeCase::doubleClick, 0.0f, 300.0f, { 8.0f, -90.0f } }),
    [] (const auto& info) { return std::string (info.param.name); });
// clang-format on

TEST (SpectrumDbScale, TakesTheMouseOnlyOnItsStripBetweenThePlotsTopAndBottom)
{
    DisplayDbRange range;
    SpectrumDbScale scale (range);
    scale.setBounds (0, 0, canvasWidth, canvasHeight);
    scale.setPlotTop (69.0f);
    scale.setPlotBottom (540.0f);
    // The strip is the rightmost 34 columns, x = 911 to 944. The plot's top row 69 belongs to it,
    // the bottom 540 does not.
    EXPECT_TRUE (scale.hitTest (canvasWidth - 34, 69));
    EXPECT_TRUE (scale.hitTest (canvasWidth - 1, 539));
    // Each refused point breaks just one limit, by a single unit: left of the strip, above the
    // top, then at the bottom.
    EXPECT_FALSE (scale.hitTest (canvasWidth - 35, 300));
    EXPECT_FALSE (scale.hitTest (canvasWidth - 10, 68));
    EXPECT_FALSE (scale.hitTest (canvasWidth - 10, 540));
}
} // namespace
