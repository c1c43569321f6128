/*
 * Turns the feed's spectrum curves into smoothed lines, a glowing fill under the output and
 * coloured bands showing what the noise and resonance stages removed. tick() rebuilds everything
 * from the feed, records how high and low each column reaches, and repaints only the strips that
 * the old or new drawing touches. paint() draws the cached paths and images, rebuilding first only
 * if the component is dirty or its size or pixel scale has changed. The scale it finds is kept for
 * the next tick, which has no graphics context to ask.
 */
#include "editor/PostSpectrumComponent.h"

#include "editor/SpectrumGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// A twelfth of an octave per column: half of it on each side of the column's centre.
const float halfColumnRatio = std::pow (2.0f, 1.0f / 24.0f);

// The image rows are written directly and blended as premultiplied pixels, so each colour has to
// be converted before it is stored or mixed.
juce::PixelARGB premultiplied (juce::Colour colour)
{
    return colour.getPixelARGB();
}

// Coverage runs from 0 to 256, where 256 is a fully covered pixel: 0.5 gives 128, and a negative
// overlap gives 0.
int coverage256 (float amount)
{
    return (int) (std::clamp (amount, 0.0f, 1.0f) * 256.0f);
}

// Full coverage has to bypass multiplyAlpha(), whose multiplier is meant to go no higher than 255.
juce::PixelARGB scaled (juce::PixelARGB pixel, int cover)
{
    if (cover >= 256)
        return pixel;
    pixel.multiplyAlpha (cover);
    return pixel;
}
} // namespace

PostSpectrumComponent::PostSpectrumComponent (const SpectrumFeed& spectrumFeed, const DisplayDbRange& displayRange)
    : feed (spectrumFeed), range (displayRange)
{
    setInterceptsMouseClicks (false, false);
    runningSquares.resize (SpectrumFeed::numPoints + 1);
}

//==============================================================================
void PostSpectrumComponent::computeRunningSquares (const SpectrumFeed::Points& curve, std::vector<double>& sums)
{
    // Entry k holds the sum of the squares of the first k bins, hence the one extra entry. A curve
    // of 1, 2, 3 gives 0, 1, 5, 14, and bins 1 and 2 together are 14 - 1 = 13. Any band then costs
    // one subtraction, however many bins it spans.
    sums.resize (curve.size() + 1);
    sums[0] = 0.0;
    for (size_t k = 0; k < curve.size(); ++k)
        sums[k + 1] = sums[k] + (double) curve[k] * (double) curve[k];
}

// Picks one of two methods by how many bins the column's band spans. A band of at least one bin
// gives the root mean square over it, so narrow peaks are not skipped between columns; a narrower
// band is interpolated between bins. The band is about 0.0578 of its centre frequency wide, so the
// change comes near bin 17.3.
float PostSpectrumComponent::columnValue (const SpectrumFeed::Points& curve, const std::vector<double>& sums, float x,
                                          float width, float rate)
{
    constexpr int last = SpectrumFeed::numPoints - 1;
    const float centreHz = SpectrumGeometry::xToFrequency (x + 0.5f, width);
    const float binHz = rate / SpectrumGeometry::analysisSize;
    const float lowBin = centreHz / halfColumnRatio / binHz;
    const float highBin = centreHz * halfColumnRatio / binHz;

    if (highBin - lowBin >= 1.0f)
    {
        // Bin k covers k - 0.5 .. k + 0.5; the sums count whole bins, the ends a share of one.
        const auto integral = [&] (double position)
        {
            // For position 2.25, u is 2.75: bins 0 and 1 count whole and bin 2 counts for three
            // quarters. Limiting the index to the last bin keeps the curve access valid when u
            // equals numPoints.
            const double u = std::clamp (position + 0.5, 0.0, (double) SpectrumFeed::numPoints);
            const auto whole = std::min ((int) u, last);
            return sums[(size_t) whole] + (u - whole) * (double) curve[(size_t) whole] * (double) curve[(size_t) whole];
        };
        // The ends are clamped here as well as in integral(), so the sum is divided by the width
        // that really lies within the spectrum.
        const double from = std::clamp ((double) lowBin + 0.5, 0.0, (double) SpectrumFeed::numPoints) - 0.5;
        const double to = std::clamp ((double) highBin + 0.5, 0.0, (double) SpectrumFeed::numPoints) - 0.5;
        // A band wholly outside the spectrum collapses to zero width; it falls through to the
        // interpolation instead of dividing by zero.
        if (to - from > 1.0e-6)
            return (float) std::sqrt (std::max (0.0, integral (to) - integral (from)) / (to - from));
    }

    const float position = centreHz / binHz;
    // The cubic reads one bin before i and two after, which sets these limits. A position of 0.4
    // gives i = 1 and t = 0, so it takes the value of bin 1; positions past the end take bin last
    // - 1.
    const int i = std::clamp ((int) std::floor (position), 1, last - 2);
    const float t = std::clamp (position - (float) i, 0.0f, 1.0f);
    const float p0 = curve[(size_t) i - 1], p1 = curve[(size_t) i], p2 = curve[(size_t) i + 1], p3 = curve[(size_t) i + 2];
    const float value = 0.5f
                        * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t
                           + (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t * t);
    // The cubic can overshoot beside a steep peak. Holding it between its two neighbouring bins
    // avoids bumps that the data does not contain.
    return std::clamp (value, std::min (p1, p2), std::max (p1, p2));
}

