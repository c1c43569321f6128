#pragma once

#include "editor/DisplayDbRange.h"
#include "editor/SpectrumFeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

// The live analyser: the input spectrum as a cyan line, the output as an amber line with a
// glowing fill below it, and between the input and the output the bands of what NOISE (blue)
// and RESONANCE (violet) remove. All per-pixel work happens in rebuild(), once per tick;
// paint() only blits the two images and strokes the two paths. The shading image is built at
// the screen's pixel resolution so its edges stay sharp in a scaled window.
class PostSpectrumComponent : public juce::Component
{
public:
    PostSpectrumComponent (const SpectrumFeed& feed, const DisplayDbRange& range);

    void setSampleRate (float rate) { sampleRate = rate; }

    // The editor's tick, after the feed update: rebuilds from the feed and repaints what moved
    // (everything after a change of size, range, rate or noise delta; otherwise 48-unit strips
    // around the curves' old and new positions).
    void tick();

    // The next paint rebuilds and the next tick repaints everything (a range change).
    void markDirty() { dirty = true; }

    void rebuild (float pixelScale);
    void paint (juce::Graphics&) override;

    // Per column x = 0 .. width: the y of the drawn lines and of the levels after noise
    // reduction and after the resonance stage (for tests and the bands).
    const std::vector<float>& getInputY() const noexcept { return inputY; }
    const std::vector<float>& getOutputY() const noexcept { return outputY; }
    const std::vector<float>& getAfterNoiseY() const noexcept { return afterNoiseY; }
    const std::vector<float>& getAfterResonanceY() const noexcept { return afterResonanceY; }
    bool isInputLineShown() const noexcept { return ! drawnNoiseDeltaOn && ! inputPath.isEmpty(); }
    // The areas the last tick asked to repaint.
    const juce::RectangleList<int>& getLastRepaint() const noexcept { return lastRepaint; }
    // Physical pixels per design unit of the images last rebuilt (the screen's scale times the
    // window's).
    float getImagePixelScale() const noexcept { return builtPixelScale; }

    // The value of a curve at column x of a `width`-unit display at `rate`: the RMS over the
    // column's twelfth of an octave where it spans a bin or more, else a cubic interpolation.
    static float columnValue (const SpectrumFeed::Points& curve, const std::vector<double>& runningSquares, float x, float width,
                              float rate);
    static void computeRunningSquares (const SpectrumFeed::Points& curve, std::vector<double>& runningSquares);

    static constexpr float stripWidth = 48.0f;

private:
    void buildColumns (const SpectrumFeed::Points& curve, std::vector<float>& ys);
    static void buildPath (const std::vector<float>& ys, juce::Path& path);
    // Per column 0 .. columns - 1, the topmost y of `path` at scale `scale` (flattened finely).
    static void traceTopOfPath (const juce::Path& path, float scale, int columns, std::vector<float>& tops, float whenEmpty);
    void renderOutputFill (float pixelScale);
    void renderShading (float pixelScale);
    void drawFilledRows (juce::Graphics& g, const juce::Image& image, int firstRow) const;
    void recordExtents();
    void scheduleRepaints (bool full);

    const SpectrumFeed& feed;
    const DisplayDbRange& range;
    float sampleRate = 44100.0f;

    juce::Path inputPath, outputPath;
    std::vector<float> inputY, outputY, afterNoiseY, afterResonanceY;
    std::vector<double> runningSquares;

    // Glow below the output line by distance in quarter units (0 .. 90 units), and the fill's
    // colour per physical row; premultiplied. Both images are at the screen's pixel resolution.
    std::array<juce::PixelARGB, 361> glowRamp {};
    bool glowRampBuilt = false;
    std::vector<juce::PixelARGB> fillRowColours, shadingRowColours;
    juce::Image fillImage, shadingImage;
    int fillFirstRow = 0, shadingFirstRow = 0;
    // Per physical column of the shading image: the top of the input line as drawn, the input,
    // after-noise and after-resonance levels as y, and the lowest of the four.
    std::vector<float> topOfOutputPath; // per physical column, for the output fill
    std::vector<float> topOfInputPath, physicalInput, physicalAfterNoise, physicalAfterResonance, physicalLowest;

    // What the images and paths were last built for.
    int builtWidth = -1, builtHeight = -1;
    float builtPixelScale = 0.0f, builtSampleRate = 0.0f;
    DisplayDbRange builtRange;
    bool drawnNoiseDeltaOn = false;
    bool dirty = true;
    float lastPaintPixelScale = 1.0f;

    juce::RectangleList<int> lastRepaint;
    // Per column, the extent of the drawn curves this frame and last frame.
    std::vector<float> minY, maxY, previousMinY, previousMaxY;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PostSpectrumComponent)
};
