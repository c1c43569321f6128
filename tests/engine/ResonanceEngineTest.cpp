// The resonance stage inside the engine: what passes unchanged, the depth limit on a real
// tone, the stereo modes through processStereoBlock, High Quality across the crossover, and a
// measured result on a room mode and a harsh peak over broadband material.
#include "engine/NoiseReducerV2.h"
#include "engine/RealFFTV2.h"
#include "support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
using namespace engine_test;
constexpr double rate = 48000.0;

ResonanceSettings resonanceOn (float depthDb, float focusPercent, int stereoMode = ResonanceStage::link)
{
    ResonanceSettings s;
    s.on = true;
    s.depthDb = depthDb;
    s.focusPercent = focusPercent;
    s.stereoMode = stereoMode;
    return s;
}

void prepareEngine (NoiseReducerV2& engine, bool highQuality)
{
    engine.setTunable ("hq", highQuality ? 1.0f : 0.0f);
    engine.prepare (rate);
}

// Both channels through processStereoBlock in blocks of blockSize.
void processStereo (NoiseReducerV2& left, NoiseReducerV2& right, std::vector<float>& l, std::vector<float>& r,
                    int blockSize = 480)
{
    for (std::size_t start = 0; start < l.size(); start += (std::size_t) blockSize)
    {
        const int length = (int) std::min<std::size_t> ((std::size_t) blockSize, l.size() - start);
        NoiseReducerV2::processStereoBlock (left, right, l.data() + start, length, r.data() + start, length, 0.0f);
    }
}

std::vector<float> add (std::vector<float> a, const std::vector<float>& b, float sign = 1.0f)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += sign * b[i];
    return a;
}

// Level change in dB of the tone at hz between input and the latency-aligned output, over
// [start, start + length) of the input.
double toneChangeDb (const std::vector<float>& in, const std::vector<float>& out, int latency, double hz, int start, int length)
{
    std::vector<float> aligned (out.begin() + latency, out.end());
    aligned.resize (in.size(), 0.0f);
    return toDb (toneAmplitude (aligned, start, length, hz, rate) / toneAmplitude (in, start, length, hz, rate));
}
} // namespace

// With the stage off, at depth 0 or while nothing else removes, the engine reproduces its
// input after its latency, in every layout and stereo mode; the last row (on at 12 dB) shows
// the check can fail on this signal.
TEST (ResonanceEngine, OffOrDepthZeroPassesUnchanged)
{
    struct Case
    {
        const char* name;
        bool on;
        float depthDb;
        bool highQuality;
        int channels;
        int stereoMode;
        bool changes;
    };
    const Case cases[] = { { "off, mono", false, 12.0f, false, 1, 1, false },
                           { "depth 0, mono", true, 0.0f, false, 1, 1, false },
                           { "depth 0, High Quality", true, 0.0f, true, 1, 1, false },
                           { "off, High Quality stereo mid/side", false, 24.0f, true, 2, 2, false },
                           { "depth 0, stereo independent", true, 0.0f, false, 2, 0, false },
                           { "depth 0, stereo link", true, 0.0f, false, 2, 1, false },
                           { "depth 0, stereo mid/side", true, 0.0f, false, 2, 2, false },
                           { "on at 12 dB, mono", true, 12.0f, false, 1, 1, true } };

    const auto tonal = add (tones (30000, rate, { 440.0, 1000.0, 3000.0 }, 0.3f), noise (30000, 0.01f, 3));
    const auto other = add (tones (30000, rate, { 250.0, 2500.0 }, 0.3f), noise (30000, 0.01f, 4));

    for (const auto& c : cases)
    {
        NoiseReducerV2 left, right;
        auto settings = resonanceOn (c.depthDb, 50.0f, c.stereoMode);
        settings.on = c.on;
        for (auto* e : { &left, &right })
        {
            prepareEngine (*e, c.highQuality);
            e->setResonanceSettings (settings);
        }

        auto l = tonal, r = other;
        if (c.channels == 1)
            l = processMono (left, l, 480, 0.0f);
        else
            processStereo (left, right, l, r);

        // From the first frame that overlaps fully.
        const int latency = left.getLatencySamples(), from = 2 * left.getFftSize();
        const double error = std::max (maxDelayedError (l, tonal, latency, from),
                                       c.channels == 2 ? maxDelayedError (r, other, latency, from) : 0.0);
        if (c.changes)
            EXPECT_GT (error, 0.01) << c.name;
        else
            EXPECT_LT (error, 1.0e-5) << c.name;
    }
}

