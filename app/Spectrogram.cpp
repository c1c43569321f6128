/*
 * Turns two stretches of samples into one labelled picture of their spectra over time and stores a
 * picture as a PNG. For each panel, the samples pass through overlapping windowed FFTs into dB
 * frames, and the frames are then resampled to pixels on a logarithmic frequency axis. The panels
 * and the legend share one colour mapping and one dB range, so a colour means the same level in
 * both panels. Saving is a separate step that reports failure through its return value and an
 * error text.
 */
#include "app/Spectrogram.h"

#include "engine/RealFFTV2.h"

#include <RQ5Fonts.h>

#include <cmath>
#include <vector>

namespace rq5
{
namespace
{
// At 48 kHz a frame spans 42.7 ms with bins 23.4 Hz apart, and a new one starts every 5.3 ms.
constexpr int fftSize = 2048;
constexpr int hop = 256;
constexpr float lowestDb = -110.0f;
constexpr float highestDb = 0.0f;
// A logarithmic axis cannot begin at zero, so this is the frequency at the bottom edge of a panel.
constexpr double lowestHz = 20.0;

constexpr int imageWidth = 1400;
constexpr int panelHeight = 400;
// The margins hold text drawn outside the panels: frequency labels on the left, the legend on the
// right, titles above and time labels below. A panel is therefore 1400 - 78 - 120 = 1202 pixels
// wide.
constexpr int left = 78, right = 120, top = 56, gap = 70, bottom = 48;

juce::Font interFont (float height, bool bold)
{
    // Static, so the font data is parsed once and not for each label.
    static const auto regular =
        juce::Typeface::createSystemTypefaceFor (RQ5Fonts::InterRegular_otf, RQ5Fonts::InterRegular_otfSize);
    static const auto boldFace = juce::Typeface::createSystemTypefaceFor (RQ5Fonts::InterBold_otf, RQ5Fonts::InterBold_otfSize);
    return juce::Font (bold ? boldFace : regular).withHeight (height);
}

// Black through violet, red and orange to pale yellow: quiet is dark, loud is bright.
juce::Colour colourFor (float db)
{
    // Built once because this function runs for each pixel, about 480,000 times per panel.
    static const juce::ColourGradient gradient = []
    {
        juce::ColourGradient g (juce::Colour (0xff000004), 0.0f, 0.0f, juce::Colour (0xfffcffa4), 1.0f, 0.0f, false);
        g.addColour (0.25, juce::Colour (0xff420a68));
        g.addColour (0.5, juce::Colour (0xff932667));
        g.addColour (0.7, juce::Colour (0xffdd513a));
        g.addColour (0.85, juce::Colour (0xfffca50a));
        return g;
    }();
    // Levels outside the range take the end colours; -55 dB lands at 0.5, the middle stop.
    return gradient.getColourAtPosition (juce::jlimit (0.0, 1.0, (double) (db - lowestDb) / (highestDb - lowestDb)));
}

// Levels in dB relative to a full-scale sine, per frame and bin.
std::vector<std::vector<float>> levels (const SpectrogramPanel& panel)
{
    RealFFTV2 fft (fftSize);
    // The transform works in place: 2048 samples go in and 1025 bins come out as real and
    // imaginary pairs, hence the two extra floats.
    std::vector<float> window (fftSize), buffer (fftSize + 2);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * i / fftSize);

