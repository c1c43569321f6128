// The hum canceller under programme while the mains frequency drifts: it keeps lock, or loses
// it and realigns, and never adds hum.
#include "engine/hum/HumCanceller.h"
#include "support/HumSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
using namespace hum_test;

// Harmonics 1..count with amplitudes falling as k^-0.6, even ones at half, random phases.
std::vector<Harmonic> mainsComb (int count, double fundamentalHz, double firstAmplitude, std::mt19937& random)
{
    std::uniform_real_distribution<double> phase (0.0, twoPi);
    std::vector<Harmonic> harmonics;
    // Draws one phase per harmonic kept, so a different count also shifts every later draw from
    // the shared generator: drift, programme and all.
    for (int h = 1; h <= count && h * fundamentalHz < 0.45 * fs; ++h)
        harmonics.push_back ({ h, firstAmplitude * std::pow (h, -0.6) * (h % 2 == 0 ? 0.5 : 1.0), phase (random) });
    return harmonics;
}

// Voice-like programme: a glottal pulse train with a gliding pitch through three formant
// resonators, in syllables of four to six per second.
std::vector<float> voice (int n, std::mt19937& random)
{
    std::uniform_real_distribution<double> u (0.0, 1.0);
    const double basePitch = 100.0 + 120.0 * u (random);
    std::vector<float> x ((size_t) n);
    double phase = 0.0, y1[3] {}, y2[3] {};
    // Centre frequency and bandwidth in Hz of each resonator.
    const double formants[3][2] = { { 600.0, 80.0 }, { 1400.0, 120.0 }, { 2600.0, 200.0 } };
    double syllablePhase = u (random), syllableRate = 4.0 + 2.0 * u (random);
    for (int i = 0; i < n; ++i)
    {
        const double time = i / fs;
        const double pitch = basePitch * (1.0 + 0.15 * std::sin (twoPi * 0.7 * time) + 0.05 * std::sin (twoPi * 3.1 * time));
        // The phase counts pitch periods, not radians. At 100 Hz it grows by 1/480 per sample,
        // which gives one unit pulse every 480 samples.
        phase += pitch / fs;
        double excitation = 0.0;
        if (phase >= 1.0)
        {
            // Subtracting one period instead of resetting to zero keeps the fraction left over, so
            // the pulse rate follows the pitch without rounding to whole samples.
            phase -= 1.0;
            excitation = 1.0;
        }
        double out = 0.0;
        for (int f = 0; f < 3; ++f)
        {
            // Each formant sways by up to 20 % at its own rate (0.9, 1.2 and 1.5 Hz), so the
            // spectrum keeps moving even where the pitch is nearly still.
            const double shift = 1.0 + 0.2 * std::sin (twoPi * (0.9 + 0.3 * f) * time + f);
            // Pole radius from the bandwidth: 80 Hz gives about 0.9948. It stays below 1 for any
            // positive bandwidth, which keeps the recursion stable.
            const double r = std::exp (-3.141592653589793 * formants[f][1] / fs);
            const double w = twoPi * formants[f][0] * shift / fs;
            const double y = excitation + 2.0 * r * std::cos (w) * y1[f] - r * r * y2[f];
            // The older output must be saved before y1 is overwritten, or both delays would hold
            // the same sample.
            y2[f] = y1[f];
            y1[f] = y;
            out += y / (f + 1);
        }
        syllablePhase += syllableRate / fs;
        // A squared half sine over each syllable, falling to zero at the syllable's borders.
        const double envelope =
            std::pow (std::max (0.0, std::sin (3.141592653589793 * (syllablePhase - std::floor (syllablePhase)))), 2.0);
        x[(size_t) i] = (float) (out * envelope);
    }
    return x;
}