// A steady tone far above a noise floor, long-term detector alone: its excess is far beyond
// any depth, so the tone comes out lowered by exactly the depth.
TEST (ResonanceEngine, ASteadyToneIsLoweredByTheDepth)
{
    const double hz = 4687.5; // a bin centre at N = 2048
    const auto input = add (tones (3 * 48000, rate, { hz }, 0.3f), noise (3 * 48000, 0.001f, 7));
    for (float depth : { 3.0f, 6.0f, 12.0f })
    {
        NoiseReducerV2 engine;
        prepareEngine (engine, false);
        engine.setResonanceSettings (resonanceOn (depth, 100.0f));
        const auto out = processMono (engine, input, 512, 0.0f);
        EXPECT_NEAR (toneChangeDb (input, out, engine.getLatencySamples(), hz, 96000, 32768), -depth, 0.25) << "depth " << depth;
    }
}

// Mid/side: a resonance only in the side signal (the tone in opposite phase in the two
// channels) is lowered, the mid signal (noise common to both) comes out as it went in.
TEST (ResonanceEngine, MidSideTouchesOnlyTheSideResonance)
{
    const int length = 5 * 48000;
    const auto mid = noise (length, 0.05f, 11);
    const auto side = tones (length, rate, { 2000.0 }, 0.2f);
    auto l = add (mid, side), r = add (mid, side, -1.0f);
    const auto inL = l, inR = r;

    NoiseReducerV2 left, right;
    for (auto* e : { &left, &right })
    {
        prepareEngine (*e, false);
        e->setResonanceSettings (resonanceOn (12.0f, 100.0f, ResonanceStage::midSide));
    }
    processStereo (left, right, l, r);

    const int latency = left.getLatencySamples();
    std::vector<float> midOut (length), sideOut (length);
    for (int i = 0; i + latency < length; ++i)
    {
        midOut[(std::size_t) i] = 0.5f * (l[(std::size_t) (i + latency)] + r[(std::size_t) (i + latency)]);
        sideOut[(std::size_t) i] = 0.5f * (l[(std::size_t) (i + latency)] - r[(std::size_t) (i + latency)]);
    }

    const int from = 4 * 48000, span = 32768;
    EXPECT_LT (toneChangeDb (side, sideOut, 0, 2000.0, from, span), -11.0) << "the side resonance";
    const auto midError = add (std::vector<float> (midOut.begin(), midOut.begin() + from + span),
                               std::vector<float> (mid.begin(), mid.begin() + from + span), -1.0f);
    EXPECT_LT (toDb (rms (midError, from, span) / rms (mid, from, span)), -60.0) << "the mid signal";
    EXPECT_NEAR (toneChangeDb (inL, l, latency, 2000.0, from, span), toneChangeDb (inR, r, latency, 2000.0, from, span), 0.1);
}

// Link: a resonance in the left channel only is cut by the same amount in both channels; in
// independent mode the right channel, where the tone does not stand out, keeps it.
TEST (ResonanceEngine, LinkAppliesTheSameCutToBothChannels)
{
    const int length = 5 * 48000;
    const double hz = 3000.0;
    const auto inL = add (noise (length, 0.01f, 21), tones (length, rate, { hz }, 0.2f));
    const auto inR = add (noise (length, 0.05f, 22), tones (length, rate, { hz }, 0.003f));

    struct Case
    {
        int mode;
        double minCutL, minCutR, maxCutR;
    };
    for (const auto c : { Case { ResonanceStage::link, 11.5, 11.0, 12.5 }, Case { ResonanceStage::independent, 11.5, 0.0, 1.0 } })
    {
        NoiseReducerV2 left, right;
        for (auto* e : { &left, &right })
        {
            prepareEngine (*e, false);
            e->setResonanceSettings (resonanceOn (12.0f, 100.0f, c.mode));
        }
        auto l = inL, r = inR;
        processStereo (left, right, l, r);

        const int latency = left.getLatencySamples(), from = 4 * 48000, span = 32768;
        const double cutL = -toneChangeDb (inL, l, latency, hz, from, span);
        const double cutR = -toneChangeDb (inR, r, latency, hz, from, span);
        EXPECT_GT (cutL, c.minCutL) << "mode " << c.mode;
        EXPECT_GT (cutR, c.minCutR) << "mode " << c.mode;
        EXPECT_LT (cutR, c.maxCutR) << "mode " << c.mode;
        if (c.mode == ResonanceStage::link)
        {
            EXPECT_NEAR (cutL, cutR, 0.3);
        }
    }
}

