/*
 * Edits one parameter through drags, keys and screen readers, and paints it as a glowing orb with
 * a value ring and text. Every edit passes through beginEdit(), which opens a host gesture on the
 * value and switches a module that is off on; a drag closes that gesture in endDrag(), a
 * single-step edit in setAsGesture(). The value is held and compared in normalised form, 0 to 1,
 * while key steps and accessibility work in the parameter's own units. Painting animates the
 * liquid on each call but keeps the ring and the glowing text as cached images.
 */
#include "editor/ReductionKnob.h"

#include "editor/KeyboardAccess.h"
#include "editor/LiquidNoise.h"
#include "editor/LookAndFeel_RQ5.h"

#include <atomic>
#include <cmath>

namespace
{
struct Palette
{
    // deep, mid and light colour the liquid, value the ring and glow the halo around the text.
    juce::uint32 deep, mid, light, value, glow;
};

constexpr Palette noisePalette { 0xFF0A3296, 0xFF46AFFF, 0xFFD7F8FF, 0xFF00D4FF, 0xFF38E8FF };
constexpr Palette resonancePalette { 0xFF460A8C, 0xFFAF5FFF, 0xFFF0D6FF, 0xFFC850FF, 0xFFC850FF };

// Gives each knob its own offset into the liquid's time so that neighbours do not swirl in step:
// the first gets 0, the second 7.31, the third 14.62. The offsets repeat after 64 knobs, which
// keeps them small.
float nextPhase()
{
    static std::atomic<int> knobs { 0 };
    return (float) (knobs.fetch_add (1) % 64) * 7.31f;
}

// The first comparison is false for NaN, so NaN becomes 0 rather than passing through.
float clamp01 (float x)
{
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}
} // namespace

ReductionKnob::ReductionKnob (juce::AudioProcessorValueTreeState& parameterTree, const juce::String& valueId,
                              const juce::String& powerId, const juce::String& captionText, bool resonance, int mode)
    : tree (parameterTree), caption (captionText), resonanceColours (resonance), textMode (mode), phase (nextPhase())
{
    // getParameter() returns null for an unknown id. Without a value the knob ignores edits and
    // shows no text; without a power parameter it counts as powered.
    value = tree.getParameter (valueId);
    power = tree.getParameter (powerId);
    // Tab reaches the knob; a click leaves the keyboard with the editor, as before.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    // A screen reader names the knob by its caption.
    setTitle (caption);

    const auto& palette = resonanceColours ? resonancePalette : noisePalette;
    const auto deep = juce::Colour (palette.deep), mid = juce::Colour (palette.mid), light = juce::Colour (palette.light);
    const auto toRgb = [] (juce::Colour c) { return Rgb { (float) c.getRed(), (float) c.getGreen(), (float) c.getBlue() }; };
    // Blending and saturation are worked out once here, so the per-pixel loop in paintOrbLiquid()
    // only looks colours up. That loop reaches index 256 in mutedDeepToMid, so the tables need 257
    // entries, the last one being the pure end colour at f = 1.
    for (size_t i = 0; i < deepToMid.size(); ++i)
    {
        const float f = (float) i / 256.0f;
        const auto dm = deep.interpolatedWith (mid, f);
        deepToMid[i] = toRgb (dm);
        midToLight[i] = toRgb (mid.interpolatedWith (light, f));
        mutedDeepToMid[i] = toRgb (dm.withSaturation (dm.getSaturation() * 0.7f));
    }
}

ReductionKnob::~ReductionKnob()
{
    // A knob destroyed in the middle of a drag still closes its gesture, or the host would be left
    // with one open.
    endDrag();
}

void ReductionKnob::rebind (const juce::String& valueId, const juce::String& powerId, int mode)
{
    // The drag has to end before the pointers change: endDrag() closes the gesture on whatever
    // `value` points to, and the new parameter never had one opened.
    endDrag();
    value = tree.getParameter (valueId);
    power = tree.getParameter (powerId);
    textMode = mode;
    // No normalised value equals -1, so the next powered paint redraws the ring.
    ringValue = -1.0f;
    // A screen reader's range and text follow the new parameter.
    invalidateAccessibilityHandler();
    repaint();
}