void PostSpectrumComponent::buildColumns (const SpectrumFeed::Points& curve, std::vector<float>& ys)
{
    const int width = getWidth();
    const float w = (float) width, h = (float) getHeight();
    computeRunningSquares (curve, runningSquares);
    // One entry more than the width, so the line has a point on the right edge itself.
    ys.resize ((size_t) width + 1);
    for (int i = 0; i <= width; ++i)
        ys[(size_t) i] = SpectrumGeometry::levelToY (columnValue (curve, runningSquares, (float) i, w, sampleRate), range.top,
                                                     range.bottom, h);
}

void PostSpectrumComponent::buildPath (const std::vector<float>& ys, juce::Path& path)
{
    path.clear();
    const int lastColumn = (int) ys.size() - 1;
    // Fewer than two entries leave the path empty, which the drawing code tests for.
    if (lastColumn < 1)
        return;

    // Every third column, plus the last; quadratic segments through the midpoints smooth it.
    juce::Array<juce::Point<float>> points;
    // With a last column of 7 this takes 0, 3 and 6, and the line below adds 7. Stopping short of
    // the last column keeps it from being added twice.
    for (int x = 0; x < lastColumn; x += 3)
        points.add ({ (float) x, ys[(size_t) x] });
    points.add ({ (float) lastColumn, ys[(size_t) lastColumn] });

    path.preallocateSpace (points.size() * 5 + 4);
    path.startNewSubPath (points[0]);
    if (points.size() == 2)
    {
        path.lineTo (points[1]);
        return;
    }
    // Each inner point is a control point and each midpoint a joint, so neighbouring curves meet
    // with the same slope. The line therefore passes near the sampled points, not through them.
    for (int i = 1; i < points.size() - 1; ++i)
        path.quadraticTo (points[i], (points[i] + points[i + 1]) * 0.5f);
    path.lineTo (points.getLast());
}

//==============================================================================
void PostSpectrumComponent::rebuild (float pixelScale)
{
    const int width = getWidth(), height = getHeight();
    // These record what the cached drawing was made from, for tick() and paint() to compare
    // against. They are set before the early return, so an empty component is not rebuilt on every
    // paint.
    builtWidth = width;
    builtHeight = height;
    builtPixelScale = pixelScale;
    builtSampleRate = sampleRate;
    builtRange = range;
    drawnNoiseDeltaOn = feed.noiseDeltaOn;
    dirty = false;

    if (width <= 0 || height <= 0)
    {
        inputPath.clear();
        outputPath.clear();
        return;
    }

    buildColumns (feed.inputCurve, inputY);
    buildColumns (feed.outputCurve, outputY);
    buildPath (inputY, inputPath);
    buildPath (outputY, outputPath);

    // In delta mode the shading and its two curves keep their old contents. That is harmless only
    // because paint() and recordExtents() skip them under the same flag, drawnNoiseDeltaOn.
    if (! feed.noiseDeltaOn)
    {
        buildColumns (feed.afterNoiseCurve, afterNoiseY);
        buildColumns (feed.afterResonanceCurve, afterResonanceY);
        renderShading (pixelScale);
    }

    if (! outputPath.isEmpty())
        renderOutputFill (pixelScale);
}