// High Quality splits the noise removal at the crossover (200 Hz) between the main engine and
// its child; the resonance cut must not notice. A pin 2 octaves wide on the crossover lowers
// tones below, on and above it exactly as in Low Latency, where one engine does everything.
TEST (ResonanceEngine, HighQualityHasNoSeamAtTheCrossover)
{
    const std::vector<double> frequencies { 100.0, 141.0, 200.0, 283.0, 400.0, 800.0 };
    const auto input = add (tones (4 * 48000, rate, frequencies, 0.05f), noise (4 * 48000, 0.001f, 5));

    ResonanceMarks pin;
    pin.numPins = 1;
    pin.pins[0] = { 200.0f, 12.0f, 2.0f };
    auto settings = resonanceOn (24.0f, 50.0f);
    settings.lowHz = 15000.0f; // the detectors look only far above the tones: the pin alone cuts
    settings.highHz = 16000.0f;

    std::vector<double> cut[2];
    for (int hq = 0; hq < 2; ++hq)
    {
        NoiseReducerV2 engine;
        prepareEngine (engine, hq == 1);
        engine.setResonanceSettings (settings);
        engine.setResonanceMarks (pin);
        const auto out = processMono (engine, input, 512, 0.0f);
        for (double hz : frequencies)
            cut[hq].push_back (-toneChangeDb (input, out, engine.getLatencySamples(), hz, 96000, 65536));
    }

    for (std::size_t i = 0; i < frequencies.size(); ++i)
    {
        // The pin's Gaussian over log frequency: 12 dB at 200 Hz, 6 dB an octave away.
        const double x = std::log2 (frequencies[i] / 200.0) / 2.0;
        const double expected = 12.0 * std::exp (-4.0 * std::log (2.0) * x * x);
        EXPECT_NEAR (cut[1][i], cut[0][i], 0.3) << frequencies[i] << " Hz, High Quality against Low Latency";
        EXPECT_NEAR (cut[1][i], expected, 0.6) << frequencies[i] << " Hz";
    }
}

//==============================================================================================
// A measured result: a room mode ringing after percussive hits and a sustained harsh peak,
// over broadband material, with the module at its defaults and depth 12 dB.

namespace
{
// Power per bin of x[from, to), Welch average of Hann-windowed 8192-sample frames, hop 4096.
std::vector<double> powerSpectrum (const std::vector<float>& x, int from, int to)
{
    constexpr int n = 8192;
    RealFFTV2 fft (n);
    std::vector<float> buffer (n + 2);
    std::vector<double> power (n / 2 + 1, 0.0);
    for (int start = from; start + n <= to; start += n / 2)
    {
        for (int i = 0; i < n; ++i)
            buffer[(std::size_t) i] = x[(std::size_t) (start + i)] * (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / n));
        fft.forward (buffer.data());
        for (int k = 0; k <= n / 2; ++k)
            power[(std::size_t) k] += (double) buffer[(std::size_t) (2 * k)] * buffer[(std::size_t) (2 * k)]
                                      + (double) buffer[(std::size_t) (2 * k + 1)] * buffer[(std::size_t) (2 * k + 1)];
    }
    return power;
}

double bandPower (const std::vector<double>& power, double lowHz, double highHz)
{
    const double binHz = rate / 8192.0;
    double sum = 0.0;
    for (int k = (int) std::ceil (lowHz / binHz); k <= (int) std::floor (highHz / binHz); ++k)
        sum += power[(std::size_t) k];
    return sum;
}

// Broadband material (pink-ish noise), a 250 Hz room mode (decay time 0.6 s) excited by a
// click and a 15 ms noise burst every 0.45 s, and a steady 3.2 kHz harsh peak.
std::vector<float> roomAndHarshness (int length)
{
    std::mt19937 random (99);
    std::normal_distribution<float> gauss (0.0f, 1.0f);
    std::vector<float> x ((std::size_t) length);

    double b0 = 0, b1 = 0, b2 = 0; // pink noise (Kellet's economy filter)
    const double modeHz = 250.0, decaySeconds = 0.6;
    const double radius = std::exp (-6.91 / (decaySeconds * rate));
    const double a1 = 2.0 * radius * std::cos (2.0 * pi * modeHz / rate), a2 = -radius * radius;
    double y1 = 0, y2 = 0;
    const int hitPeriod = (int) (0.45 * rate), burst = (int) (0.015 * rate);

    for (int i = 0; i < length; ++i)
    {
        const double white = gauss (random);
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        const double pink = 0.02 * (b0 + b1 + b2 + white * 0.1848);

        const int phase = i % hitPeriod;
        const double excitation = (phase == 0 ? 1.0 : 0.0) + (phase < burst ? 0.3 * gauss (random) : 0.0);
        const double mode = excitation * 0.02 + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = mode;

        const double harsh = 0.1 * std::sin (2.0 * pi * 3200.0 * i / rate);
        x[(std::size_t) i] = (float) (pink + mode + harsh);
    }
    return x;
}
} // namespace

