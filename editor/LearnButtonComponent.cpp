/*
 * Draws a button whose look is worked out afresh in paint from the learn snapshot in the feed.
 * Each paint reads the clock once and runs advance(), which turns the snapshot and the elapsed
 * time into a fill level, a liquid front and a palette blend. The body, liquid, flash and word are
 * then drawn from those members, so advance() has to come first. The liquid is computed pixel by
 * pixel into a cached image that idle paints can reuse. No timer runs here: the animation moves on
 * only when a paint comes.
 */
#include "editor/LearnButtonComponent.h"

#include "editor/LiquidNoise.h"
#include "editor/LookAndFeel_RQ5.h"

#include <cmath>

namespace
{
// The liquid's palette while learning and once finished: deep, mid and light.
constexpr juce::uint32 learningDeep = 0xFF04283C, learningMid = 0xFF1A80A0, learningLight = 0xFF8CE6F0;
constexpr juce::uint32 finishedDeep = 0xFF0A2269, finishedMid = 0xFF3076E1, finishedLight = 0xFFAFDCFF;

juce::Colour blend (juce::uint32 from, juce::uint32 to, float amount)
{
    return juce::Colour (from).interpolatedWith (juce::Colour (to), amount);
}

// Not a number fails the first comparison and gives 0, so it cannot reach the table indexes in
// renderLiquid().
float clamp01 (float x)
{
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

// The idle liquid is redrawn at most this often; the learning one on every paint.
constexpr double idleRenderInterval = 1.0 / 15.0;
} // namespace

LearnButtonComponent::LearnButtonComponent (const SpectrumFeed& spectrumFeed) : feed (spectrumFeed)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTitle ("LEARN");
    setWantsKeyboardFocus (true);
    // A click leaves the keyboard focus where it was, so clicking does not bring up the focus
    // ring.
    setMouseClickGrabsKeyboardFocus (false);
}

void LearnButtonComponent::mouseDown (const juce::MouseEvent& event)
{
    // A double-click is one press: its second mouse-down must not disarm what the first armed.
    if (event.getNumberOfClicks() == 1)
        press();
}

juce::String LearnButtonComponent::getStateText() const
{
    // Building is tested first because it outranks the learning and profile flags. A running learn
    // whose progress is still 0 reads as "Armed"; at 0.4 it reads "Learning 40 %".
    const auto& learn = feed.learn;
    if (learn.building)
        return "Building the profile";
    if (learn.isLearning)
        return learn.result == LearnSnapshot::resultRunning && learn.progress <= 0.0f
                   ? juce::String ("Armed")
                   : "Learning " + juce::String (juce::roundToInt (juce::jlimit (0.0f, 1.0f, learn.progress) * 100.0f)) + " %";
    return learn.hasProfile ? "Profile learned" : "No profile";
}

std::unique_ptr<juce::AccessibilityHandler> LearnButtonComponent::createAccessibilityHandler()
{
    // The press action takes the same path as a click. The value calls getStateText() each time it
    // is read, so it needs no update when the learn moves on.
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] { press(); }),
        juce::AccessibilityHandler::Interfaces {
            KeyboardAccess::makeValueInterface (KeyboardAccess::readOnlyText ([this] { return getStateText(); })) });
}