// Finds, for each pixel column, the smallest y at which the path crosses the column's centre. The
// path is scaled to pixels and flattened into straight segments first, so the result matches the
// curve as drawn and not the values it was built from.
void PostSpectrumComponent::traceTopOfPath (const juce::Path& path, float scale, int columns, std::vector<float>& tops,
                                            float whenEmpty)
{
    constexpr float unreached = std::numeric_limits<float>::max();
    tops.assign ((size_t) columns, unreached);
    for (juce::PathFlatteningIterator segment (path, juce::AffineTransform::scale (scale), 0.36f); segment.next();)
    {
        const float x1 = segment.x1, y1 = segment.y1, x2 = segment.x2, y2 = segment.y2;
        // A column belongs to a segment if its centre, c + 0.5, lies within it. A segment from x
        // 2.2 to 5.7 gives columns 2 to 5.
        const int first = std::max (0, (int) std::ceil (std::min (x1, x2) - 0.5f));
        const int last = std::min (columns - 1, (int) std::floor (std::max (x1, x2) - 0.5f));
        for (int c = first; c <= last; ++c)
        {
            // A vertical segment has no slope to divide by, so its upper end is used.
            const float y = x2 == x1 ? std::min (y1, y2) : y1 + ((float) c + 0.5f - x1) * (y2 - y1) / (x2 - x1);
            tops[(size_t) c] = std::min (tops[(size_t) c], y);
        }
    }

    // Columns the path does not reach take the previous column's value, leading ones the first.
    const auto firstReached = std::find_if (tops.begin(), tops.end(), [] (float y) { return y != unreached; });
    float carried = firstReached != tops.end() ? *firstReached : whenEmpty;
    for (auto& y : tops)
    {
        if (y == unreached)
            y = carried;
        carried = y;
    }
}

void PostSpectrumComponent::renderOutputFill (float pixelScale)
{
    // At the screen's pixel resolution, like the shading: a paint then only blits it, where a
    // logical-size image would be resampled on every repaint.
    const float s = std::max (0.5f, pixelScale);
    // Rounding up makes the image reach the far edge at fractional scales: 301 units at 1.5 are
    // 451.5 pixels, hence 452.
    const int width = std::max (1, (int) std::ceil (s * (float) getWidth()));
    const int height = std::max (1, (int) std::ceil (s * (float) getHeight()));

    if (! glowRampBuilt)
    {
        // The glow fades from the line over 90 units, quickly at first, on a logarithmic
        // distance scale (3 .. 90 units map to 0 .. 13 steps of a 0.968 decay).
        for (size_t j = 0; j < glowRamp.size(); ++j)
        {
            // The ramp has four entries per unit, so entry 360 stands for 90 units.
            const double distance = (double) j / 4.0;
            const double t = std::log (std::max (3.0, distance) / 3.0) * 13.0 / std::log (30.0);
            // Up to 3 units t is 0 and e is 14, which gives alpha 93; at 90 units t is 13 and e is
            // 1, which gives alpha 8.
            const double e = std::clamp (14.0 - t, 0.0, 14.0);
            const auto alpha = (juce::uint8) juce::roundToInt ((1.0 - std::pow (0.968, e)) * 255.0);
            glowRamp[j] = premultiplied (juce::Colour ((juce::uint8) 255, (juce::uint8) 170, (juce::uint8) 50, alpha));
        }
        glowRampBuilt = true;
    }

    if (fillImage.getWidth() != width || fillImage.getHeight() != height)
    {
        fillImage = juce::Image (juce::Image::ARGB, width, height, true);
        // A new image is fully transparent, so the first filled row is put past the end: there is
        // nothing to clear yet.
        fillFirstRow = height;
        fillRowColours.resize ((size_t) height);
        const auto top = juce::Colour (0xFFA028).withAlpha ((juce::uint8) 52);
        const auto bottom = juce::Colour (0xB45000).withAlpha ((juce::uint8) 19);
        for (int j = 0; j < height; ++j)
            fillRowColours[(size_t) j] = premultiplied (top.interpolatedWith (bottom, (float) j / (float) height));
    }

    // Distances count from the line as drawn, so the glow starts right under it also where the
    // smoothed path cuts the corner of a narrow dip.
    traceTopOfPath (outputPath, s, width, topOfOutputPath, (float) height + 1.0f);
    const float highest = *std::min_element (topOfOutputPath.begin(), topOfOutputPath.end());
    // Smaller y is higher on screen. No column has fill above this row, so the rows over it can be
    // left alone.
    const int firstRow = std::clamp ((int) std::ceil (highest), 0, height);

    juce::Image::BitmapData pixels (fillImage, juce::Image::BitmapData::readWrite);
    // Only rows filled last time and now above the line need wiping. If the fill began at row 40
    // and now begins at 55, rows 40 to 54 are cleared; if it now begins at 30, the loop does
    // nothing.
    for (int row = fillFirstRow; row < firstRow; ++row)
        std::fill_n (reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (row)), width, juce::PixelARGB (0, 0, 0, 0));

    for (int row = firstRow; row < height; ++row)
    {
        auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (row));
        const auto rowColour = fillRowColours[(size_t) row];
        for (int i = 0; i < width; ++i)
        {
            // Divided by the scale, so the glow reaches equally far on every display.
            const float distance = ((float) row - topOfOutputPath[(size_t) i]) / s; // in units
            if (distance < 0.0f)
            {
                line[i] = juce::PixelARGB (0, 0, 0, 0);
            }
            else if (distance >= 90.0f)
            {
                line[i] = rowColour;
            }
            else
            {
                auto pixel = rowColour;
                // The glow is laid over the row's own colour, so the vertical gradient stays
                // visible beneath it.
                pixel.blend (glowRamp[(size_t) std::min ((int) (distance * 4.0f), 360)]);
                line[i] = pixel;
            }
        }
    }
    fillFirstRow = firstRow;
}