TEST (ResonanceEngine, MeasuredRoomModeAndHarshPeakAtDepth12)
{
    const int length = 14 * 48000;
    const auto input = roomAndHarshness (length);
    const int from = 4 * 48000, to = length - 8192;

    for (bool highQuality : { false, true })
    {
        NoiseReducerV2 engine;
        prepareEngine (engine, highQuality);
        engine.setResonanceSettings (resonanceOn (12.0f, 50.0f));
        auto out = processMono (engine, input, 512, 0.0f);
        out.erase (out.begin(), out.begin() + engine.getLatencySamples());
        out.resize (input.size(), 0.0f);

        const auto before = powerSpectrum (input, from, to), after = powerSpectrum (out, from, to);
        auto changeDb = [&] (double lowHz, double highHz)
        { return 10.0 * std::log10 (bandPower (after, lowHz, highHz) / bandPower (before, lowHz, highHz)); };

        const char* mode = highQuality ? "High Quality" : "Low Latency";
        // The peaks: 1/12 octave around each.
        for (double hz : { 250.0, 3200.0 })
        {
            const double change = changeDb (hz * std::exp2 (-1.0 / 24.0), hz * std::exp2 (1.0 / 24.0));
            std::printf ("[ measured ] %s: peak at %.0f Hz changed by %.2f dB\n", mode, hz, change);
            EXPECT_LT (change, -6.0) << mode << ", peak at " << hz << " Hz";
        }
        // Third-octave bands at least an octave from both peaks.
        for (double centre : { 63.0, 125.0, 500.0, 630.0, 1000.0, 1250.0, 1600.0, 8000.0, 12500.0 })
        {
            const double change = changeDb (centre * std::exp2 (-1.0 / 6.0), centre * std::exp2 (1.0 / 6.0));
            std::printf ("[ measured ] %s: third octave at %.0f Hz changed by %.2f dB\n", mode, centre, change);
            EXPECT_LT (std::abs (change), 1.0) << mode << ", band at " << centre << " Hz";
        }
    }
}

// What the user sees and hears of the cut: the display after noise reduction shows the
// spectrum before the stage and the output display the spectrum after it (12 dB lower, 12/90
// of the scale); the resonance monitor plays the removed part alone, in both qualities and
// for a linked pair: a tone cut by 12 dB leaves 1 - 10^(-12/20) of itself in the monitor.
TEST (ResonanceEngine, DisplaysAndMonitorShowWhatTheStageRemoves)
{
    const double hz = 100 * rate / 2048.0; // a bin centre of the main engine
    const auto input = tones (3 * 48000, rate, { hz }, 0.25f);
    ResonanceMarks pin;
    pin.numPins = 1;
    pin.pins[0] = { (float) hz, 12.0f, 0.5f };
    auto settings = resonanceOn (24.0f, 50.0f);
    settings.lowHz = 15000.0f; // the pin alone cuts
    settings.highHz = 16000.0f;

    {
        NoiseReducerV2 engine;
        prepareEngine (engine, false);
        engine.setResonanceSettings (settings);
        engine.setResonanceMarks (pin);
        engine.getDisplay().displayRequest.store (100000);
        processMono (engine, input, 512, 0.0f);
        EngineDisplay::Spectra spectra;
        ASSERT_TRUE (engine.getDisplay().copyTo (spectra));
        EXPECT_NEAR (spectra.noiseReduced[100], spectra.input[100], 0.002) << "before the stage";
        EXPECT_NEAR (spectra.noiseReduced[100] - spectra.output[100], 12.0 / 90.0, 0.003) << "after it";
    }

    const double removedDb = toDb (1.0 - std::pow (10.0, -12.0 / 20.0));
    for (bool highQuality : { false, true })
    {
        for (int channels : { 1, 2 })
        {
            NoiseReducerV2 left, right;
            for (auto* e : { &left, &right })
            {
                prepareEngine (*e, highQuality);
                e->setResonanceSettings (settings);
                e->setResonanceMarks (pin);
                e->resonanceMonitor.store (true);
            }
            auto l = input, r = input;
            if (channels == 1)
                l = processMono (left, l, 512, 0.0f);
            else
                processStereo (left, right, l, r);

            const int latency = left.getLatencySamples();
            EXPECT_NEAR (toneChangeDb (input, l, latency, hz, 96000, 32768), removedDb, 0.2)
                << (highQuality ? "High Quality, " : "Low Latency, ") << channels << " channel(s)";
            if (channels == 2)
            {
                EXPECT_NEAR (toneChangeDb (input, r, latency, hz, 96000, 32768), removedDb, 0.2);
            }
        }
    }
}