    // A full-scale sine gives |X| = N/4 under a Hann window.
    const float reference = fftSize / 4.0f;
    std::vector<std::vector<float>> frames;
    // Only whole windows are analysed, so one second at 48 kHz gives 180 frames, and input shorter
    // than 2048 samples gives none.
    for (int start = 0; start + fftSize <= panel.numSamples; start += hop)
    {
        for (int i = 0; i < fftSize; ++i)
            buffer[(size_t) i] = panel.samples[start + i] * window[(size_t) i];
        fft.forward (buffer.data());
        std::vector<float> frame (fftSize / 2 + 1);
        for (int k = 0; k <= fftSize / 2; ++k)
        {
            const float magnitude = std::hypot (buffer[(size_t) 2 * k], buffer[(size_t) 2 * k + 1]);
            // The small offset keeps digital silence at -240 dB instead of the logarithm of zero.
            frame[(size_t) k] = 20.0f * std::log10 (magnitude / reference + 1e-12f);
        }
        frames.push_back (std::move (frame));
    }
    return frames;
}

void drawPanel (juce::Graphics& g, const SpectrogramPanel& panel, juce::Rectangle<int> area, double sampleRate)
{
    const auto frames = levels (panel);
    const double nyquist = sampleRate / 2.0;
    const double binHz = sampleRate / fftSize;

    juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    // Without frames the picture stays black, as it was cleared on creation.
    for (int x = 0; x < area.getWidth() && ! frames.empty(); ++x)
    {
        // Each column shows the loudest frame it covers, so short events stay visible.
        const int first = (int) ((double) x / area.getWidth() * frames.size());
        // With 2404 frames over 1202 columns, column 0 covers frames 0 and 1. With fewer frames
        // than columns the range would end before it starts, so the maximum repeats one frame over
        // neighbouring columns.
        const int last = juce::jmax (first, (int) ((double) (x + 1) / area.getWidth() * frames.size()) - 1);
        for (int y = 0; y < area.getHeight(); ++y)
        {
            // Taken at the pixel's centre, with 1 at the top. At 48 kHz, halfway up gives sqrt(20
            // * 24000), about 693 Hz, which is position 29.56: bin 29 with weight 0.56.
            const double fraction = 1.0 - (y + 0.5) / area.getHeight();
            const double hz = lowestHz * std::pow (nyquist / lowestHz, fraction);
            const double position = hz / binHz;
            // Stops one short of the last bin because the interpolation below also reads the bin
            // after it.
            const int bin = juce::jlimit (0, fftSize / 2 - 1, (int) position);
            const float weight = (float) (position - bin);
            float db = lowestDb;
            for (int f = first; f <= last && f < (int) frames.size(); ++f)
            {
                const auto& frame = frames[(size_t) f];
                db = juce::jmax (db, frame[(size_t) bin] + weight * (frame[(size_t) bin + 1] - frame[(size_t) bin]));
            }
            picture.setPixelAt (x, y, colourFor (db));
        }
    }
    // The picture goes down first so that the grid lines and labels lie over it.
    g.drawImageAt (picture, area.getX(), area.getY());

    g.setColour (juce::Colours::white);
    g.setFont (interFont (19.0f, true));
    g.drawText (panel.title, area.getX(), area.getY() - 30, area.getWidth(), 26, juce::Justification::centredLeft);

    // Frequency axis, log-spaced.
    g.setFont (interFont (13.0f, false));
    for (double hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        // Inverse of the row-to-frequency mapping above, so lines meet the right pixels: at 48
        // kHz, 1 kHz falls 179 rows below the panel's top.
        const int y = area.getY() + (int) ((1.0 - std::log (hz / lowestHz) / std::log (nyquist / lowestHz)) * area.getHeight());
        g.setColour (juce::Colours::white.withAlpha (0.25f));
        g.drawHorizontalLine (y, (float) area.getX(), (float) area.getRight());
        g.setColour (juce::Colours::white);
        const auto label = hz >= 1000.0 ? juce::String (hz / 1000.0) + " kHz" : juce::String ((int) hz) + " Hz";
        g.drawText (label, 0, y - 8, area.getX() - 8, 16, juce::Justification::centredRight);
    }

    // Time axis.
    const double seconds = panel.numSamples / sampleRate;
    for (int s = 0; s <= (int) seconds; s += 2)
    {
        const int x = area.getX() + (int) (s / seconds * area.getWidth());
        g.setColour (juce::Colours::white.withAlpha (0.25f));
        g.drawVerticalLine (x, (float) area.getY(), (float) area.getBottom());
        g.setColour (juce::Colours::white);
        g.drawText (juce::String (s) + " s", x - 30, area.getBottom() + 4, 60, 16, juce::Justification::centred);
    }
}

void drawLegend (juce::Graphics& g, juce::Rectangle<int> bar)
{
    for (int y = 0; y < bar.getHeight(); ++y)
    {
        // Runs from the loudest level at the top to the quietest at the bottom, through the same
        // mapping as the panels.
        g.setColour (colourFor (highestDb - (highestDb - lowestDb) * (float) y / bar.getHeight()));
        g.drawHorizontalLine (bar.getY() + y, (float) bar.getX(), (float) bar.getRight());
    }
    g.setColour (juce::Colours::white);
    g.setFont (interFont (13.0f, false));
    // Labels go from 0 to -100 dB; the next step, -120, lies below the scale.
    for (int db = 0; db >= (int) lowestDb; db -= 20)
    {
        const int y = bar.getY() + (int) ((highestDb - db) / (highestDb - lowestDb) * bar.getHeight());
        g.drawText (juce::String (db) + " dB", bar.getRight() + 6, y - 8, 60, 16, juce::Justification::centredLeft);
    }
    g.drawText ("level", bar.getX() - 10, bar.getY() - 24, 60, 16, juce::Justification::centredLeft);
}
} // namespace

