// The hum analysis: what it finds in hum and noise, what it refuses, and its detection test.
#include "engine/hum/HumAnalysis.h"
#include "engine/RealFFTV2.h"
#include "support/HumSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <limits>

namespace
{
using namespace hum_test;
constexpr double fs = 48000.0;

struct Result
{
    bool found = false;
    HumLineSet lines;
    std::vector<HumLineInfo> info;
    HumAnalysisStats stats;
};

double meanFrequency (const HumSource& source, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += source.frequencyAt (i / source.sampleRate);
    return sum / n;
}

bool listed (const Result& r, int harmonic)
{
    for (const auto& line : r.info)
        if (line.harmonic == harmonic)
            return true;
    return false;
}

// A voice-like signal: a glottal pulse train gliding between 110 and 220 Hz, in syllables.
std::vector<float> voiceLike (int n, double rate, float peak)
{
    std::vector<float> x ((size_t) n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double pitch = 165.0 + 55.0 * std::sin (twoPi * 0.37 * t) + 8.0 * std::sin (twoPi * 5.5 * t);
        phase += twoPi * pitch / rate;
        double v = 0.0;
        for (int k = 1; k <= 25; ++k)
            v += std::cos (k * phase) / k;
        const double syllable = std::max (0.0, std::sin (twoPi * 2.3 * t));
        x[(size_t) i] = (float) (peak * 0.3 * v * syllable);
    }
    return x;
}

// Music: sustained notes with decaying harmonics (A2, E3, C#4, and a low D2), none on the
// 50 or 60 Hz comb.
std::vector<float> musicLike (int n, double rate, float peak)
{
    const double notes[] = { 110.0, 164.81, 277.18, 73.42 };
    std::vector<float> x ((size_t) n, 0.0f);
    for (size_t k = 0; k < std::size (notes); ++k)
    {
        const double start = 1.3 * (double) k;
        for (int i = (int) (start * rate); i < n; ++i)
        {
            const double t = i / rate - start;
            double v = 0.0;
            for (int h = 1; h <= 8; ++h)
                v += std::sin (twoPi * notes[k] * h * t + h) * std::exp (-0.15 * h * t) / h;
            x[(size_t) i] += (float) (peak * 0.25 * v * (1.0 - std::exp (-40.0 * t)));
        }
    }
    return x;
}

Result analyse (const std::vector<float>& x, double rate = fs, HumConfig config = {}, int count = -1)
{
    Result r;
    r.found = analyseHum (x.data(), count < 0 ? (int) x.size() : count, rate, config, r.lines, r.info, r.stats);
    return r;
}
} // namespace

// Prominence of a line of amplitude a at f over the noise's power within ±20 Hz, with the
// analysis' own window length; Hann scalloping taken as its worst case (−1.42 dB).
struct NoiseSpectrum
{
    explicit NoiseSpectrum (const std::vector<float>& noise)
    {
        const int count = (int) noise.size();
        size = 1;
        while (size < count)
            size <<= 1;
        RealFFTV2 fft (size);
        std::vector<float> buffer ((size_t) size + 2, 0.0f);
        for (int t = 0; t < count; ++t)
            buffer[(size_t) t] = noise[(size_t) t] * (float) (0.5 - 0.5 * std::cos (twoPi * t / (count - 1)));
        fft.forward (buffer.data());
        power.resize ((size_t) size / 2 + 1);
        for (size_t k = 0; k < power.size(); ++k)
            power[k] = (double) buffer[2 * k] * buffer[2 * k] + (double) buffer[2 * k + 1] * buffer[2 * k + 1];
        windowSum = 0.5 * (count - 1);
    }

    double prominenceDb (double amplitude, double f, double rate) const
    {
        const double bin = rate / size;
        const int centre = (int) std::lround (f / bin), half = (int) std::lround (20.0 / bin);
        double sum = 0.0;
        int n = 0;
        for (int k = std::max (0, centre - half); k <= std::min ((int) power.size() - 1, centre + half); ++k, ++n)
            sum += power[(size_t) k];
        const double peak = amplitude * windowSum / 2.0;
        return 10.0 * std::log10 (peak * peak / (sum / n)) - 1.42;
    }

    int size = 0;
    double windowSum = 0.0;
    std::vector<double> power;
};