void ReductionKnob::setCaption (const juce::String& newCaption)
{
    if (caption == newCaption)
        return;
    caption = newCaption;
    setTitle (caption);
    repaint();
}

bool ReductionKnob::isPowered() const
{
    return power == nullptr || power->getValue() > 0.5f;
}

juce::String ReductionKnob::getValueText() const
{
    if (value == nullptr)
        return {};
    if (textMode == parameterText)
        return value->getCurrentValueAsText();
    // The percentage is the normalised position, not the parameter's own units: 0.704 shows as
    // "70%".
    return juce::String (juce::roundToInt (value->getValue() * 100.0f)) + "%";
}

//==============================================================================
void ReductionKnob::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isLeftButtonDown() || ! isEnabled() || value == nullptr)
        return;

    dragging = true;
    pressY = event.position.y;
    // mouseDrag() measures from this value and pressY, so both must be stored before any movement
    // is handled.
    valueAtPress = value->getValue();
    beginEdit();
}

// Leaves the value's gesture open: the caller must close it, through endDrag() or at the end of
// setAsGesture(). `value` must not be null here.
void ReductionKnob::beginEdit()
{
    // The value's gesture opens first so that switching the module on joins it: one undo
    // takes back the whole grab.
    value->beginChangeGesture();

    // Reaching for the knob of a module that is off means the user wants to hear it.
    if (power != nullptr && power->getValue() < 0.5f)
    {
        power->beginChangeGesture();
        power->setValueNotifyingHost (1.0f);
        power->endChangeGesture();
    }
}

void ReductionKnob::mouseDrag (const juce::MouseEvent& event)
{
    if (! dragging || value == nullptr)
        return;
    // Computed from the press, not from the last event, so rounding never builds up. Pressed at
    // 0.4, a move up by half of dragRange gives 0.9; a move by all of it would give 1.4 and is
    // held at 1. A pointer that overshoots must come back the same distance before the value
    // leaves the end.
    const float newValue = clamp01 (valueAtPress + (pressY - event.position.y) / dragRange);
    if (newValue != value->getValue())
        value->setValueNotifyingHost (newValue);
    repaint();
}

void ReductionKnob::mouseUp (const juce::MouseEvent&)
{
    endDrag();
}

// One complete edit for keys and screen readers. It refuses while dragging because the drag
// already holds a gesture open on the same parameter.
void ReductionKnob::setAsGesture (float normalised)
{
    if (value == nullptr || ! isEnabled() || dragging)
        return;
    // The gesture opens even when the value will not change, since beginEdit() may still have to
    // switch the module on.
    beginEdit();
    if (normalised != value->getValue())
        value->setValueNotifyingHost (normalised);
    value->endChangeGesture();
    KeyboardAccess::announceValueChange (*this);
    repaint();
}

// A key step in the parameter's own units: a hundredth of the range, rounded to whole intervals
// but never less than one. For 0 to 100 with interval 0.1 that is ten intervals, 1.0; for 0 to 24
// with interval 0.5 the ratio 0.48 rounds to 0 and is raised to one interval, 0.5.
float ReductionKnob::keyStep() const
{
    if (value == nullptr)
        return 0.0f;
    const auto& range = value->getNormalisableRange();
    const float hundredth = (range.end - range.start) / 100.0f;
    if (range.interval <= 0.0f)
        return hundredth;
    return range.interval * juce::jmax (1.0f, std::round (hundredth / range.interval));
}

// Returns the normalised target for a key, or -1 for a key the knob does not use, which no real
// target can equal.
float ReductionKnob::valueForKey (const juce::KeyPress& key) const
{
    if (value == nullptr || KeyboardAccess::hasShortcutModifier (key))
        return -1.0f;

    const auto& range = value->getNormalisableRange();
    const float plain = range.convertFrom0to1 (value->getValue());
    // Stepping happens in plain units and is limited before it is snapped, so the result stays
    // within the range. On 0 to 100 with interval 1, Page Up takes 42 to 52, but 95 to 100.
    const auto stepped = [&] (float steps)
    { return range.convertTo0to1 (range.snapToLegalValue (juce::jlimit (range.start, range.end, plain + steps * keyStep()))); };

    const int code = key.getKeyCode();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        return stepped (1.0f);
    if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        return stepped (-1.0f);
    if (code == juce::KeyPress::pageUpKey)
        return stepped (10.0f);
    if (code == juce::KeyPress::pageDownKey)
        return stepped (-10.0f);
    if (code == juce::KeyPress::homeKey)
        return 0.0f;
    if (code == juce::KeyPress::endKey)
        return 1.0f;
    // Return resets to the default, the keyboard's way back to the starting value.
    if (code == juce::KeyPress::returnKey)
        return value->getDefaultValue();
    return -1.0f;
}

