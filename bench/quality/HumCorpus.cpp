/*
 * Synthesises test audio of mains hum mixed with broadband noise and a programme, either voice or
 * piano-like notes. A grid of named cases is described first without audio; each case and a seed
 * index are then turned into one item holding the separate components and their sum. The seed is a
 * hash of the case name and the index, so equal inputs repeat the same audio and renaming a case
 * changes it. Levels follow in a chain: the hum is set first, the noise relative to it, and the
 * programme relative to both. The draws share generators, so their order is part of the result.
 */
#include "bench/quality/HumCorpus.h"

#include "bench/quality/Corpus.h"
#include "bench/quality/SynthesisRandom.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

namespace rq5::quality
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr double fs = HumLayout::sampleRate;

// The hum's RMS over the whole item; the noise and the programme are set relative to it.
constexpr double humRms = 0.01;
constexpr double noiseBelowHumDb = 14.0;
// Small for the fundamental but multiplied by the harmonic number: at k = 20 it is a 1 Hz shift.
constexpr double stepHz = 0.05;

// FNV-1a over the name's bytes, then the index mixed in as one word; the last shift folds the high
// bits into the low ones. The cast to an unsigned byte keeps a negative char from setting the
// upper 24 bits.
std::uint32_t hashName (const std::string& name, int index)
{
    std::uint32_t h = 2166136261u;
    for (const char c : name)
        h = (h ^ (std::uint8_t) c) * 16777619u;
    h = (h ^ (std::uint32_t) index) * 16777619u;
    return h ^ (h >> 15);
}

// Mean square over all the spans pooled, so a longer span weighs more. With no samples the divisor
// becomes 1 and the result is 0.
double power (const std::vector<float>& x, const std::vector<Span>& spans)
{
    double sum = 0.0;
    long long count = 0;
    for (const auto& span : spans)
    {
        for (int i = span.begin; i < span.end; ++i)
            sum += (double) x[(std::size_t) i] * x[(std::size_t) i];
        count += span.length();
    }
    return sum / (double) std::max (1LL, count);
}

// Piano-like: notes of random pitch, each a sum of stretched partials (f_k = k f0 sqrt (1 + B k²))
// that decay the faster the higher they are, with a hammer-fast attack; notes overlap.
std::vector<float> makePiano (Random& random, int length)
{
    std::vector<double> out ((std::size_t) length, 0.0);
    int position = (int) (random.uniform (0.05, 0.3) * fs);
    while (position < length)
    {
        // Note numbers run from 36 to 84 with 69 at 440 Hz; 57, for example, gives 220 Hz.
        const double note = 36.0 + random.uniform (0.0, 48.0);
        const double f0 = 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
        const double stretch = random.uniform (0.0001, 0.0006);
        const double loudness = random.uniform (0.4, 1.0);
        // Low notes ring longer.
        const double decaySeconds = random.uniform (1.0, 2.5) * std::pow (2.0, -(note - 60.0) / 24.0);
        // Four time constants of the slowest partial, by which it has fallen to about 2 % (e^-4),
        // cut at the end of the buffer so the writes below stay inside it.
        const int span = std::min (length - position, (int) (4.0 * decaySeconds * fs) + 1);
        const int attack = (int) (0.003 * fs);
        for (int k = 1; k <= 24; ++k)
        {
            // The frequency rises with k, so the first partial above 8 kHz ends the loop.
            const double fk = k * f0 * std::sqrt (1.0 + stretch * k * k);
            if (fk > 8000.0)
                break;
            const double ak = loudness * std::pow ((double) k, -1.1) * (k == 1 ? 0.7 : 1.0);
            // The fundamental keeps the full decay time; the fifth partial has half of it.
            const double tau = decaySeconds / (1.0 + 0.25 * (k - 1));
            // A damped sinusoid as a rotating phasor, turned and shrunk each sample.
            const std::complex<double> turn = std::polar (std::exp (-1.0 / (tau * fs)), twoPi * fk / fs);
            std::complex<double> phasor = std::polar (ak, twoPi * random.uniform());
            for (int i = 0; i < span; ++i)
            {
                // The phase is random, so a partial may start away from zero; the ramp from 0
                // hides that jump.
                const double rise = std::min (1.0, (double) i / attack);
                out[(std::size_t) (position + i)] += rise * phasor.imag();
                phasor *= turn;
            }
        }
        // One note in five is followed quickly by the next, almost as a chord. The advance is
        // positive in both cases, which ends the loop.
        position += (int) (random.uniform() < 0.2 ? random.uniform (0.05, 0.12) * fs : random.uniform (0.2, 0.7) * fs);
    }
    return std::vector<float> (out.begin(), out.end());
}