// Paints a background below the input line, then the noise band from that line to the after-noise
// level and the resonance band from there to the after-resonance level. Partly covered pixels get
// a share of the colour, which keeps the edges smooth.
void PostSpectrumComponent::renderShading (float pixelScale)
{
    const float s = std::max (0.5f, pixelScale);
    const int columns = std::max (1, (int) std::ceil (s * (float) getWidth()));
    const int rows = std::max (1, (int) std::ceil (s * (float) getHeight()));

    if (shadingImage.getWidth() != columns || shadingImage.getHeight() != rows)
    {
        shadingImage = juce::Image (juce::Image::ARGB, columns, rows, true);
        shadingFirstRow = rows;
        shadingRowColours.resize ((size_t) rows);
        const auto top = juce::Colour (0x00B4DC).withAlpha ((juce::uint8) 40);
        const auto bottom = juce::Colour (0x003C78).withAlpha ((juce::uint8) 16);
        for (int i = 0; i < rows; ++i)
            shadingRowColours[(size_t) i] =
                premultiplied (top.interpolatedWith (bottom, std::clamp (((float) i + 0.5f) / (float) rows, 0.0f, 1.0f)));
    }

    // The top of the input line as it is drawn, per physical column.
    traceTopOfPath (inputPath, s, columns, topOfInputPath, (float) rows + 1.0f);
    constexpr float unreached = std::numeric_limits<float>::max();

    // The logical columns' levels, interpolated at each physical column's centre.
    physicalInput.resize ((size_t) columns);
    physicalAfterNoise.resize ((size_t) columns);
    physicalAfterResonance.resize ((size_t) columns);
    physicalLowest.resize ((size_t) columns);
    const int lastLogical = (int) inputY.size() - 1;
    float highest = unreached;
    for (int c = 0; c < columns; ++c)
    {
        // Physical column 5 at scale 2 has its centre at 2.75 units, so it mixes logical columns 2
        // and 3 with t = 0.75. Keeping i below the last column lets the right edge end at t = 1.
        const float x = std::clamp (((float) c + 0.5f) / s, 0.0f, (float) lastLogical);
        const int i = std::min ((int) x, std::max (0, lastLogical - 1));
        const float t = lastLogical > 0 ? x - (float) i : 0.0f;
        const auto at = [&] (const std::vector<float>& ys)
        { return s * (ys[(size_t) i] + t * (ys[(size_t) std::min (i + 1, lastLogical)] - ys[(size_t) i])); };
        const float m = topOfInputPath[(size_t) c];
        const float n = at (inputY), o = at (afterNoiseY), p = at (afterResonanceY);
        physicalInput[(size_t) c] = n;
        physicalAfterNoise[(size_t) c] = o;
        physicalAfterResonance[(size_t) c] = p;
        // Beneath the lowest of the four levels, with one row to spare, no edge or band can touch
        // a pixel, so the loop below can write the plain row colour.
        physicalLowest[(size_t) c] = std::max ({ m, n, o, p }) + 1.0f;
        highest = std::min ({ highest, m, n, o, p });
    }
    const int firstRow = std::clamp ((int) std::floor (highest), 0, rows);

    const auto noiseBand = premultiplied (juce::Colour (0x46C8FF).withAlpha ((juce::uint8) 107));
    const auto resonanceBand = premultiplied (juce::Colour (0xBE78FF).withAlpha ((juce::uint8) 140));

    juce::Image::BitmapData pixels (shadingImage, juce::Image::BitmapData::readWrite);
    // As in renderOutputFill(), this wipes just the rows that the previous shading filled and this
    // one does not reach.
    for (int row = shadingFirstRow; row < firstRow; ++row)
        std::fill_n (reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (row)), columns, juce::PixelARGB (0, 0, 0, 0));

    for (int row = firstRow; row < rows; ++row)
    {
        auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (row));
        const auto rowColour = shadingRowColours[(size_t) row];
        const float top = (float) row, bottom = top + 1.0f;
        for (int c = 0; c < columns; ++c)
        {
            if (top >= physicalLowest[(size_t) c])
            {
                line[c] = rowColour;
                continue;
            }
            // The noise band hangs from the input line as drawn: the smoothed path cuts the
            // corners of narrow dips, and a band starting at the column values would leave an
            // unshaded notch between the line and the band there.
            const float m = topOfInputPath[(size_t) c], o = physicalAfterNoise[(size_t) c];
            const float p = physicalAfterResonance[(size_t) c];
            // With the line at 10.25, row 10 is covered by 0.75, which is 192 of 256, and row 9
            // not at all.
            auto pixel = scaled (rowColour, coverage256 (bottom - m));
            // Taking the maximum gives a band no height where a stage's level lies above the one
            // before it. With m at 10.25 and o at 12.5, the noise band covers 0.75 of row 10, all
            // of row 11 and half of row 12.
            const float noiseEnd = std::max (o, m), resonanceEnd = std::max (p, o);
            if (const int cover = coverage256 (std::min (bottom, noiseEnd) - std::max (top, m)); cover > 0)
                pixel.blend (scaled (noiseBand, cover));
            if (const int cover = coverage256 (std::min (bottom, resonanceEnd) - std::max (top, o)); cover > 0)
                pixel.blend (scaled (resonanceBand, cover));
            line[c] = pixel;
        }
    }
    shadingFirstRow = firstRow;
}