bool ReductionKnob::keyPressed (const juce::KeyPress& key)
{
    const float target = valueForKey (key);
    // Returning false lets the key travel on to the parent components, so shortcuts still work
    // while the knob has the focus.
    if (target < 0.0f || ! isEnabled())
        return false;
    setAsGesture (target);
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> ReductionKnob::createAccessibilityHandler()
{
    // The callbacks look the range up on every call, while minimum, maximum and interval below are
    // fixed when the handler is made. That is why rebind() discards the handler.
    const auto plainRange = [this]
    { return value != nullptr ? value->getNormalisableRange() : juce::NormalisableRange<float> (0.0f, 1.0f); };
    const auto range = plainRange();

    KeyboardAccess::ValueCallbacks callbacks;
    callbacks.text = [this]
    {
        if (value == nullptr)
            return juce::String();
        // Spoken with the unit apart ("70 %"), as the parameter's own texts write it.
        return textMode == percentText ? juce::String (juce::roundToInt (value->getValue() * 100.0f)) + " %"
                                       : value->getCurrentValueAsText();
    };
    callbacks.value = [this, plainRange]
    { return value != nullptr ? (double) plainRange().convertFrom0to1 (value->getValue()) : 0.0; };
    // The incoming number is in plain units, so it is limited, snapped and normalised before it
    // takes the same path as a key press.
    callbacks.set = [this, plainRange] (double plain)
    {
        const auto r = plainRange();
        setAsGesture (r.convertTo0to1 (r.snapToLegalValue (juce::jlimit (r.start, r.end, (float) plain))));
    };
    callbacks.minimum = range.start;
    callbacks.maximum = range.end;
    callbacks.interval = keyStep();

    return KeyboardAccess::makeSliderHandler (*this, std::move (callbacks));
}

// May be called at any time and repeatedly: the flag makes sure that one press closes exactly one
// gesture, whether the mouse-up, rebind() or the destructor comes first.
void ReductionKnob::endDrag()
{
    if (! dragging)
        return;
    dragging = false;
    if (value != nullptr)
        value->endChangeGesture();
}

//==============================================================================
void ReductionKnob::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The lowest 29.5 units are kept for the caption; the orb is centred in the rest and moved
    // down by 4.
    const float cx = w / 2.0f, cy = (h - 29.5f) / 2.0f + 4.0f;
    // The radius follows the width up to a limit: 70 units wide gives 29.4, 90 would give 37.8 and
    // is held at 34.
    const float radius = juce::jmin (0.42f * w, 34.0f);
    const float diameter = (radius - 2.0f) * 2.0f;
    const auto orb = juce::Rectangle<float> (cx - diameter / 2.0f, cy - diameter / 2.0f, diameter, diameter);
    const bool powered = isPowered();
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // The orb, lit from the upper left.
    juce::ColourGradient shade (juce::Colour (0xFF181E2A), orb.getX() + 0.36f * diameter, orb.getY() + 0.28f * diameter,
                                juce::Colour (0x080C12).withAlpha ((juce::uint8) 89), orb.getX() + 0.36f * diameter + diameter,
                                orb.getY() + 0.28f * diameter, true);
    // Repeating the centre colour at 0.28 keeps the middle flat before the shade begins to fall
    // off.
    shade.addColour (0.28, juce::Colour (0xFF181E2A));
    shade.addColour (0.58, juce::Colour (0xFF0D1318));
    shade.addColour (0.8, juce::Colour (0x080C12).withAlpha ((juce::uint8) 89));
    g.setGradientFill (shade);
    g.fillEllipse (orb);

    // The liquid goes over the shading but under the outlines, which then cover its soft rim.
    if (powered)
        paintOrbLiquid (g, orb, pixelScale);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 204));
    g.drawEllipse (orb, 1.0f);
    g.setColour (juce::Colour (0xD0AA75).withAlpha ((juce::uint8) 18));
    g.drawEllipse (orb.reduced (5.3f), 1.0f);

    const float trackRadius = radius + 1.5f;
    juce::Path track;
    track.addCentredArc (cx, cy, trackRadius, trackRadius, 0.0f, startAngle, startAngle + sweepAngle, true);
    g.setColour (juce::Colours::black.withAlpha (powered ? 0.55f : 0.4f));
    g.strokePath (track, juce::PathStrokeType (3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (powered && value != nullptr)
        paintValueRing (g, cx, cy, radius, value->getValue(), pixelScale);

    paintValueText (g, cx, cy, powered);

    g.setFont (LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 12.6f));
    g.setColour (juce::Colour (0xC89B5A).withAlpha (powered ? 0.85f : 0.45f));
    g.drawText (caption, juce::Rectangle<float> (7.5f, h - 25.5f, w - 15.0f, 17.0f).toNearestInt(), juce::Justification::centred,
                false);

    // The second limit keeps the focus circle inside a narrow component, where radius + 6 would
    // run over the sides.
    if (hasKeyboardFocus (false))
        KeyboardAccess::drawFocusCircle (g, { cx, cy }, juce::jmin (radius + 6.0f, cx - 1.0f));
}