// The voice choice has no effect on the piano.
std::vector<float> makeProgramme (ProgrammeKind kind, std::uint32_t seed, int length, bool highVoice)
{
    if (kind == ProgrammeKind::voice)
        return synthesiseClean (highVoice ? CleanKind::speechHigh : CleanKind::speechLow, seed, length);
    Random random (seed);
    return makePiano (random, length);
}

// The name also feeds the seed, so it must differ between cases. Frequency and SNR are truncated
// to whole numbers: two cases that differ only in a fraction would collide. Example:
// 50Hz_K10_voice_5dB.
std::string caseName (const HumCase& c)
{
    return std::string (c.step ? "step_" : "") + std::to_string ((int) c.mainsHz) + "Hz_K" + std::to_string (c.harmonics) + "_"
           + (c.programme == ProgrammeKind::voice ? "voice" : "piano") + "_" + std::to_string ((int) c.snrDb) + "dB";
}
} // namespace

// The full grid has 2 x 3 x 2 x 3 = 36 cases, the quick one 16, each plus the step case. Quick
// cases carry the same names as in the full grid, hence the same audio.
std::vector<HumCase> describeHumCases (bool quick)
{
    const std::vector<double> mains { 50.0, 60.0 };
    const std::vector<int> harmonics = quick ? std::vector<int> { 10, 40 } : std::vector<int> { 10, 20, 40 };
    const std::vector<double> snrs = quick ? std::vector<double> { 5.0, 20.0 } : std::vector<double> { 5.0, 10.0, 20.0 };

    std::vector<HumCase> cases;
    for (const double m : mains)
        for (const int k : harmonics)
            for (const auto programme : { ProgrammeKind::voice, ProgrammeKind::piano })
                for (const double snr : snrs)
                {
                    HumCase c;
                    c.mainsHz = m;
                    c.harmonics = k;
                    c.programme = programme;
                    c.snrDb = snr;
                    c.name = caseName (c);
                    cases.push_back (c);
                }

    // Same settings as one case of the full grid; only the step_ prefix separates their names and
    // seeds.
    HumCase step;
    step.mainsHz = 50.0;
    step.harmonics = 20;
    step.programme = ProgrammeKind::voice;
    step.snrDb = 10.0;
    step.step = true;
    step.name = caseName (step);
    cases.push_back (step);
    return cases;
}

// The skip, in samples, shortens the first gap only and must leave it non-empty. Ends are
// exclusive.
std::vector<Span> gapSpans (int skip)
{
    return { { HumLayout::leadEnd + skip, HumLayout::firstProgrammeStart },
             { HumLayout::firstProgrammeEnd, HumLayout::secondProgrammeStart },
             { HumLayout::secondProgrammeEnd, HumLayout::totalSamples } };
}

std::vector<Span> programmeSpans()
{
    return { { HumLayout::firstProgrammeStart, HumLayout::firstProgrammeEnd },
             { HumLayout::secondProgrammeStart, HumLayout::secondProgrammeEnd } };
}