// Piano-like programme: notes of random pitch with slightly stretched, decaying partials.
std::vector<float> piano (int n, std::mt19937& random)
{
    std::uniform_real_distribution<double> u (0.0, 1.0);
    std::vector<float> x ((size_t) n, 0.0f);
    // A new note starts every 0.25 to 0.75 s while each one rings for up to 4 s, so notes overlap
    // and add up in x.
    for (int start = 0; start < n; start += (int) (fs * (0.25 + 0.5 * u (random))))
    {
        const double f0 = 55.0 * std::pow (2.0, 1.0 + 4.0 * u (random));
        const double decay = 0.5 + 1.5 * u (random);
        // Fundamentals lie between 110 and 1760 Hz. The limit of 19.2 kHz applies before
        // stretching and cuts the highest note to 10 partials; stretching adds at most 2.8 %, so
        // all stay below half the sample rate.
        for (int p = 1; p <= 12 && p * f0 < 0.4 * fs; ++p)
        {
            const double f = p * f0 * std::sqrt (1.0 + 0.0004 * p * p);
            const double a = std::pow (p, -1.0) * (0.5 + 0.5 * u (random));
            const double ph = twoPi * u (random);
            for (int i = start; i < n && i < start + (int) (4 * fs); ++i)
            {
                const double time = (i - start) / fs;
                // Higher partials die away faster: the fourth decays at twice the rate of the
                // first.
                x[(size_t) i] +=
                    (float) (a * std::exp (-time * decay * std::sqrt ((double) p)) * std::cos (twoPi * f * time + ph));
            }
        }
    }
    return x;
}

double power (const std::vector<float>& x, int from, int to)
{
    return energy (x, from, to) / std::max (1, to - from);
}

// Pairs the lines by index and returns the middle attenuation, positive where the hum went down;
// with an even number of lines it is the upper of the two middle values. Needs at least one line,
// and after must be as long as before. The floor of 1e-30 avoids dividing by zero for a line that
// vanished completely.
double medianAttenuationDb (const std::vector<double>& before, const std::vector<double>& after)
{
    std::vector<double> db;
    for (size_t k = 0; k < before.size(); ++k)
        db.push_back (dB (before[k] / std::max (after[k], 1e-30)));
    std::nth_element (db.begin(), db.begin() + (long) db.size() / 2, db.end());
    return db[db.size() / 2];
}

struct LockCase
{
    const char* name;
    double mainsHz;
    int harmonics;
    bool pianoProgramme;
    // Programme power over that of hum and background noise together, not over the noise alone.
    double snrDb;
    double stepHz; // a step in the fundamental in the middle of the first programme segment
};

struct Layout
{
    // The canceller starts at 0 (as after a learn); programme from 3 s to 9 s and from 12 s to
    // 18 s, noise only in between and after.
    static constexpr double programme[2][2] = { { 3.0, 9.0 }, { 12.0, 18.0 } };
    static constexpr double total = 23.0;
};

class HumCancellerLock : public ::testing::TestWithParam<LockCase>
{};