//==============================================================================
void LearnButtonComponent::advance (double t)
{
    const auto& learn = feed.learn;
    active = learn.isActive();

    float target = 0.0f;
    if (active)
    {
        // While the profile is being built the capture is over, so the fill heads for full
        // whatever progress says.
        target = learn.building ? 1.0f : learn.progress;
        if (! wasActive)
            shown = 0.0f; // a new run fills from empty
    }

    // A completion is the step from active to inactive between two paints, with a profile present
    // and no failure. A failed run that leaves an earlier profile in place goes to the other
    // branch and does not flash.
    if (wasActive && ! active && learn.hasProfile && learn.result != LearnSnapshot::resultFailed)
    {
        completedAt = completionFlashStart = t;
        completed = true;
        target = 1.0f;
        // Remembered at once: a completion flashes once, not on every later paint.
        wasActive = false;
    }
    else
    {
        wasActive = active;
        if (active)
            completed = false;
        else
            target = learn.hasProfile ? 1.0f : 0.0f;
    }

    // The first paint has no predecessor and counts as a full second, which closes 99.8 % of the
    // gap, so an existing profile appears filled at once. A clock that steps back gives 0 and
    // leaves the level alone.
    const float dt = lastPaintTime < 0.0 ? 1.0f : clamp01 ((float) (t - lastPaintTime));
    // Exponential easing makes the speed independent of the paint rate: 0.1 s closes about 48 % of
    // the gap, whether in one paint or several.
    shown += (1.0f - std::exp (-6.5f * dt)) * (target - shown);
    lastPaintTime = t;

    // The blend ramps only after a completion seen by this component, for example 0.5 after 0.3 s.
    // A profile that was already there starts in the finished colours.
    if (active)
        paletteBlend = 0.0f;
    else if (completed)
        paletteBlend = clamp01 ((float) ((t - completedAt) / paletteSeconds));
    else
        paletteBlend = learn.hasProfile ? 1.0f : 0.0f;

    const float w = (float) getWidth();
    // While active the front runs from -3 at level 0 to w + 3 at level 1, so both ends lie just
    // outside the button. Otherwise it is parked 40 units past the right edge, which leaves room
    // for the soft edge and the row wobble.
    front = active ? (w + 6.0f) * shown - 3.0f : w + 40.0f;
}

//==============================================================================
void LearnButtonComponent::paint (juce::Graphics& g)
{
    const double t = clock();
    advance (t);

    // The process's trace is looked up on the first paint, unless setTrace() came earlier; a null
    // set there counts as a choice too.
    if (! traceChosen)
    {
        trace = LearnTrace::processWide();
        traceChosen = true;
    }
    if (trace != nullptr)
    {
        const auto& learn = feed.learn;
        // Written after advance(), so the row holds the level and front that this paint draws.
        trace->write ({ t, learn.isLearning, learn.building, learn.progress, learn.hasProfile, learn.result, shown, front });
    }

    const float w = (float) getWidth(), h = (float) getHeight();
    const auto& learn = feed.learn;
    juce::Path shape;
    shape.addRoundedRectangle (0.0f, 0.0f, w, h, cornerRadius);

    // Body, darkened towards the top and the bottom.
    g.setColour (juce::Colour (LookAndFeel_RQ5::Palette::controlBackground));
    g.fillPath (shape);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (shape);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 166), 0.0f, 0.0f,
                                                 juce::Colours::transparentBlack, 0.0f, 0.5f * h, false));
        g.fillRect (0.0f, 0.0f, w, h);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 115), 0.0f, h,
                                                 juce::Colours::transparentBlack, 0.0f, 0.6f * h, false));
        g.fillRect (0.0f, 0.0f, w, h);
    }
    // Six-digit colours like this one have an alpha of zero and would be invisible without
    // withAlpha().
    g.setColour (juce::Colour (0x0E1622).withAlpha ((juce::uint8) 178));
    g.fillRoundedRectangle (4.2f, 4.2f, w - 8.4f, h - 8.4f, 3.2f);

    // Also passed to paintWord(), which puts a shadow behind the letters only when there is liquid
    // under them.
    const bool liquidShown = (active || learn.hasProfile) && shown > 0.002f;
    if (liquidShown)
        paintLiquid (g, shape, t, g.getInternalContext().getPhysicalPixelScaleFactor());

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 204));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, cornerRadius, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 38));
    g.drawLine (5.0f, 0.5f, w - 5.0f, 0.5f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 31));
    g.drawLine (6.0f, 1.5f, w - 6.0f, 1.5f, 1.0f);

    // The tint waits for the run to end and then stays for as long as the snapshot keeps that
    // result.
    if (! active && (learn.result == LearnSnapshot::resultShort || learn.result == LearnSnapshot::resultFailed))
    {
        const auto tint = juce::Colour (learn.result == LearnSnapshot::resultShort ? 0xFFB030 : 0xFF4840);
        g.setColour (tint.withAlpha ((juce::uint8) 56));
        g.fillPath (shape);
        g.setColour (tint.withAlpha ((juce::uint8) 217));
        g.drawRoundedRectangle (0.75f, 0.75f, w - 1.5f, h - 1.5f, cornerRadius, 1.5f);
    }

    paintFlash (g, shape, t);

    if (learn.hasProfile && ! active)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (shape);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.13f), 0.0f, 0.0f,
                                                 juce::Colours::white.withAlpha (0.0f), 0.0f, juce::jmin (12.0f, 0.3f * h),
                                                 false));
        g.fillRect (0.0f, 0.0f, w, h);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.08f), 0.0f, h,
                                                 juce::Colours::white.withAlpha (0.0f), 0.0f, 0.7f * h, false));
        g.fillRect (0.0f, 0.0f, w, h);
    }

    // Corner marks, top left and bottom right.
    g.setColour (juce::Colour (0xD0AA75).withAlpha ((juce::uint8) 128));
    g.drawLine (4.2f, 4.2f, 13.7f, 4.2f, 1.0f);
    g.drawLine (4.2f, 4.2f, 4.2f, 13.7f, 1.0f);
    g.drawLine (w - 13.7f, h - 4.2f, w - 4.2f, h - 4.2f, 1.0f);
    g.drawLine (w - 4.2f, h - 13.7f, w - 4.2f, h - 4.2f, 1.0f);

    paintWord (g, t, liquidShown);

    // Drawn last so that no other layer covers the ring.
    if (hasKeyboardFocus (false))
        KeyboardAccess::drawFocusRing (g, getLocalBounds().toFloat(), cornerRadius);
}