HumItem synthesiseHumItem (const HumCase& humCase, int seedIndex)
{
    constexpr int total = HumLayout::totalSamples;
    HumItem item;
    item.humCase = humCase;
    item.seedIndex = seedIndex;
    item.seed = hashName (humCase.name, seedIndex);
    // Pink and white noise alternate seed by seed, the low and the high voice every two seeds,
    // so that four seeds hold every pairing.
    item.pinkNoise = seedIndex % 2 == 0;
    const bool highVoice = (seedIndex / 2) % 2 == 1;
    Random random (item.seed);

    // The fundamental: two slow sines of drift (and the step), integrated into the phase.
    const double slowPeriod = random.uniform (7.0, 13.0), fastPeriod = random.uniform (2.5, 4.5);
    // The two drifts together stay within 0.1 Hz of the nominal frequency.
    const double slowPhase = twoPi * random.uniform(), fastPhase = twoPi * random.uniform();
    if (humCase.step)
        item.stepTimeSeconds = 0.5 * (HumLayout::firstProgrammeStart + HumLayout::firstProgrammeEnd) / fs;
    item.theta.resize ((std::size_t) total);
    double theta = twoPi * random.uniform();
    for (int i = 0; i < total; ++i)
    {
        const double t = i / fs;
        // Stored before the increment, so the entry is the phase at this very sample. A frequency
        // step bends the phase but never makes it jump.
        item.theta[(std::size_t) i] = theta;
        double f = humCase.mainsHz + 0.07 * std::sin (twoPi * t / slowPeriod + slowPhase)
                   + 0.03 * std::sin (twoPi * t / fastPeriod + fastPhase);
        // A negative step time means no step.
        if (item.stepTimeSeconds >= 0.0 && t >= item.stepTimeSeconds)
            f += stepHz;
        theta += twoPi * f / fs;
    }

    // Amplitudes falling as k^-0.6, even harmonics at half; none above 0.45 fs.
    const int harmonics = std::min (humCase.harmonics, (int) (0.45 * fs / (humCase.mainsHz + 0.2)));
    double sumSquares = 0.0;
    for (int k = 1; k <= harmonics; ++k)
    {
        item.amplitude.push_back (std::pow ((double) k, -0.6) * (k % 2 == 0 ? 0.5 : 1.0));
        item.phase.push_back (twoPi * random.uniform());
        // A sinusoid of amplitude a has mean square a²/2, and the powers of different harmonics
        // add.
        sumSquares += 0.5 * item.amplitude.back() * item.amplitude.back();
    }
    const double humGain = humRms / std::sqrt (sumSquares);
    // The stored amplitudes are rescaled too, so they describe the hum as synthesised.
    for (auto& a : item.amplitude)
        a *= humGain;

    // a cos (k θ + φ) as the real part of a e^(jφ) (e^(jθ))^k: one sine and cosine per sample.
    std::vector<std::complex<double>> coefficient;
    for (int k = 0; k < harmonics; ++k)
        coefficient.push_back (std::polar (item.amplitude[(std::size_t) k], item.phase[(std::size_t) k]));
    item.hum.resize ((std::size_t) total);
    for (int i = 0; i < total; ++i)
    {
        const std::complex<double> step (std::cos (item.theta[(std::size_t) i]), std::sin (item.theta[(std::size_t) i]));
        // Starts at e^(jθ) because coefficient 0 belongs to k = 1; restarting at each sample keeps
        // rounding errors from building up along the signal.
        std::complex<double> rotor = step;
        double value = 0.0;
        for (const auto& c : coefficient)
        {
            value += c.real() * rotor.real() - c.imag() * rotor.imag();
            rotor *= step;
        }
        item.hum[(std::size_t) i] = (float) value;
    }

    // A generator of its own, so the noise draws do not shift the programme seeds drawn from the
    // first one.
    Random noiseRandom (item.seed ^ 0x9e3779b9u);
    item.noise.resize ((std::size_t) total);
    PinkFilter pink;
    double noisePower = 0.0;
    for (auto& s : item.noise)
    {
        const double white = noiseRandom.gaussian();
        s = (float) (item.pinkNoise ? pink.process (white) : white);
        noisePower += (double) s * s;
    }
    // Scaled by the measured power, so the RMS over the item is 0.01 x 10^(-14/20), about 0.002,
    // for pink and white alike.
    const double noiseGain = humRms * std::pow (10.0, -noiseBelowHumDb / 20.0) / std::sqrt (noisePower / total);
    for (auto& s : item.noise)
        s = (float) (s * noiseGain);

    // The programme segments, each drawn on its own; faded at their ends so a cut note does
    // not click.
    item.clean.assign ((std::size_t) total, 0.0f);
    const auto programme = programmeSpans();
    for (std::size_t s = 0; s < programme.size(); ++s)
    {
        const auto segment = makeProgramme (humCase.programme, random.bits(), programme[s].length(), highVoice);
        const int fade = (int) (0.02 * fs);
        for (int i = 0; i < programme[s].length(); ++i)
        {
            // Linear from 0 at the first sample and back to 0 at the last.
            const double edge = std::min (1.0, std::min ((double) i, (double) (programme[s].length() - 1 - i)) / fade);
            item.clean[(std::size_t) (programme[s].begin + i)] = (float) (edge * segment[(std::size_t) i]);
        }
    }

    // The programme's power over the programme segments is snrDb above the hum and noise there.
    std::vector<float> disturbance ((std::size_t) total);
    for (int i = 0; i < total; ++i)
        disturbance[(std::size_t) i] = item.hum[(std::size_t) i] + item.noise[(std::size_t) i];
    // One gain for both segments, so their relative loudness survives. At 20 dB the programme gets
    // 100 times the disturbance's power, a gain of 10 in amplitude. The floor avoids dividing by
    // zero when the programme is silent.
    const double cleanGain = std::sqrt (power (disturbance, programme) * std::pow (10.0, humCase.snrDb / 10.0)
                                        / std::max (1e-30, power (item.clean, programme)));
    item.input.resize ((std::size_t) total);
    for (int i = 0; i < total; ++i)
    {
        // Scaled before the sum, so the stored clean signal is the one contained in the input.
        item.clean[(std::size_t) i] = (float) (item.clean[(std::size_t) i] * cleanGain);
        item.input[(std::size_t) i] = disturbance[(std::size_t) i] + item.clean[(std::size_t) i];
    }
    return item;
}
} // namespace rq5::quality