//==============================================================================
void PostSpectrumComponent::recordExtents()
{
    const size_t columns = outputY.size();
    const float height = (float) getHeight();
    // The range starts inverted, so the first curve included sets both limits. Values are clamped
    // because a line outside the component needs no repaint there.
    minY.assign (columns, height);
    maxY.assign (columns, 0.0f);
    const auto include = [&] (const std::vector<float>& ys)
    {
        for (size_t i = 0; i < std::min (columns, ys.size()); ++i)
        {
            const float y = std::clamp (ys[i], 0.0f, height);
            minY[i] = std::min (minY[i], y);
            maxY[i] = std::max (maxY[i], y);
        }
    };
    include (outputY);
    // Curves that are not drawn must not count, or their old values would widen the repainted
    // strips.
    if (! drawnNoiseDeltaOn)
    {
        include (inputY);
        include (afterNoiseY);
        include (afterResonanceY);
    }
}

void PostSpectrumComponent::scheduleRepaints (bool full)
{
    const int width = getWidth(), height = getHeight();
    lastRepaint.clear();
    // On the first tick, or after a change of width, there are no matching columns to compare
    // with, so the whole component is repainted.
    if (full || previousMinY.size() != minY.size())
    {
        lastRepaint.add (getLocalBounds());
        repaint();
        return;
    }

    // Margins cover the line's glow above it and the fill's 90-unit glow below it.
    const int strip = (int) stripWidth;
    const int lastColumn = (int) minY.size() - 1;
    for (int start = 0; start < width; start += strip)
    {
        // Eight extra columns on each side allow for the line's thickness and the smoothing, both
        // of which let a column's level show in the next strip.
        const int from = std::max (0, start - 8), to = std::min (lastColumn, start + strip + 8);
        float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
        for (int i = from; i <= to; ++i)
        {
            // The previous extent is included so that the old drawing is erased where the line has
            // moved away.
            top = std::min ({ top, minY[(size_t) i], previousMinY[(size_t) i] });
            bottom = std::max ({ bottom, maxY[(size_t) i], previousMaxY[(size_t) i] });
        }
        if (top > bottom)
            continue;
        const int y0 = std::clamp ((int) std::floor (top - 10.0f), 0, height);
        // 96 units are the 90 of the glow plus a little for rounding and the line itself.
        const int y1 = std::clamp ((int) std::ceil (bottom + 96.0f), 0, height);
        if (y1 > y0)
        {
            const juce::Rectangle<int> area (start, y0, std::min (strip, width - start), y1 - y0);
            lastRepaint.addWithoutMerging (area);
            repaint (area);
        }
    }
}

