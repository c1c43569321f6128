/*
 * Builds synthetic test items, each a clean signal, a noise and their sum at a chosen
 * signal-to-noise ratio. describeCorpus only fills in the recipe (kinds, level, seed, name), and
 * synthesise later renders one item's samples from it. The clean part begins at signalStart, after
 * a stretch of noise alone, and the noise spans the whole item. Each generator takes its
 * randomness from one seeded Random passed by reference, so the order and number of draws are part
 * of the result: adding or moving a draw changes everything generated after it.
 */
#include "bench/quality/Corpus.h"
#include "bench/quality/SynthesisRandom.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <random>

namespace rq5::quality
{
namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr double fs = ItemLayout::sampleRate;

// RBJ biquad, direct form I in double precision.
struct Biquad
{
    // Coefficients are stored already divided by a0. The defaults pass the input through
    // unchanged.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // The last two inputs and outputs. They belong to one signal, so each stream needs its own
    // Biquad, used in sample order.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // Gain is 1 at the centre frequency whatever q is, so a caller's weight on the output is the
    // height of the peak.
    static Biquad bandPass (double frequency, double q)
    {
        const double w = twoPi * frequency / fs, alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
        return make (alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha) / a0);
    }
    static Biquad lowPass (double frequency, double q)
    {
        const double w = twoPi * frequency / fs, alpha = std::sin (w) / (2.0 * q), c = std::cos (w), a0 = 1.0 + alpha;
        return make ((1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0);
    }
    static Biquad highPass (double frequency, double q)
    {
        const double w = twoPi * frequency / fs, alpha = std::sin (w) / (2.0 * q), c = std::cos (w), a0 = 1.0 + alpha;
        return make ((1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0);
    }
    static Biquad highShelf (double frequency, double gainDb)
    {
        // a is the square root of the shelf's amplitude gain: for 9 dB it is about 1.68, and the
        // gain at the top of the band is a * a, about 2.82. Low frequencies keep a gain of 1.
        const double a = std::pow (10.0, gainDb / 40.0), w = twoPi * frequency / fs, c = std::cos (w);
        const double alpha = std::sin (w) / 2.0 * std::sqrt (2.0), s = 2.0 * std::sqrt (a) * alpha;
        const double a0 = (a + 1) - (a - 1) * c + s;
        return make (a * ((a + 1) + (a - 1) * c + s) / a0, -2 * a * ((a - 1) + (a + 1) * c) / a0,
                     a * ((a + 1) + (a - 1) * c - s) / a0, 2 * ((a - 1) - (a + 1) * c) / a0, ((a + 1) - (a - 1) * c - s) / a0);
    }
    static Biquad make (double b0, double b1, double b2, double a1, double a2)
    {
        Biquad f;
        f.b0 = b0, f.b1 = b1, f.b2 = b2, f.a1 = a1, f.a2 = a2;
        return f;
    }

    double process (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value of each pair must be shifted before the newer one is overwritten, or
        // both would hold the same sample.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

double rms (const std::vector<float>& v, int start, int end)
{
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += (double) v[(std::size_t) i] * v[(std::size_t) i];
    // The range excludes end. An empty range gives 0 instead of a division by zero.
    return std::sqrt (sum / std::max (1, end - start));
}

//==============================================================================================
// Noises (the whole item length; normalised later)

std::vector<float> makeNoise (NoiseKind kind, Random& random, int length)
{
    std::vector<float> out ((std::size_t) length);
    switch (kind)
    {
        case NoiseKind::white:
            for (auto& s : out)
                s = (float) random.gaussian();
            break;

        case NoiseKind::pink:
        {
            PinkFilter pink;
            for (auto& s : out)
                s = (float) pink.process (random.gaussian());
            break;
        }

        case NoiseKind::brown:
        {
            // Leaky integration (-6 dB/octave above about 8 Hz), then a 20 Hz high-pass
            // against the drift a recording chain would block anyway.
            double level = 0.0;
            auto highPass = Biquad::highPass (20.0, 0.707);
            for (auto& s : out)
            {
                // The factor 0.999 keeps the running sum bounded: its variance settles near 500
                // times that of one draw, where a plain sum would wander ever further.
                level = 0.999 * level + random.gaussian();
                s = (float) highPass.process (level);
            }
            break;
        }

        case NoiseKind::fan:
        {
            // Airflow: pink noise darkened above 3 kHz, with resonant bumps at the blade-pass
            // frequency and its harmonic, a duct mode and a motor whine band.
            PinkFilter pink;
            auto darken = Biquad::lowPass (3000.0, 0.6);
            // Each centre is moved by up to 10 % per item, so the first bump falls between 126 and
            // 154 Hz. A braced list is evaluated left to right, which fixes the order of the
            // draws.
            const double centres[] = { 140.0 * random.uniform (0.9, 1.1), 280.0 * random.uniform (0.9, 1.1),
                                       850.0 * random.uniform (0.9, 1.1), 2300.0 * random.uniform (0.9, 1.1) };
            const double gains[] = { 3.0, 1.6, 1.0, 0.6 };
            const double qs[] = { 6.0, 6.0, 3.0, 4.0 };
            Biquad bumps[4];
            for (int b = 0; b < 4; ++b)
                bumps[b] = Biquad::bandPass (centres[b], qs[b]);
            for (auto& s : out)
            {
                // One draw feeds both the darkened pink path and the four bumps, so every filter
                // must run on every sample to keep its state in step.
                const double white = random.gaussian();
                double value = darken.process (pink.process (white));
                for (int b = 0; b < 4; ++b)
                    value += gains[b] * bumps[b].process (white);
                s = (float) value;
            }
            break;
        }

        case NoiseKind::tape:
        {
            // Hiss: white noise lifted above 4 kHz, with the low end thinned and the top
            // rolled off as by a tape machine's head and electronics.
            auto shelf = Biquad::highShelf (4000.0, 9.0);
            auto lowCut = Biquad::highPass (120.0, 0.707);
            auto top = Biquad::lowPass (16000.0, 0.707);
            for (auto& s : out)
                s = (float) top.process (lowCut.process (shelf.process (random.gaussian())));
            break;
        }

        case NoiseKind::hum:
        {
            // Mains hum (50 or 60 Hz) with harmonics, odd ones stronger as from a rectifier or
            // transformer, over pink noise 6 dB below the hum's power.
            const double mains = random.uniform() < 0.5 ? 50.0 : 60.0;
            constexpr int harmonics = 12;
            double amplitude[harmonics], phase[harmonics];
            double humPower = 0.0;
            for (int h = 1; h <= harmonics; ++h)
            {
                // Gives 1, 0.2, 0.333, 0.1, 0.2 for the first five harmonics.
                amplitude[h - 1] = (h % 2 == 1 ? 1.0 : 0.4) / h;
                phase[h - 1] = twoPi * random.uniform();
                // A sine of amplitude A has the power A * A / 2, and the powers of sines at
                // different frequencies add up.
                humPower += 0.5 * amplitude[h - 1] * amplitude[h - 1];
            }
            PinkFilter pink;
            // The broadband part is generated in full first, because its gain depends on its
            // measured power, which is known only after the last sample.
            std::vector<double> broadband ((std::size_t) length);
            double broadbandPower = 0.0;
            for (auto& b : broadband)
            {
                b = pink.process (random.gaussian());
                broadbandPower += b * b;
            }
            broadbandPower /= length;
            // The ratio is one of powers, hence the division by 10 and the square root: -6 dB
            // leaves the broadband noise about 0.25 of humPower.
            const double broadbandGain = std::sqrt (humPower / broadbandPower * std::pow (10.0, -6.0 / 10.0));
            for (int i = 0; i < length; ++i)
            {
                double value = broadbandGain * broadband[(std::size_t) i];
                for (int h = 1; h <= harmonics; ++h)
                    value += amplitude[h - 1] * std::sin (twoPi * mains * h * i / fs + phase[h - 1]);
                out[(std::size_t) i] = (float) value;
            }
            break;
        }
    }
    return out;
}

//==============================================================================================
// Clean signals (signal part only)

// Speech-like: a glottal-like harmonic source (1/k) with a drifting, declining pitch, shaped by
// three formant resonances that glide between vowel targets syllable by syllable; fricative
// noise bursts before some syllables; phrases of a few syllables separated by pauses.
std::vector<float> makeSpeech (Random& random, int length, double baseF0)
{
    struct Vowel
    {
        double f1, f2, f3;
    };
    static const Vowel vowels[] = { { 730, 1090, 2440 }, { 270, 2290, 3010 }, { 300, 870, 2240 },
                                    { 530, 1840, 2480 }, { 570, 840, 2410 },  { 660, 1720, 2410 } };
    // Raises the formants for the higher of the two voices that synthesiseClean asks for: at 210
    // Hz a first formant of 730 Hz becomes about 854 Hz, at 115 Hz it stays.
    const double formantScale = baseF0 > 160.0 ? 1.17 : 1.0;
    const double bandwidths[3] = { 80.0, 110.0, 160.0 };

    // Per-sample controls: voiced envelope, formants, fricative envelope and centre.
    std::vector<float> voicedEnvelope ((std::size_t) length, 0.0f), fricativeEnvelope ((std::size_t) length, 0.0f);
    // Zero marks a sample whose formants have not been set. The hold loop after the phrases relies
    // on this.
    std::vector<float> f1 ((std::size_t) length), f2 ((std::size_t) length), f3 ((std::size_t) length);
    std::vector<float> pitchScale ((std::size_t) length, 1.0f);

    int position = (int) (0.15 * fs);
    Vowel previous = vowels[0];
    while (position < length)
    {
        // One phrase.
        const int syllables = 3 + random.integer (5);
        // Kept so that the pitch can be laid over the phrase once its length is known. It falls
        // from 1.08 to about 0.92 of the base, so 115 Hz runs from about 124 down to 106 Hz.
        const int phraseStart = position;
        for (int s = 0; s < syllables && position < length; ++s)
        {
            const Vowel target = vowels[random.integer (6)];
            const int syllableLength = (int) (random.uniform (0.14, 0.30) * fs);
            const double loudness = random.uniform (0.5, 1.0);

            if (random.uniform() < 0.35)
            {
                // The burst rises and falls as half a sine with its peak of 0.35 in the middle,
                // and it delays the syllable that follows instead of overlapping it.
                const int burst = (int) (random.uniform (0.05, 0.11) * fs);
                for (int i = 0; i < burst && position + i < length; ++i)
                    fricativeEnvelope[(std::size_t) (position + i)] = (float) (0.35 * std::sin (0.5 * twoPi * i / burst));
                position += burst;
            }

            const int glide = (int) (0.05 * fs);
            for (int i = 0; i < syllableLength && position + i < length; ++i)
            {
                // The formants move in a straight line for 50 ms and then stay on the target.
                // Halfway from 730 to 270 Hz, t is 0.5 and the value is 500 Hz before scaling.
                const double t = std::min (1.0, (double) i / glide);
                const std::size_t at = (std::size_t) (position + i);
                f1[at] = (float) (formantScale * (previous.f1 + t * (target.f1 - previous.f1)));
                f2[at] = (float) (formantScale * (previous.f2 + t * (target.f2 - previous.f2)));
                f3[at] = (float) (formantScale * (previous.f3 + t * (target.f3 - previous.f3)));
                // Attack takes 30 ms and release 60 ms. The envelope is exactly 0 at the first
                // sample of a syllable, although its formants are already set.
                const double attack = std::min (1.0, i / (0.03 * fs));
                const double release = std::min (1.0, (syllableLength - i) / (0.06 * fs));
                voicedEnvelope[at] = (float) (loudness * attack * release);
            }
            previous = target;
            position += syllableLength;
        }
        // Pitch declination over the phrase.
        for (int i = phraseStart; i < std::min (position, length); ++i)
            pitchScale[(std::size_t) i] = (float) (1.08 - 0.16 * (i - phraseStart) / std::max (1, position - phraseStart));
        position += (int) (random.uniform (0.3, 0.8) * fs);
    }
    // Both tests are needed: a syllable's first sample has a zero envelope too, but its own
    // formants must stay. The silence before the first phrase has nothing to hold and keeps zeros,
    // which make the harmonic gains 0.
    for (int i = 1; i < length; ++i) // formants hold their last value through pauses
        if (voicedEnvelope[(std::size_t) i] == 0.0f && f1[(std::size_t) i] == 0.0f)
        {
            f1[(std::size_t) i] = f1[(std::size_t) i - 1];
            f2[(std::size_t) i] = f2[(std::size_t) i - 1];
            f3[(std::size_t) i] = f3[(std::size_t) i - 1];
        }

    // Harmonics are phase-locked to one glottal phase, so sin (k phase) follows from the
    // Chebyshev recurrence instead of one sine per harmonic and sample.
    std::vector<float> out ((std::size_t) length, 0.0f);
    constexpr int maxHarmonics = 80;
    constexpr int controlStep = 32;
    double amplitude[maxHarmonics] = {};
    double phase = 0.0;
    const double vibratoRate = random.uniform (4.0, 6.0), driftRate = random.uniform (0.3, 0.7);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / fs;
        const double f0 = baseF0 * pitchScale[(std::size_t) i]
                          * (1.0 + 0.04 * std::sin (twoPi * driftRate * t) + 0.008 * std::sin (twoPi * vibratoRate * t));
        // Keeps harmonics below about 7.5 kHz, 65 of them at 115 Hz and 35 at 210 Hz. The cap
        // keeps the index inside amplitude.
        const int harmonics = std::min (maxHarmonics, (int) (7500.0 / f0));
        // Gains change slowly, so they are worked out every 32 samples. All 80 are filled, not
        // just those in use, because a falling pitch can bring in another harmonic before the next
        // update.
        if (i % controlStep == 0)
        {
            const double formants[3] = { f1[(std::size_t) i], f2[(std::size_t) i], f3[(std::size_t) i] };
            for (int k = 1; k <= maxHarmonics; ++k)
            {
                const double f = k * f0;
                double gain = 1.0 / k;
                for (int r = 0; r < 3; ++r)
                {
                    const double fr = formants[r];
                    // The magnitude of a two-pole resonance: 1 at very low frequencies and fr /
                    // bandwidth at its centre, so about 9 for 730 Hz with a bandwidth of 80 Hz.
                    gain *= fr * fr / std::sqrt ((fr * fr - f * f) * (fr * fr - f * f) + bandwidths[r] * bandwidths[r] * f * f);
                }
                // The factor f / baseF0 cancels the 1/k of the source, so the balance between
                // harmonics comes from the formants alone.
                amplitude[k - 1] = gain * (f / baseF0); // lip radiation, +6 dB/octave
            }
        }
        // The phase advances before the silent samples are skipped, so it runs on through pauses.
        // A step is far below one turn, so a single subtraction is enough to wrap it.
        phase += twoPi * f0 / fs;
        if (phase > twoPi)
            phase -= twoPi;
        const double envelope = voicedEnvelope[(std::size_t) i];
        if (envelope <= 0.0)
            continue;
        const double c2 = 2.0 * std::cos (phase);
        // The recurrence starts from sin (0) = 0 and sin (phase). Each round then yields sin ((k +
        // 1) phase) as 2 cos (phase) sin (k phase) - sin ((k - 1) phase).
        double previous = 0.0, current = std::sin (phase), value = 0.0;
        for (int k = 1; k <= harmonics; ++k)
        {
            value += amplitude[k - 1] * current;
            const double next = c2 * current - previous;
            previous = current;
            current = next;
        }
        out[(std::size_t) i] = (float) (envelope * value);
    }

    // Fricatives: band-passed noise around 3.5-6 kHz, scaled to the voiced level.
    double voicedPower = 0.0;
    // Only samples with an envelope above 0.3 count, so pauses and syllable edges do not pull the
    // voiced level down. If there are none, voicedRms is 0 and the fricatives are silent.
    int voicedCount = 0;
    for (int i = 0; i < length; ++i)
        if (voicedEnvelope[(std::size_t) i] > 0.3f)
        {
            voicedPower += (double) out[(std::size_t) i] * out[(std::size_t) i];
            ++voicedCount;
        }
    const double voicedRms = std::sqrt (voicedPower / std::max (1, voicedCount));
    auto band = Biquad::bandPass (random.uniform (3500.0, 6000.0), 1.5);
    std::vector<double> hiss ((std::size_t) length);
    double hissPower = 0.0;
    for (int i = 0; i < length; ++i)
    {
        hiss[(std::size_t) i] = band.process (random.gaussian());
        hissPower += hiss[(std::size_t) i] * hiss[(std::size_t) i];
    }
    // Brings the hiss to the voiced RMS. With the envelope's peak of 0.35, a burst reaches about 9
    // dB below the voice. The tiny constant prevents a division by zero.
    const double hissGain = voicedRms / std::sqrt (hissPower / length + 1e-30);
    for (int i = 0; i < length; ++i)
        out[(std::size_t) i] += (float) (hissGain * fricativeEnvelope[(std::size_t) i] * hiss[(std::size_t) i]);
    return out;
}

double midiToHz (double note)
{
    // Note 69 is 440 Hz and 12 notes make an octave, so note 57 gives 220 Hz.
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

// Chords: four-note chords of slightly inharmonic, vibrato-free tones with a soft attack,
// decay to a sustain level and a release that overlaps the next chord.
std::vector<float> makeChords (Random& random, int length)
{
    static const int roots[] = { 48, 45, 41, 43, 50, 52 };
    static const int shapes[][4] = { { 0, 4, 7, 12 }, { 0, 3, 7, 10 }, { 0, 4, 7, 11 }, { 0, 5, 7, 12 } };
    std::vector<double> out ((std::size_t) length, 0.0);
    int position = (int) (0.1 * fs);
    while (position < length)
    {
        const int chordLength = (int) (random.uniform (1.3, 2.0) * fs);
        const int root = roots[random.integer (6)] + 12 * random.integer (2);
        const int* shape = shapes[random.integer (4)];
        const int release = (int) (0.25 * fs);
        // The span includes the 250 ms release but is cut at the end of the buffer, which bounds
        // every write at position + i below.
        const int span = std::min (chordLength + release, length - position);
        std::vector<double> envelope ((std::size_t) std::max (0, span));
        for (int i = 0; i < span; ++i)
        {
            const double attack = std::min (1.0, i / (0.02 * fs));
            // Falls from 1 towards a sustain level of 0.6, reaching about 0.75 after 0.3 s.
            const double decay = 0.6 + 0.4 * std::exp (-i / (0.3 * fs));
            const double tail = i < chordLength ? 1.0 : 1.0 - (double) (i - chordLength) / release;
            envelope[(std::size_t) i] = attack * decay * tail;
        }
        for (int n = 0; n < 4; ++n)
        {
            // Each note is detuned by up to 0.2 %, about 3.5 cents, so the notes of a chord are
            // not in exact ratios.
            const double f0 = midiToHz (root + shape[n]) * random.uniform (0.998, 1.002);
            const double startPhase = twoPi * random.uniform();
            for (int k = 1; k <= 12 && k * f0 < 16000.0; ++k)
            {
                // A damped sinusoid as a rotating phasor: (1 + 0j) turned and shrunk each sample.
                const double fk = k * f0 * std::sqrt (1.0 + 0.0004 * k * k);
                // Upper partials are weaker from the start: the second begins at about 0.35 of the
                // first.
                const double ak = std::pow ((double) k, -1.3) * std::exp (-0.15 * (k - 1));
                // One multiplication by step turns the partial by one sample and shrinks it. The
                // loss grows with k: after a second the first partial is at 0.74 of its start, the
                // twelfth at about 0.03.
                const std::complex<double> step = std::polar (std::exp (-0.3 * k / fs), twoPi * fk / fs);
                std::complex<double> phasor = std::polar (ak, startPhase * k);
                for (int i = 0; i < span; ++i)
                {
                    out[(std::size_t) (position + i)] += envelope[(std::size_t) i] * phasor.imag();
                    phasor *= step;
                }
            }
        }
        // Advances by the chord without its release, so the next chord is added on top of the
        // fading one.
        position += chordLength;
    }
    return std::vector<float> (out.begin(), out.end());
}

// Plucks: Karplus-Strong strings on a pentatonic scale, a few per second, some rests.
std::vector<float> makePlucks (Random& random, int length)
{
    static const int scale[] = { 0, 2, 4, 7, 9 };
    std::vector<double> out ((std::size_t) length, 0.0);
    int position = (int) (0.1 * fs);
    while (position < length)
    {
        const int note = 52 + scale[random.integer (5)] + 12 * random.integer (3);
        // The delay line needs a whole number of samples, so the pitch is only close to the
        // note's. At least two samples are kept.
        const int period = std::max (2, (int) std::lround (fs / midiToHz (note)));
        std::vector<double> line ((std::size_t) period);
        for (auto& v : line)
            v = random.uniform (-1.0, 1.0);
        const double loudness = random.uniform (0.5, 1.0);
        const int ring = (int) (1.5 * fs);
        double previous = 0.0;
        for (int i = 0; i < ring && position + i < length; ++i)
        {
            const std::size_t at = (std::size_t) (i % period);
            const double value = line[at];
            // Averaging with the preceding output sample dampens high harmonics faster than low
            // ones on each trip round the line, and 0.996 makes the low ones fade too. The old
            // value must be read first, since this overwrites it.
            line[at] = 0.996 * 0.5 * (value + previous);
            previous = value;
            out[(std::size_t) (position + i)] += loudness * value;
        }
        // Measured from the start of the pluck, not its end: a string rings for up to 1.5 s, so
        // several sound together. About 15 % of the gaps are longer, 0.5 to 0.9 s.
        position += (int) (random.uniform() < 0.15 ? random.uniform (0.5, 0.9) * fs : random.uniform (0.15, 0.35) * fs);
    }
    return std::vector<float> (out.begin(), out.end());
}

// A steady tone: 440 Hz with a weak second harmonic, 20 ms fades at the ends.
std::vector<float> makeTone (Random& random, int length)
{
    std::vector<float> out ((std::size_t) length);
    const double phase = twoPi * random.uniform();
    const int fade = (int) (0.02 * fs);
    for (int i = 0; i < length; ++i)
    {
        // The nearer end decides the fade, so the first and last samples are exactly 0.
        const double edge = std::min (1.0, std::min ((double) i, (double) (length - 1 - i)) / fade);
        out[(std::size_t) i] =
            (float) (edge * (std::sin (twoPi * 440.0 * i / fs + phase) + 0.1 * std::sin (twoPi * 880.0 * i / fs + 2.0 * phase)));
    }
    return out;
}
} // namespace

const std::vector<NoiseKind>& allNoiseKinds()
{
    // describeCorpus derives seeds from the position of an item, so reordering or inserting a kind
    // changes the seeds of later items.
    static const std::vector<NoiseKind> kinds { NoiseKind::white, NoiseKind::pink, NoiseKind::brown,
                                                NoiseKind::fan,   NoiseKind::tape, NoiseKind::hum };
    return kinds;
}

const std::vector<CleanKind>& allCleanKinds()
{
    // The index in this list also selects the SNR levels in describeCorpus, so a new order changes
    // which levels a kind is tested at.
    static const std::vector<CleanKind> kinds { CleanKind::speechLow, CleanKind::speechHigh, CleanKind::chords, CleanKind::plucks,
                                                CleanKind::tone };
    return kinds;
}

const char* noiseName (NoiseKind kind)
{
    switch (kind)
    {
        case NoiseKind::white: return "white";
        case NoiseKind::pink: return "pink";
        case NoiseKind::brown: return "brown";
        case NoiseKind::fan: return "fan";
        case NoiseKind::tape: return "tape";
        case NoiseKind::hum: return "hum";
    }
    return "?";
}

const char* cleanName (CleanKind kind)
{
    switch (kind)
    {
        case CleanKind::speechLow: return "speech-low";
        case CleanKind::speechHigh: return "speech-high";
        case CleanKind::chords: return "chords";
        case CleanKind::plucks: return "plucks";
        case CleanKind::tone: return "tone";
    }
    return "?";
}

std::vector<CorpusItem> describeCorpus (int snrsPerPair, std::uint32_t seed)
{
    std::vector<CorpusItem> items;
    const int levels = (int) std::size (snrLevelsDb);
    for (auto noise : allNoiseKinds())
        for (size_t k = 0; k < allCleanKinds().size(); ++k)
            for (int j = 0; j < snrsPerPair; ++j)
            {
                // Clean kind k takes levels k, k+2, k+4, ... (mod 5).
                const auto clean = allCleanKinds()[k];
                // A step of 2 through five levels visits all of them before repeating: k = 1 takes
                // indices 1, 3, 0, 2, 4. From a sixth item per pair on, levels and names recur
                // with new seeds.
                const double snr = snrLevelsDb[((int) k + 2 * j) % levels];
                CorpusItem item;
                item.noise = noise;
                item.clean = clean;
                item.snrDb = snr;
                // The size before the push is the item's index, so the fourth item gets seed +
                // 23757. Unsigned arithmetic wraps around on overflow, which is well defined.
                item.seed = seed + 7919u * (std::uint32_t) items.size();
                // The cast drops any fraction of the level, so levels that differ only after the
                // decimal point would share a name.
                item.name = std::string (noiseName (noise)) + "_" + cleanName (clean) + "_" + std::to_string ((int) snr) + "dB";
                items.push_back (std::move (item));
            }
    return items;
}

std::vector<float> synthesiseClean (CleanKind kind, std::uint32_t seed, int length)
{
    // A new generator on every call makes the result depend on the arguments alone.
    Random random (seed);
    switch (kind)
    {
        case CleanKind::speechLow: return makeSpeech (random, length, 115.0);
        case CleanKind::speechHigh: return makeSpeech (random, length, 210.0);
        case CleanKind::chords: return makeChords (random, length);
        case CleanKind::plucks: return makePlucks (random, length);
        case CleanKind::tone: return makeTone (random, length);
    }
    return std::vector<float> ((std::size_t) length, 0.0f);
}

// Needs the kinds, snrDb and seed of the item to be set, and replaces its three signals. Rendering
// the same item again gives the same samples.
void synthesise (CorpusItem& item)
{
    constexpr int total = ItemLayout::totalSamples;
    constexpr int start = ItemLayout::signalStart;
    constexpr int signalLength = total - start;

    // The changed seed gives the noise a random sequence of its own, separate from the one that
    // shapes the clean signal.
    Random noiseRandom (item.seed ^ 0x9e3779b9u);
    const auto clean = synthesiseClean (item.clean, item.seed, signalLength);

    const double cleanTarget = std::pow (10.0, -20.0 / 20.0);
    // The clean signal is scaled to an RMS of 0.1, pauses included. The lower bound keeps a silent
    // signal from causing a division by zero.
    const double cleanGain = cleanTarget / std::max (1e-12, rms (clean, 0, signalLength));
    item.cleanSignal.assign ((std::size_t) total, 0.0f);
    for (int i = 0; i < signalLength; ++i)
        item.cleanSignal[(std::size_t) (start + i)] = (float) (cleanGain * clean[(std::size_t) i]);

    // The noise level is set by its power over the signal part, which is what the SNR compares.
    item.noiseSignal = makeNoise (item.noise, noiseRandom, total);
    // At an SNR of 10 dB the noise target is about 0.032 against the clean 0.1.
    const double noiseTarget = cleanTarget * std::pow (10.0, -item.snrDb / 20.0);
    // The level is measured from signalStart on, but the gain applies to the whole noise, so the
    // lead-in joins the rest without a step in level.
    const double noiseGain = noiseTarget / std::max (1e-12, rms (item.noiseSignal, start, total));
    for (auto& s : item.noiseSignal)
        s = (float) (s * noiseGain);

    item.noisy.resize ((std::size_t) total);
    for (int i = 0; i < total; ++i)
        item.noisy[(std::size_t) i] = item.cleanSignal[(std::size_t) i] + item.noiseSignal[(std::size_t) i];
}
} // namespace rq5::quality