void LearnButtonComponent::paintFlash (juce::Graphics& g, const juce::Path& shape, double t)
{
    // A negative start means that no flash is running. The first paint at or after flashSeconds
    // puts it back to -1, which is also what ends isFlashing().
    if (completionFlashStart < 0.0)
        return;
    const float q = (float) ((t - completionFlashStart) / flashSeconds);
    if (q >= 1.0f)
    {
        completionFlashStart = -1.0;
        return;
    }
    // The clock has stepped back: nothing is drawn, but the flash stays pending.
    if (q < 0.0f)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    const float a = 1.0f - q;
    const float halfWidth = 0.3f * w;
    // The band's centre goes from -0.25 w to 1.25 w and slows down on the way: halfway through the
    // time, a is 0.5 and the centre is already at 0.875 w.
    const float centre = ((1.0f - a * a) * 1.5f - 0.25f) * w;

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (shape);
    const auto edge = juce::Colour (0xC8F0FF);
    juce::ColourGradient band (edge.withAlpha (0.0f), centre - halfWidth, 0.0f, edge.withAlpha (0.0f), centre + halfWidth, 0.0f,
                               false);
    band.addColour (0.25, edge.withAlpha (a * 0.12f));
    band.addColour (0.5, juce::Colour (0xE1F8FF).withAlpha ((1.0f - 0.6f * q) * 0.5f));
    band.addColour (0.75, edge.withAlpha (a * 0.12f));
    g.setGradientFill (band);
    g.fillRect (centre - halfWidth, 0.0f, 2.0f * halfWidth, h);
    // A wash over the whole button fades with the square of the time left, from 0.22 at the start
    // to 0.055 halfway.
    g.setColour (juce::Colour (0xAAE6FF).withAlpha (0.22f * a * a));
    g.fillPath (shape);
}