// Every row: the fundamental found within 0.01 Hz of its mean, and every harmonic that stands
// 12 dB above the noise around it listed.
TEST (HumAnalysis, FindsTheFundamentalAndEveryProminentHarmonic)
{
    struct Case
    {
        double f0, drift; // Hz, the fundamental is f0 + drift · sin (2π t / 20 s)
        int harmonics;
        bool pink;
        double lineDb; // first harmonic's power over the noise power
        double rolloffDb;
    };
    const Case cases[] = {
        { 50.13, 0.0, 10, false, 20.0, 1.0 }, { 49.71, 0.05, 10, true, -5.0, 2.0 },  { 60.29, 0.03, 40, false, -5.0, 0.5 },
        { 59.7, 0.05, 40, true, -20.0, 0.5 }, { 50.3, 0.02, 40, false, -25.0, 0.4 }, { 59.94, 0.0, 10, true, 0.0, 3.0 },
    };
    const int n = (int) (12 * fs);
    unsigned seed = 11;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "f0 " << c.f0 << ", " << c.harmonics << " harmonics, " << (c.pink ? "pink" : "white")
                                         << " noise, first line " << c.lineDb << " dB");
        HumSource source { comb (c.harmonics, 1.0, c.rolloffDb, seed) };
        source.frequencyAt = [c] (double t) { return c.f0 + c.drift * std::sin (twoPi * t / 20.0); };
        source.gain = 0.05 * std::sqrt (2.0) * std::pow (10.0, c.lineDb / 20.0);
        const auto noise = c.pink ? pinkNoise (n, 0.05f, seed) : hum_test::noise (n, 0.05f, seed);
        const auto r = analyse (sum (source.render (n), noise));
        ++seed;

        ASSERT_TRUE (r.found);
        EXPECT_NEAR (r.lines.fundamentalHz, meanFrequency (source, n), 0.01);
        const NoiseSpectrum spectrum (noise);
        int prominent = 0;
        for (const auto& hm : source.harmonics)
            if (spectrum.prominenceDb (source.gain * hm.amplitude, hm.h * c.f0, fs) >= 12.0)
            {
                ++prominent;
                EXPECT_TRUE (listed (r, hm.h)) << "harmonic " << hm.h;
            }
        EXPECT_GT (prominent, 0);
        // The drift range covers the true one; estimation noise may widen it a little.
        const double low = r.info[0].lowHz / r.info[0].harmonic, high = r.info[0].highHz / r.info[0].harmonic;
        std::printf ("  f0 %.2f: error %+.4f Hz, drift range %+.3f..%+.3f Hz around f0 (true ±%.2f)\n", c.f0,
                     r.lines.fundamentalHz - meanFrequency (source, n), low - c.f0, high - c.f0, c.drift);
        EXPECT_LE (low, c.f0 - 0.6 * c.drift + 0.005);
        EXPECT_GE (high, c.f0 + 0.6 * c.drift - 0.005);
        EXPECT_GE (low, c.f0 - c.drift - 0.05);
        EXPECT_LE (high, c.f0 + c.drift + 0.05);
        for (const auto& line : r.info)
            EXPECT_LE (line.harmonic, c.harmonics) << "a line that is not there";
    }
}