juce::Image drawSpectrograms (const SpectrogramPanel& upper, const SpectrogramPanel& lower, double sampleRate,
                              const juce::String& caption, double markStartSeconds, double markEndSeconds,
                              const juce::String& markLabel)
{
    // The last 30 pixels are the caption's strip, for a total height of 1004.
    const int height = top + 2 * panelHeight + gap + bottom + 30;
    juce::Image image (juce::Image::RGB, imageWidth, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff16161a));

    const juce::Rectangle<int> upperArea (left, top, imageWidth - left - right, panelHeight);
    const juce::Rectangle<int> lowerArea (left, top + panelHeight + gap, imageWidth - left - right, panelHeight);
    drawPanel (g, upper, upperArea, sampleRate);
    drawPanel (g, lower, lowerArea, sampleRate);
    // The bar is 870 pixels tall, reaching from the top of the upper panel to the bottom of the
    // lower one.
    drawLegend (g, { imageWidth - right + 24, top, 18, 2 * panelHeight + gap });

    // The stretch the noise was learned from, bracketed above the first panel.
    const double seconds = upper.numSamples / sampleRate;
    // Uses the same scale as the upper panel's time axis. In a 10 s recording, 2 s to 4 s gives x
    // from 318 to 558.
    const int x0 = upperArea.getX() + (int) (markStartSeconds / seconds * upperArea.getWidth());
    const int x1 = upperArea.getX() + (int) (markEndSeconds / seconds * upperArea.getWidth());
    g.setColour (juce::Colour (0xff7fd4ff));
    g.drawLine ((float) x0, (float) top - 4, (float) x1, (float) top - 4, 2.0f);
    g.setFont (interFont (13.0f, false));
    // Sits at rows 10 to 26, just above the panel's title; the minimum width leaves room for the
    // text when the marked stretch is short.
    g.drawText (markLabel, x0, top - 46, juce::jmax (200, x1 - x0), 16, juce::Justification::centredLeft);

    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.setFont (interFont (14.0f, false));
    g.drawText (caption, left, height - 30, imageWidth - left - right, 20, juce::Justification::centredLeft);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file, juce::String& error)
{
    // The image is written to a temporary file first, so a failed write leaves an existing target
    // untouched.
    juce::TemporaryFile temporary (file);
    {
        // The inner block destroys the stream, which flushes and closes the file before it
        // replaces the target.
        auto stream = temporary.getFile().createOutputStream();
        juce::PNGImageFormat png;
        if (stream == nullptr || ! png.writeImageToStream (image, *stream))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
    }
    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}
} // namespace rq5