void LearnButtonComponent::paintWord (juce::Graphics& g, double t, bool liquidShown)
{
    static constexpr const char* word = "LEARN";
    static constexpr float letterGap = 4.2f;
    const auto font = LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 14.7f);
    g.setFont (font);

    // One entry per letter of the word; the four gaps counted below go with these five letters, so
    // a different word needs both changed.
    std::array<float, 5> widths {};
    float wordWidth = letterGap * 4.0f;
    for (size_t i = 0; i < widths.size(); ++i)
    {
        widths[i] = font.getStringWidthFloat (juce::String::charToString ((juce::juce_wchar) word[i]));
        wordWidth += widths[i];
    }

    const float w = (float) getWidth(), h = (float) getHeight();
    const float start = (w - wordWidth) / 2.0f;
    // The shine runs along the word once every 1.6 s while learning.
    const double cycle = t / 1.6;
    // Starts 25 units before the word and ends 25 after it, so the shine's jump back happens off
    // the letters. Halfway through a cycle it stands at the middle of the word.
    const float shinePosition = (float) (cycle - std::floor (cycle)) * (wordWidth + 50.0f) - 25.0f;
    const auto base = juce::Colour (0xD0AA75).withAlpha ((juce::uint8) (active ? 204 : 217));

    float x = start;
    for (size_t i = 0; i < widths.size(); ++i)
    {
        // Each letter lags its neighbour by 0.9 radians, so a wave of at most one unit up or down
        // runs through the word.
        const float wobble = active ? (float) std::sin (0.9 * (double) i + 2.4 * t) : 0.0f;
        float shine = 0.0f;
        if (active)
        {
            const float d = (x - start + widths[i] / 2.0f) - shinePosition;
            // A bell curve around the shine: 1 at a letter's centre, about 0.33 at 10 units away.
            shine = std::exp (-d * d / 90.0f);
        }
        const juce::Rectangle<float> box (x, h / 2.0f - 8.4f + wobble, widths[i] + 1.0f, 17.0f);
        const auto letter = juce::String::charToString ((juce::juce_wchar) word[i]);
        if (liquidShown)
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 140));
            g.drawText (letter, box.translated (0.0f, 1.0f), juce::Justification::centredLeft, false);
        }
        g.setColour (base.interpolatedWith (juce::Colour (0xFFF0D296), shine));
        g.drawText (letter, box, juce::Justification::centredLeft, false);
        x += widths[i] + letterGap;
    }
}

//==============================================================================
void LearnButtonComponent::rebuildColourTables (float blendAmount)
{
    const auto deep = blend (learningDeep, finishedDeep, blendAmount);
    const auto mid = blend (learningMid, finishedMid, blendAmount);
    const auto light = blend (learningLight, finishedLight, blendAmount);
    const auto toRgb = [] (juce::Colour c) { return Rgb { (float) c.getRed(), (float) c.getGreen(), (float) c.getBlue() }; };
    // With 257 entries, i / 256 reaches both 0 and 1 exactly, so a fraction in 0..1 times 256
    // rounds to a valid index.
    for (size_t i = 0; i < tableA.size(); ++i)
    {
        const float f = (float) i / 256.0f;
        tableA[i] = toRgb (mid.interpolatedWith (deep, f));
        tableB[i] = toRgb (mid.interpolatedWith (light, f));
    }
    lightColour = toRgb (light);
    tablesBlend = blendAmount;
}

void LearnButtonComponent::paintLiquid (juce::Graphics& g, const juce::Path& shape, double t, float pixelScale)
{
    // Half the physical resolution: the liquid is soft, and this keeps it cheap at 30 Hz.
    const float scale = juce::jmax (0.5f, pixelScale) * 0.5f;
    // At a pixel scale of 2 a button 100 wide gets a 100-pixel image, at 1 a 50-pixel one. The
    // limits keep a tiny or huge component from asking for an empty or very large image.
    const int imageWidth = juce::jlimit (8, 1200, (int) std::ceil ((float) getWidth() * scale));
    const int imageHeight = juce::jlimit (8, 400, (int) std::ceil ((float) getHeight() * scale));

    bool recreated = false;
    if (! liquid.isValid() || liquid.getWidth() != imageWidth || liquid.getHeight() != imageHeight)
    {
        liquid = juce::Image (juce::Image::ARGB, imageWidth, imageHeight, true);
        recreated = true;
    }

    // A new image is blank and must be filled whatever the time. A changed palette blend also
    // forces a render, so the colour change after a completion is not held to the idle rate.
    if (active || recreated || paletteBlend != renderedBlend || lastRenderTime < 0.0 || t - lastRenderTime >= idleRenderInterval)
        renderLiquid (t, scale, pixelScale);

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (shape);
    // Undoes the render scale, so the image is laid out in component units again.
    g.drawImageTransformed (liquid, juce::AffineTransform::scale (1.0f / scale));
}