// Computes the moving liquid pixel by pixel on every paint and stretches it over the orb. Cost
// grows with the square of the image size, which is why size and octaves are both limited.
void ReductionKnob::paintOrbLiquid (juce::Graphics& g, juce::Rectangle<float> orb, float pixelScale)
{
    // Half the screen's resolution is enough for soft swirls and takes a quarter of the pixels: an
    // orb 64 units wide at a pixel scale of 2 gets a 64-pixel image, not 128.
    const float scale = juce::jmax (0.5f, pixelScale) * 0.5f;
    const int size = juce::jlimit (16, 640, (int) std::ceil (scale * orb.getWidth()));
    if (! liquid.isValid() || liquid.getWidth() != size)
        liquid = juce::Image (juce::Image::ARGB, size, size, true);

    const auto& noise = LiquidNoise::shared();
    // Time advances 0.6 units a second. The wrap at 4096 is done in double precision before the
    // cast, because a large float could no longer represent the small step between two frames.
    const float time = (float) std::fmod (0.6 * juce::Time::getMillisecondCounterHiRes() / 1000.0 + 37.0 * phase, 4096.0);
    // Larger images can show finer detail and get more octaves: size 64 uses 4, size 200 uses 6,
    // and 288 or more uses 7.
    const int octaves = juce::jlimit (4, 7, 4 + size / 96);
    const float half = (float) size / 2.0f;

    // Three lattice cells across the orb: a few slow swirls, not grain.
    const float cellsPerPixel = 3.0f / (float) size;
    juce::Image::BitmapData pixels (liquid, juce::Image::BitmapData::writeOnly);
    for (int row = 0; row < size; ++row)
    {
        // Pixel centres are mapped to -1 to 1 across the orb, so r2 below reaches 1 at the rim.
        const float dy = ((float) row + 0.5f - half) / half;
        const float v = (float) row * cellsPerPixel;
        for (int column = 0; column < size; ++column)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (column, row));
            const float dx = ((float) column + 0.5f - half) / half;
            const float r2 = dx * dx + dy * dy;
            // One pixel of soft edge at the orb's rim.
            const float mask = clamp01 ((1.0f - std::sqrt (r2)) * half);
            // Pixels outside the orb skip the costly noise but are still written, since write-only
            // access gives no promise about what the buffer held.
            if (mask <= 0.0f)
            {
                pixel->setARGB (0, 0, 0, 0);
                continue;
            }

            const float u = (float) column * cellsPerPixel;
            // Two coarse noise samples displace the point at which the main noise is read, which
            // bends plain blobs into swirls. Time enters one through u and the other through v
            // with the opposite sign, so the pattern churns instead of sliding in one direction.
            const float wx = u + 2.4f * noise.fbm (3, u + 0.3f * time, v);
            const float wy = v + 2.4f * noise.fbm (3, u + 5.2f, v - 0.2f * time);
            // Stretches the contrast: noise of 0.3 or less becomes 0, 0.75 or more becomes 1, with
            // a smooth curve between.
            const float ce = LiquidNoise::smoothstep (clamp01 ((noise.fbm (octaves, wx, wy) - 0.3f) / 0.45f));

            // Mostly deep and mid tones, so that the value text stays readable over the liquid.
            const Rgb& base = ce < 0.7f ? deepToMid[(size_t) juce::roundToInt (ce / 0.7f * 0.8f * 256.0f)]
                                        : midToLight[(size_t) juce::roundToInt ((ce - 0.7f) / 0.3f * 0.4f * 256.0f)];
            // Towards the rim and the bottom the liquid darkens into the muted deep colours.
            const float depth = clamp01 (0.6f * r2 + 0.35f * dy);
            const Rgb& muted = mutedDeepToMid[(size_t) juce::roundToInt (ce * 256.0f)];
            const float r = base.r + (muted.r - base.r) * depth;
            const float gr = base.g + (muted.g - base.g) * depth;
            const float b = base.b + (muted.b - base.b) * depth;
            // Bright liquid is more opaque and the rim more transparent: at the centre alpha runs
            // from 0.45 to 0.85 with ce, and at r2 = 1 it is scaled by 0.65.
            const float alpha = mask * (0.45f + 0.4f * ce) * (1.0f - 0.35f * r2);

            // PixelARGB holds premultiplied colour, so each channel is scaled by alpha: red 200 at
            // alpha 0.5 is stored as 100. Unscaled channels would give wrong, overbright blending.
            pixel->setARGB ((juce::uint8) juce::roundToInt (alpha * 255.0f), (juce::uint8) juce::roundToInt (r * alpha),
                            (juce::uint8) juce::roundToInt (gr * alpha), (juce::uint8) juce::roundToInt (b * alpha));
        }
    }

    g.drawImageTransformed (liquid,
                            juce::AffineTransform::scale (orb.getWidth() / (float) size).translated (orb.getX(), orb.getY()));
}