// The canceller loaded from the analysis: the hum lines go at least 40 dB down in noise, at
// least 25 dB under a voice or music, and what it removes is the hum that was added.
TEST (HumAnalysis, CancellationOfTheFoundLinesRemovesTheHumAndOnlyTheHum)
{
    struct Case
    {
        const char* programme;
        float noiseRms; // pink; the first line has amplitude 0.03
        double f0;
        int harmonics;
        double minimumReductionDb;
    };
    const Case cases[] = { { "noise", 0.003f, 50.07, 10, 40.0 },
                           { "noise", 0.01f, 59.82, 40, 40.0 },
                           { "voice", 0.003f, 49.86, 40, 25.0 },
                           { "music", 0.003f, 60.18, 10, 25.0 },
                           { "music", 0.01f, 50.11, 40, 25.0 } };
    const int n = (int) (14 * fs), analysed = (int) (12 * fs), from = (int) (1.5 * fs);
    unsigned seed = 21;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.programme << " and noise at " << c.noiseRms << ", f0 " << c.f0 << ", "
                                         << c.harmonics << " harmonics");
        HumSource source { comb (c.harmonics, 0.03, 0.6, seed) };
        source.frequencyAt = [c] (double t) { return c.f0 + 0.02 * std::sin (twoPi * t / 17.0); };
        const auto hum = source.render (n);
        auto programme = pinkNoise (n, c.noiseRms, seed);
        if (std::string (c.programme) == "voice")
            programme = sum (programme, voiceLike (n, fs, 0.3f));
        else if (std::string (c.programme) == "music")
            programme = sum (programme, musicLike (n, fs, 0.3f));
        ++seed;

        auto output = sum (hum, programme);
        const auto r = analyse (output, fs, {}, analysed);
        ASSERT_TRUE (r.found);
        ASSERT_TRUE (cancelHumOffline (output.data(), n, fs, {}, r.lines));

        std::vector<float> removed (output.size()), residualHum (output.size());
        for (size_t i = 0; i < output.size(); ++i)
        {
            removed[i] = hum[i] + programme[i] - output[i];
            residualHum[i] = hum[i] - removed[i];
        }
        const double reductionDb = -dB (source.lineEnergy (residualHum, from, n) / source.lineEnergy (hum, from, n));
        const double wholeBandDb = -dB (energy (residualHum, from, n) / energy (hum, from, n));
        const double removedDb = dB (energy (removed, from, n) / energy (hum, from, n));
        std::printf (
            "  %s, noise %.3f, %d harmonics: hum at its lines down %.1f dB (whole band %.1f dB), removed/added %+.2f dB\n",
            c.programme, c.noiseRms, c.harmonics, reductionDb, wholeBandDb, removedDb);
        EXPECT_GE (reductionDb, c.minimumReductionDb);
        EXPECT_NEAR (removedDb, 0.0, 1.0);
    }
}

// Noise of any colour and sustained low notes off the mains comb carry no hum.
TEST (HumAnalysis, FindsNoHumWhereThereIsNone)
{
    const int n = (int) (8 * fs);
    for (unsigned seed : { 1u, 2u, 3u })
    {
        const std::pair<const char*, std::vector<float>> signals[] = {
            { "white", hum_test::noise (n, 0.1f, seed) },
            { "pink", pinkNoise (n, 0.1f, seed) },
            { "brown", brownNoise (n, 0.1f, seed) },
        };
        for (const auto& [name, x] : signals)
        {
            const auto r = analyse (x);
            EXPECT_FALSE (r.found) << name << " noise, seed " << seed << ": " << r.lines.fundamentalHz << " Hz";
            EXPECT_EQ (r.lines.numLines, 0);
            EXPECT_TRUE (r.info.empty());
        }
    }
    const auto music = sum (musicLike (n, fs, 0.5f), pinkNoise (n, 0.001f, 9));
    EXPECT_FALSE (analyse (music).found);
    const auto voice = sum (voiceLike (n, fs, 0.5f), pinkNoise (n, 0.001f, 10));
    EXPECT_FALSE (analyse (voice).found);
}

// Buffer length, sample rate, search window, line limits and the minimum number of harmonics.
TEST (HumAnalysis, RefusesWhatItCannotOrMustNotAnalyse)
{
    const auto humAt = [] (double f0, double rate, int n, int harmonics = 6)
    {
        HumSource source { comb (harmonics, 0.05, 1.0, 4) };
        source.frequencyAt = [f0] (double) { return f0; };
        source.sampleRate = rate;
        return sum (source.render (n), hum_test::noise (n, 0.01f, 5));
    };
    const auto withFraction = [] (float fraction)
    {
        HumConfig config;
        config.searchHalfWidthFraction = fraction;
        config.driftTolerance = fraction; // a track is plausible only this close to 50 or 60 Hz
        return config;
    };
    const auto withMinimum = [] (int minimum)
    {
        HumConfig config;
        config.minDetectedHarmonics = minimum;
        return config;
    };
    HumConfig disabled;
    disabled.enabled = false;

    struct Case
    {
        const char* what;
        std::vector<float> x;
        double rate;
        int count;
        HumConfig config;
        bool found;
    };
    const Case cases[] = {
        { "exactly 2 s", humAt (50.1, fs, 96000), fs, 96000, {}, true },
        { "one sample short of 2 s", humAt (50.1, fs, 96000), fs, 95999, {}, false },
        { "8 kHz", humAt (60.1, 8000.0, 48000), 8000.0, 48000, {}, true },
        { "below 8 kHz", humAt (60.1, 7999.0, 48000), 7999.0, 48000, {}, false },
        { "52 Hz, outside the default search window", humAt (52.0, fs, 192000), fs, 192000, {}, false },
        { "52 Hz, window widened to 5 %", humAt (52.0, fs, 192000), fs, 192000, withFraction (0.05f), true },
        { "analysis switched off", humAt (50.1, fs, 192000), fs, 192000, disabled, false },
        { "a single tone at 50 Hz", humAt (50.0, fs, 192000, 1), fs, 192000, {}, false },
        { "a single tone, one harmonic enough", humAt (50.0, fs, 192000, 1), fs, 192000, withMinimum (1), true },
    };
    for (const auto& c : cases)
    {
        const auto r = analyse (c.x, c.rate, c.config, c.count);
        EXPECT_EQ (r.found, c.found) << c.what;
        EXPECT_EQ (r.lines.numLines > 0, c.found) << c.what;
        EXPECT_EQ (r.stats.valid, c.found) << c.what;
    }
}

