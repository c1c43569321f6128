#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rq5::quality
{
// Layout of every corpus item (48 kHz mono): a noise-only lead the denoisers learn from, a
// noise-only gap nobody learns from (where the noise attenuation is measured), then the
// clean signal with the same noise.
struct ItemLayout
{
    static constexpr double sampleRate = 48000.0;
    static constexpr double leadSeconds = 5.0;
    static constexpr double gapSeconds = 2.0;
    static constexpr double signalSeconds = 8.0;

    static constexpr int leadSamples = (int) (leadSeconds * sampleRate);
    static constexpr int signalStart = (int) ((leadSeconds + gapSeconds) * sampleRate);
    static constexpr int totalSamples = (int) ((leadSeconds + gapSeconds + signalSeconds) * sampleRate);
};

enum class NoiseKind
{
    white,
    pink,
    brown,
    fan,
    tape,
    hum
};
enum class CleanKind
{
    speechLow,
    speechHigh,
    chords,
    plucks,
    tone
};

const std::vector<NoiseKind>& allNoiseKinds();
const std::vector<CleanKind>& allCleanKinds();
const char* noiseName (NoiseKind kind);
const char* cleanName (CleanKind kind);

struct CorpusItem
{
    NoiseKind noise;
    CleanKind clean;
    double snrDb = 0.0;
    std::uint32_t seed = 0;
    std::string name;

    // totalSamples each; clean is zero over the lead and the gap; noisy = clean + noise.
    std::vector<float> cleanSignal, noiseSignal, noisy;
};

// The input SNRs, dB.
inline constexpr double snrLevelsDb[] = { 0.0, 5.0, 10.0, 15.0, 20.0 };

// The item list (without audio): every noise kind with every clean kind, each pair at
// snrsPerPair of the five SNR levels, rotated over the clean kinds so that every noise group
// holds each level equally often (snrsPerPair 1: each level once; 3: three times).
std::vector<CorpusItem> describeCorpus (int snrsPerPair, std::uint32_t seed);

// The clean signal of one kind, length samples at 48 kHz, deterministically from seed; not
// normalised. synthesise() builds its items' clean signals with it.
std::vector<float> synthesiseClean (CleanKind kind, std::uint32_t seed, int length);

// Fills the item's audio, deterministically from its seed. The clean signal is set to
// -20 dBFS RMS over the signal part, the noise to the item's SNR below it.
void synthesise (CorpusItem& item);
} // namespace rq5::quality