void PostSpectrumComponent::tick()
{
    // This has to be worked out before rebuild(), which overwrites the values it compares with.
    const bool full = dirty || getWidth() != builtWidth || getHeight() != builtHeight || range != builtRange
                      || sampleRate != builtSampleRate || feed.noiseDeltaOn != drawnNoiseDeltaOn;
    rebuild (lastPaintPixelScale);
    recordExtents();
    scheduleRepaints (full);
    // The extents just recorded become the previous ones for the next tick. Swapping reuses both
    // buffers, and recordExtents() overwrites the stale one.
    std::swap (minY, previousMinY);
    std::swap (maxY, previousMaxY);
}

//==============================================================================
void PostSpectrumComponent::drawFilledRows (juce::Graphics& g, const juce::Image& image, int firstRow) const
{
    // Rows above the first filled one are transparent: leave them out of the blit. The image is
    // at pixel resolution, so the transform back to units makes this a plain copy.
    const float s = std::max (0.5f, builtPixelScale);
    // The clipped image refers to the same pixels, so nothing is copied here.
    const auto filled = image.getClippedImage ({ 0, firstRow, image.getWidth(), image.getHeight() - firstRow });
    // The shift is in pixels and comes before the scaling: first row 40 at scale 2 lands at 20
    // units.
    g.drawImageTransformed (filled, juce::AffineTransform::translation (0.0f, (float) firstRow).scaled (1.0f / s));
}

void PostSpectrumComponent::paint (juce::Graphics& g)
{
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    lastPaintPixelScale = pixelScale;
    // Scales reach here through float transforms; a rounding difference is not a new scale.
    if (dirty || getWidth() != builtWidth || getHeight() != builtHeight
        || std::abs (std::max (0.5f, pixelScale) - std::max (0.5f, builtPixelScale)) > 1.0e-3f)
        rebuild (pixelScale);

    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    const juce::PathStrokeType::EndCapStyle cap = juce::PathStrokeType::rounded;

    if (! drawnNoiseDeltaOn)
    {
        // A first row equal to the image height means that no row is filled, and the clipped image
        // would be empty.
        if (shadingImage.isValid() && shadingFirstRow < shadingImage.getHeight())
            drawFilledRows (g, shadingImage, shadingFirstRow);
        if (! inputPath.isEmpty())
        {
            // The same path is stroked twice, wide and faint for a soft halo, then thin and strong
            // for the line.
            g.setColour (juce::Colour (0x38E8FF).withAlpha ((juce::uint8) 26));
            g.strokePath (inputPath, juce::PathStrokeType (4.0f, joint, cap));
            g.setColour (juce::Colour (0x38E8FF).withAlpha ((juce::uint8) 178));
            g.strokePath (inputPath, juce::PathStrokeType (1.2f, joint, cap));
        }
    }

    if (outputPath.isEmpty())
        return;

    if (fillImage.isValid() && fillFirstRow < fillImage.getHeight())
        drawFilledRows (g, fillImage, fillFirstRow);

    // Three strokes from wide to narrow build the output line over its fill: halo, body and a pale
    // core. The order matters, as each one covers the middle of the one before.
    g.setColour (juce::Colour (0xFFA52D).withAlpha ((juce::uint8) 33));
    g.strokePath (outputPath, juce::PathStrokeType (7.0f, joint, cap));
    g.setColour (juce::Colour (0xFFB43C).withAlpha ((juce::uint8) 217));
    g.strokePath (outputPath, juce::PathStrokeType (2.2f, joint, cap));
    g.setColour (juce::Colour (0xFFE8B4).withAlpha ((juce::uint8) 140));
    g.strokePath (outputPath, juce::PathStrokeType (0.9f, joint, cap));
}