TEST_P (HumCancellerLock, KeepsTheLinesDownThroughProgrammeWhileTheMainsDrifts)
{
    const auto& c = GetParam();
    for (unsigned seed = 1; seed <= 2; ++seed)
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        std::mt19937 random (seed * 7919u + (unsigned) c.harmonics);
        std::uniform_real_distribution<double> u (0.0, 1.0);
        const int n = (int) (Layout::total * fs);

        HumSource source { mainsComb (c.harmonics, c.mainsHz, 0.05, random) };
        const double slowPeriod = 7.0 + 6.0 * u (random), fastPeriod = 2.5 + 2.0 * u (random);
        const double slowPhase = twoPi * u (random), fastPhase = twoPi * u (random);
        const double mains = c.mainsHz, step = c.stepHz;
        // The two sines move the fundamental by at most 0.1 Hz, which is 4 Hz at the 40th
        // harmonic. A step, where the case has one, comes at 6 s and stays to the end.
        source.frequencyAt = [=] (double time)
        {
            return mains + 0.07 * std::sin (twoPi * time / slowPeriod + slowPhase)
                   + 0.03 * std::sin (twoPi * time / fastPeriod + fastPhase) + (time >= 6.0 ? step : 0.0);
        };
        const auto hum = source.render (n);
        const double humPower = power (hum, 0, n);
        // Odd seeds get pink noise, even ones the other kind, at 4 % of the hum power, about 14 dB
        // below it.
        auto input = sum (hum, (seed % 2) != 0 ? pinkNoise (n, (float) std::sqrt (humPower * 0.04), seed)
                                               : noise (n, (float) std::sqrt (humPower * 0.04), seed));

        auto programme = c.pianoProgramme ? piano (n, random) : voice (n, random);
        std::vector<float> mask ((size_t) n, 0.0f);
        for (const auto& segment : Layout::programme)
            for (int i = (int) (segment[0] * fs); i < (int) (segment[1] * fs); ++i)
                mask[(size_t) i] = 1.0f;
        for (int i = 0; i < n; ++i)
            programme[(size_t) i] *= mask[(size_t) i];
        // The mean over both programme segments, which weigh the same because each lasts 6 s. The
        // silence around them is left out, as it would make the gain too high.
        const double programmePower =
            power (programme, (int) (3 * fs), (int) (9 * fs)) * 0.5 + power (programme, (int) (12 * fs), (int) (18 * fs)) * 0.5;
        // Hum plus the 4 % of noise; the two are independent, so their powers add.
        const double background = humPower * 1.04;
        const double gain = std::sqrt (background * std::pow (10.0, c.snrDb / 10.0) / programmePower);
        for (int i = 0; i < n; ++i)
            input[(size_t) i] += (float) (gain * programme[(size_t) i]);

        // Loaded as the analysis would hand it over: the true lines at the nominal fundamental.
        HumCanceller canceller;
        canceller.configure (fs, HumConfig {});
        // The set holds the nominal frequency while the source may already be up to 0.1 Hz away at
        // the first sample, so the canceller has to follow the drift from the start.
        canceller.load (makeSet (c.mainsHz, source.harmonics), true);
        std::vector<float> residual ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            float removed = 0.0f;
            canceller.process (input[(size_t) i], 1.0f, removed);
            // Measured against the known hum, not taken from the output, so programme and noise
            // left in the output don't count. Anything removed beyond the hum does count, and
            // lowers the attenuation.
            residual[(size_t) i] = hum[(size_t) i] - removed;
        }

        const auto attenuation = [&] (double from, double to)
        {
            const int a = (int) (from * fs), b = (int) (to * fs);
            return medianAttenuationDb (source.lineEnergies (hum, a, b), source.lineEnergies (residual, a, b));
        };
        // The gaps open two seconds after the programme stops at 9 s and 18 s; the first must end
        // at 12 s, where the programme returns.
        const double gap1 = attenuation (11.0, 12.0), gap2 = attenuation (20.0, 23.0);
        const double during1 = attenuation (3.0, 9.0), during2 = attenuation (12.0, 18.0);
        // Lock may be lost under loud programme, but the lines are back down two seconds into the
        // noise-only stretch, and no stretch ever has more hum than the input.
        EXPECT_GE (std::min (gap1, gap2), 15.0) << "programme " << during1 << ", " << during2;
        // The stretches under programme need only pass this looser limit, and the first of them
        // includes the frequency step.
        EXPECT_GE (std::min ({ gap1, gap2, during1, during2 }), -0.5);
    }
}

// The last argument turns each case's name into part of the test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Recordings, HumCancellerLock,
                          ::testing::Values (LockCase { "Voice50Hz10Lines5dB", 50.0, 10, false, 5.0, 0.0 },
                                             LockCase { "Piano60Hz20Lines5dB", 60.0, 20, true, 5.0, 0.0 },
                                             LockCase { "Voice60Hz40Lines10dB", 60.0, 40, false, 10.0, 0.0 },
                                             LockCase { "Piano50Hz40Lines20dB", 50.0, 40, true, 20.0, 0.0 },
                                             LockCase { "Voice50Hz20LinesStep", 50.0, 20, false, 10.0, 0.05 }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