// Harmonics above the cancel limit are reported but not given to the canceller.
TEST (HumAnalysis, LinesAboveTheCancelLimitAreListedButNotCancelled)
{
    const int n = (int) (6 * fs);
    HumSource source { comb (30, 0.05, 0.3, 8) };
    source.frequencyAt = [] (double) { return 50.04; };
    HumConfig config;
    config.cancelLimitHz = 1000.0f;
    const auto r = analyse (sum (source.render (n), hum_test::noise (n, 0.01f, 3)), fs, config);

    ASSERT_TRUE (r.found);
    ASSERT_EQ (r.info.size(), 30u);
    for (const auto& line : r.info)
        EXPECT_EQ (line.cancelled, line.harmonic * 50.04 <= 1000.0) << "harmonic " << line.harmonic;
    ASSERT_EQ (r.lines.numLines, 19);
    EXPECT_EQ (r.lines.harmonic[18], 19);
    EXPECT_EQ (r.stats.linesInSet, 19);
    EXPECT_EQ (r.stats.detectedHarmonics, 30);
}

// Amplitudes and phases come out as the canceller's in-phase and quadrature parts.
TEST (HumAnalysis, ReportsAmplitudesAndPhasesOfTheLines)
{
    const int n = (int) (8 * fs);
    const std::vector<Harmonic> harmonics { { 1, 0.08, 0.3 }, { 2, 0.04, -1.2 }, { 3, 0.02, 2.5 }, { 5, 0.01, 0.0 } };
    HumSource source { harmonics };
    source.frequencyAt = [] (double) { return 59.93; };
    const auto r = analyse (sum (source.render (n), hum_test::noise (n, 0.01f, 6)));

    ASSERT_TRUE (r.found);
    ASSERT_EQ (r.lines.numLines, 4);
    EXPECT_TRUE (r.lines.phased);
    // The track's phase is anchored to the first harmonic's, so compare phases relative to it.
    const double reference = std::atan2 (r.lines.quadrature[0], r.lines.inPhase[0]) - harmonics[0].phase;
    for (int k = 0; k < 4; ++k)
    {
        const auto& hm = harmonics[(size_t) k];
        EXPECT_EQ (r.lines.harmonic[(size_t) k], hm.h);
        const double amplitude = std::hypot (r.lines.inPhase[(size_t) k], r.lines.quadrature[(size_t) k]);
        EXPECT_NEAR (20.0 * std::log10 (amplitude / hm.amplitude), 0.0, 0.5) << "harmonic " << hm.h;
        const double phase = std::atan2 (r.lines.quadrature[(size_t) k], r.lines.inPhase[(size_t) k]) - hm.h * reference;
        EXPECT_NEAR (std::remainder (phase - hm.phase, twoPi), 0.0, 0.1) << "harmonic " << hm.h;
        EXPECT_NEAR (r.info[(size_t) k].amplitude, amplitude, 1e-6);
    }
}

// Non-finite samples are silence to the analysis; a raised cancel flag ends it empty-handed.
TEST (HumAnalysis, NonFiniteSamplesAndCancel)
{
    const int n = (int) (6 * fs);
    HumSource source { comb (8, 0.05, 1.0, 2) };
    source.frequencyAt = [] (double) { return 50.2; };
    auto x = sum (source.render (n), hum_test::noise (n, 0.01f, 1));
    for (int i = 1000; i < n; i += 9973)
        x[(size_t) i] = (i / 9973) % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();

    const auto r = analyse (x);
    ASSERT_TRUE (r.found);
    EXPECT_NEAR (r.lines.fundamentalHz, 50.2, 0.01);
    EXPECT_TRUE (r.lines.isWellFormed());

    const std::atomic<int> cancel { 1 };
    Result cancelled;
    EXPECT_FALSE (analyseHum (x.data(), n, fs, {}, cancelled.lines, cancelled.info, cancelled.stats, &cancel));
    EXPECT_EQ (cancelled.lines.numLines, 0);
    EXPECT_TRUE (cancelled.info.empty());
    EXPECT_EQ (cancelled.stats.candidatesEvaluated, 0);

    auto copy = x;
    EXPECT_FALSE (cancelHumOffline (copy.data(), n, fs, {}, r.lines, &cancel));
}