void ReductionKnob::paintValueRing (juce::Graphics& g, float cx, float cy, float radius, float normalised, float pixelScale)
{
    // The widest glow stroke is 9 units on an arc at radius + 1.5, so it ends at radius + 6; the
    // image leaves another 1.5 units so nothing is cut off.
    const float extent = radius + 7.5f;
    const int size = juce::jlimit (16, 1024, (int) std::ceil (juce::jmax (0.5f, pixelScale) * extent * 2.0f));
    const auto& palette = resonanceColours ? resonancePalette : noisePalette;

    // The ring is redrawn only when its resolution, value or radius changes; other paints, such as
    // those that move the liquid, reuse the image. The palette is not part of this test.
    if (! ring.isValid() || ring.getWidth() != size || ringValue != normalised || ringRadius != radius)
    {
        ring = juce::Image (juce::Image::ARGB, size, size, true);
        ringValue = normalised;
        ringRadius = radius;

        juce::Graphics rg (ring);
        // From here on drawing is in the knob's units, with the ring's centre at (extent, extent).
        rg.addTransform (juce::AffineTransform::scale ((float) size / (extent * 2.0f)));
        const float arcRadius = radius + 1.5f;
        // Angles run clockwise from twelve o'clock, as addCentredArc() measures them, so the
        // bead's position below takes the sine for x and minus the cosine for y. At 0 the bead
        // sits at the start of the track.
        const float endAngle = startAngle + normalised * sweepAngle;
        juce::Path arc;
        arc.addCentredArc (extent, extent, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);

        const auto colour = juce::Colour (palette.value);
        // The glow: wide faint strokes under the bright core.
        for (const auto& [thickness, alpha] : { std::pair { 9.0f, 0.08f }, std::pair { 6.5f, 0.14f }, std::pair { 4.6f, 0.28f } })
        {
            rg.setColour (colour.withAlpha (alpha));
            rg.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        rg.setColour (colour);
        rg.strokePath (arc, juce::PathStrokeType (3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        rg.setColour (colour.interpolatedWith (juce::Colours::white, 0.55f));
        rg.strokePath (arc, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // A bright bead at the value's end.
        const float ex = extent + arcRadius * std::sin (endAngle), ey = extent - arcRadius * std::cos (endAngle);
        rg.setColour (colour.withAlpha (0.35f));
        rg.fillEllipse (ex - 4.0f, ey - 4.0f, 8.0f, 8.0f);
        rg.setColour (juce::Colours::white.withAlpha (0.9f));
        rg.fillEllipse (ex - 1.8f, ey - 1.8f, 3.6f, 3.6f);
    }

    g.drawImageTransformed (ring,
                            juce::AffineTransform::scale (extent * 2.0f / (float) size).translated (cx - extent, cy - extent));
}

void ReductionKnob::paintValueText (juce::Graphics& g, float cx, float cy, bool powered)
{
    const auto text = getValueText();
    const auto box =
        juce::Rectangle<float> ((float) juce::roundToInt (cx - 28.0f), (float) juce::roundToInt (cy - 7.0f), 56.0f, 15.0f);
    const auto font = LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 12.6f);

    // The dimmed text has no glow and is drawn directly; the cached image stays as it was for when
    // the module is switched on again.
    if (! powered)
    {
        g.setFont (font);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 64));
        g.drawText (text, box, juce::Justification::centred, false);
        return;
    }

    // The glowing text is drawn once into an image at the screen's resolution and blitted on
    // every paint until the text, its place or the scale changes.
    const float margin = 4.0f;
    // The margin gives the strokes room: the widest is 4 units and reaches 2 beyond the letters,
    // which would be clipped at the edge of a tight image.
    const auto area = box.expanded (margin);
    const float pixelScale = juce::jmax (0.5f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // Comparing the text itself covers value changes, a rebind and a new text mode alike, so none
    // of them has to reset this cache.
    if (text != outlinedText || box.getPosition() != outlinedAt || pixelScale != outlinedScale)
    {
        outlinedText = text;
        outlinedAt = box.getPosition();
        outlinedScale = pixelScale;

        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, text, box.getX(), box.getY(), box.getWidth(), box.getHeight(), juce::Justification::centred,
                              1, 1.0f);
        juce::Path textPath;
        glyphs.createPath (textPath);

        // Soft masks: each is a wide faint stroke under a narrower, stronger one.
        const auto stroked = [&textPath] (float width)
        {
            juce::Path outline;
            juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createStrokedPath (outline, textPath);
            // The letters are added to their outline because a stroke alone covers only the edges.
            outline.addPath (textPath);
            return outline;
        };

        const auto& palette = resonanceColours ? resonancePalette : noisePalette;
        textImage = juce::Image (juce::Image::ARGB, juce::jmax (1, (int) std::ceil (area.getWidth() * pixelScale)),
                                 juce::jmax (1, (int) std::ceil (area.getHeight() * pixelScale)), true);
        juce::Graphics tg (textImage);
        // The shift to the area's origin must come before the scaling, because it is in units and
        // not in pixels.
        tg.addTransform (juce::AffineTransform::translation (-area.getX(), -area.getY()).scaled (pixelScale));
        // Painted from back to front: the dark halo that separates the text from the liquid, then
        // the coloured glow, then the white letters.
        tg.setColour (juce::Colours::black.withAlpha ((juce::uint8) 140).withMultipliedAlpha (0.7f));
        tg.fillPath (stroked (4.0f));
        tg.fillPath (stroked (2.0f));
        const auto glow = juce::Colour (palette.glow).withAlpha ((juce::uint8) 242);
        tg.setColour (glow.withMultipliedAlpha (0.22f));
        tg.fillPath (stroked (3.0f));
        tg.setColour (glow.withMultipliedAlpha (0.38f));
        tg.fillPath (stroked (1.4f));
        tg.setColour (juce::Colours::white.withAlpha ((juce::uint8) 245));
        tg.fillPath (textPath);
    }

    // Scaling by the inverse puts one image pixel on one physical pixel, so the cached text stays
    // sharp.
    g.drawImageTransformed (textImage, juce::AffineTransform::scale (1.0f / pixelScale).translated (area.getX(), area.getY()));
}