void LearnButtonComponent::renderLiquid (double t, float scale, float pixelScale)
{
    // tablesBlend starts at -1, outside the blend's 0..1 range, so the first render builds the
    // tables.
    if (paletteBlend != tablesBlend)
        rebuildColourTables (paletteBlend);
    renderedBlend = paletteBlend;
    lastRenderTime = t;
    ++liquidRenders;

    const auto& noise = LiquidNoise::shared();
    // Wrapped before it becomes a float: below 4096 a float still resolves steps under 0.25 ms,
    // while a long uptime would make the motion jerky. Idle liquid runs at 0.55 of the speed.
    const float clockT = (float) std::fmod (active ? t : 0.55 * t, 4096.0);
    const int octaves = pixelScale >= 1.5f ? 5 : 4;
    const float h = (float) getHeight();
    const float strength = active ? 0.9f : 0.62f;

    // Write-only access is enough because the loops set every pixel.
    juce::Image::BitmapData pixels (liquid, juce::Image::BitmapData::writeOnly);
    for (int row = 0; row < pixels.height; ++row)
    {
        // Pixel centres are turned back into component units, so the pattern keeps its size at any
        // pixel scale.
        const float y = ((float) row + 0.5f) / scale;
        const float py = y / 15.0f;
        // The wobble depends on the row and on the front's position, not on the time, so the
        // outline changes only as the front moves.
        const float rowFront = front + (noise.fbm (3, 0.8f * py + 11.0f, 0.025f * front) - 0.5f) * 12.0f;
        const float across = 0.62f + 0.38f * std::sin (juce::MathConstants<float>::pi * y / h);

        for (int column = 0; column < pixels.width; ++column)
        {
            const float x = ((float) column + 0.5f) / scale;
            // Subtracting the clock carries the pattern to the right, by 15 * 0.55 = 8.25 units
            // per second of clockT.
            const float px = x / 15.0f - 0.55f * clockT;
            // Two noise samples shift the point at which the final noise is read, which bends
            // plain noise into swirls.
            const float wx = px + 2.2f * noise.fbm (3, px + 0.21f * clockT, py);
            const float wy = py + 2.2f * noise.fbm (3, px + 5.2f, py + 1.3f - 0.15f * clockT);
            // Stretches noise values from 0.28 to 0.78 over the full 0..1; what lies beyond is
            // clamped.
            const float pattern = (noise.fbm (octaves, wx, wy) - 0.28f) / 0.5f;
            const float ce = LiquidNoise::smoothstep (clamp01 (pattern));

            const float edge = active ? rowFront + 16.0f * ce : rowFront;
            // Both tables meet at the mid colour when ce is 0.6. At 0 the index is 256, the deep
            // end of table A; at 1 it is 115 in table B, only 45 % of the way to light, which
            // leaves the rim brighter than the body.
            const Rgb& c = ce < 0.6f ? tableA[(size_t) juce::roundToInt ((1.0f - ce / 0.6f) * 256.0f)]
                                     : tableB[(size_t) juce::roundToInt ((ce - 0.6f) / 0.4f * 0.45f * 256.0f)];
            float r = c.r, gr = c.g, b = c.b;
            // Opacity is 0 from 2 units ahead of the edge and reaches its full value 14 units
            // behind it.
            float alpha =
                LiquidNoise::smoothstep (clamp01 ((edge + 2.0f - x) / 16.0f)) * (0.72f * ce + 0.28f) * across * strength;

            if (active)
            {
                // A bright rim rides on the wave front.
                const float d = x - edge;
                // A wide bell plus a narrow peak at the edge. They sum to 1.25 there, which the
                // clamp cuts to 1 where the pattern is brightest at mid-height.
                const float glow = clamp01 ((0.3f * std::exp (-d * d / 160.0f) + 0.95f * std::exp (-std::abs (d) / 14.0f))
                                            * (0.5f + 0.5f * ce) * across);
                r += (lightColour.r - r) * glow;
                gr += (lightColour.g - gr) * glow;
                b += (lightColour.b - b) * glow;
                // Moves alpha towards 1 by the share glow, so it cannot pass 1.
                alpha += (1.0f - alpha) * glow;
            }

            auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (column, row));
            // PixelARGB holds premultiplied colour, hence the factor alpha on each channel. The
            // cast relies on paintLiquid() having created the image as ARGB.
            pixel->setARGB ((juce::uint8) juce::roundToInt (alpha * 255.0f), (juce::uint8) juce::roundToInt (r * alpha),
                            (juce::uint8) juce::roundToInt (gr * alpha), (juce::uint8) juce::roundToInt (b * alpha));
        }
    }
}