// Coarse candidates: local maxima only, the best first, none within 0.2 Hz of a better one.
TEST (HumAnalysis, CoarseCandidatesAreSpacedAndCapped)
{
    // Grid from 49 Hz in 0.04 Hz steps.
    const std::vector<double> scores { 0, 5, 9, 4, 0, 0, 12, 3, 2, 8, 1, 0, 6, 6, 1, 0, 0, 0, 0, 0, 7, 0 };
    const auto taken = hum::pickCoarseCandidates (scores, 49.0, 0.04, 0.2, 6);
    // Peaks 12 (49.24), 9 (49.08), 8 (49.36), 7 (49.80), 6 (49.52, the first of a tie), 5? no: 5 is not a maximum.
    // 49.08 lies 0.16 Hz from 49.24 and 49.36 0.12 Hz from it: both skipped.
    const std::vector<double> expected { 49.24, 49.80, 49.52 };
    ASSERT_EQ (taken.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR (taken[k].frequencyHz, expected[k], 1e-9);

    const auto capped = hum::pickCoarseCandidates (scores, 49.0, 0.04, 0.2, 2);
    ASSERT_EQ (capped.size(), 2u);
    EXPECT_NEAR (capped[1].frequencyHz, 49.80, 1e-9);
}

// The detection test on hand-made segment amplitudes: steady lines over the whole range,
// lines that start late only with partial presence allowed, and noise never.
TEST (HumAnalysis, DetectionTestSeparatesSteadyTonesFromNoise)
{
    constexpr int segments = 24, harmonics = 4;
    std::mt19937 random (5);
    std::normal_distribution<float> jitter (0.0f, 0.01f);
    hum::HumTrack track;
    track.segments = segments;
    track.harmonics = harmonics;
    track.segmentInPhase.resize (segments * harmonics);
    track.segmentQuadrature.resize (segments * harmonics);
    for (int s = 0; s < segments; ++s)
        for (int v = 0; v < harmonics; ++v)
        {
            // 1: steady; 2: steady, weaker; 3: weak, only in the second half; 4: noise.
            const float amplitude = v == 0 ? 0.1f : v == 1 ? 0.05f : v == 2 ? (s >= 12 ? 0.028f : 0.0f) : 0.0f;
            track.segmentInPhase[(size_t) (s * harmonics + v)] = amplitude * 0.6f + jitter (random);
            track.segmentQuadrature[(size_t) (s * harmonics + v)] = amplitude * 0.8f + jitter (random);
        }

    HumConfig config;
    hum::detect (track, config, false);
    EXPECT_TRUE (track.valid);
    ASSERT_EQ (track.detectedHarmonic, (std::vector<std::int32_t> { 1, 2 }));
    EXPECT_NEAR (track.detectedAmplitude[0], 0.1, 0.005);
    EXPECT_NEAR (track.detectedCos[0], 0.6, 0.02);
    EXPECT_NEAR (track.detectedSin[1], 0.8, 0.05);
    EXPECT_EQ (track.firstSegment[0], 0);
    EXPECT_EQ (track.lastSegment[1], segments - 1);
    EXPECT_GT (track.score, 0.0);

    hum::detect (track, config, true);
    ASSERT_EQ (track.detectedHarmonic, (std::vector<std::int32_t> { 1, 2, 3 }));
    EXPECT_GE (track.firstSegment[2], 10);
    EXPECT_LE (track.firstSegment[2], 13);
    EXPECT_EQ (track.lastSegment[2], segments - 1);
    EXPECT_NEAR (track.detectedAmplitude[2], 0.028, 0.008);

    config.minDetectedHarmonics = 4;
    hum::detect (track, config, true);
    EXPECT_FALSE (track.valid);
    EXPECT_EQ (track.score, 0.0);
}
