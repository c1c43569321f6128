/*
 * Builds noise profiles from a formula instead of running a learn, so tests get a known flat
 * spectrum at once. The current format is made by filling a real engine's profile store,
 * committing it and letting the engine export its own XML. The legacy format is written attribute
 * by attribute, without an engine. Noise generation and level measurement complete the set, so a
 * test can produce audio that matches a profile and check what remains of it.
 */
#include "support/NoiseProfileFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace testing_support
{
namespace
{
void commitAnalytic (NoiseReducerV2& engine, float noiseRms, const NoiseProfileStore* parent)
{
    auto& store = engine.getProfileStore();
    // The level depends on this engine's own transform size, so the engine must be prepared first.
    // With noiseRms 0.01 and n = 2048, sqrt (0.0001 * 768) is about 0.277, and the 1.6 dB offset
    // lifts it to about 0.333.
    const double n = engine.getFftSize();
    const float magnitude =
        (float) (std::sqrt (noiseRms * (double) noiseRms * 3.0 * n / 8.0) * std::pow (10.0, learnedProfileOffsetDb / 20.0));
    std::fill (store.getEffectiveProfile(), store.getEffectiveProfile() + engine.getActiveBins(), magnitude);
    store.commitLearnedProfile (parent, engine.getTunables().low_ceil);
}
} // namespace

void commitWhiteNoiseProfile (NoiseReducerV2& engine, float noiseRms)
{
    // The main engine goes first, because its store is then passed as the parent of the low
    // engine's commit.
    commitAnalytic (engine, noiseRms, nullptr);
    if (auto* low = engine.getLowEngine())
        commitAnalytic (*low, noiseRms, &engine.getProfileStore());
}

std::unique_ptr<juce::XmlElement> whiteNoiseProfileXml (double sampleRate, bool highQuality, float noiseRms,
                                                        const juce::String& tagName)
{
    NoiseReducerV2 engine;
    engine.setTunable ("hq", highQuality ? 1.0f : 0.0f);
    engine.prepare (sampleRate);
    commitWhiteNoiseProfile (engine, noiseRms);
    return engine.getProfileXml (tagName, 0);
}

std::unique_ptr<juce::XmlElement> whiteNoiseProfileWithHumXml (double sampleRate, bool highQuality, float noiseRms, int humLines)
{
    NoiseReducerV2 engine;
    engine.setTunable ("hq", highQuality ? 1.0f : 0.0f);
    engine.prepare (sampleRate);
    commitWhiteNoiseProfile (engine, noiseRms);

    HumLineSet lines;
    lines.valid = true;
    lines.phased = true;
    lines.fundamentalHz = 50.0;
    // Zero or negative requests still give one line, and large ones stop at maxLines, which bounds
    // the writes in the loop below.
    lines.numLines = std::clamp (humLines, 1, HumLineSet::maxLines);
    for (int k = 0; k < lines.numLines; ++k)
    {
        lines.harmonic[(size_t) k] = k + 1;
        // Amplitudes fall as 1/h: the second harmonic gets 0.005 in phase and -0.0025 in
        // quadrature.
        lines.inPhase[(size_t) k] = 0.01f / (float) (k + 1);
        lines.quadrature[(size_t) k] = -0.005f / (float) (k + 1);
    }
    auto& store = engine.getProfileStore();
    // A copy, so halving it (6 dB down) leaves the committed profile as it was.
    std::vector<float> clean (store.getProfileSource());
    for (auto& v : clean)
        v *= 0.5f;
    store.loadHumData (lines, clean.data(), (int) clean.size(), store.getSourceFftSize(), sampleRate);
    store.publishSnapshot (true);
    return engine.getProfileXml ("NoiseProfileV2L", 0);
}

std::unique_ptr<juce::XmlElement> legacyWhiteNoiseProfileXml (float noiseRms, double sampleRate, const juce::String& tagName)
{
    constexpr int legacyFftSize = 2048, legacyBins = legacyFftSize / 2 + 1;
    const float magnitude = (float) (std::sqrt (noiseRms * (double) noiseRms * 3.0 * legacyFftSize / 8.0)
                                     * std::pow (10.0, legacyProfileOffsetDb / 20.0));

    juce::MemoryBlock bytes ((size_t) legacyBins * 4);
    for (int i = 0; i < legacyBins; ++i)
    {
        // The float's bits are stored little-endian on any host; memcpy moves them without
        // aliasing or alignment trouble.
        juce::uint32 bits;
        std::memcpy (&bits, &magnitude, 4);
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (static_cast<char*> (bytes.getData()) + 4 * i, &bits, 4);
    }

    auto element = std::make_unique<juce::XmlElement> (tagName);
    element->setAttribute ("ready", 1);
    element->setAttribute ("numBins", legacyBins);
    element->setAttribute ("sampleRate", sampleRate);
    element->setAttribute ("profile", bytes.toBase64Encoding());
    return element;
}

juce::AudioBuffer<float> gaussianNoise (int numChannels, int numSamples, float rms, juce::uint32 seed)
{
    // One generator runs on through the channels, so they carry different noise while the same
    // seed repeats the whole buffer.
    std::mt19937 random (seed);
    std::normal_distribution<float> normal (0.0f, rms);
    juce::AudioBuffer<float> noise (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            noise.setSample (c, i, normal (random));
    return noise;
}

double rmsDb (const juce::AudioBuffer<float>& audio, int start, int length)
{
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = start; i < start + length; ++i)
            sum += audio.getSample (c, i) * (double) audio.getSample (c, i);
    // The mean square goes straight to 10 log10, so a constant 0.1 reads -20 dB. The tiny addend
    // makes silence read -300 dB instead of minus infinity.
    return 10.0 * std::log10 (sum / std::max (1, length * audio.getNumChannels()) + 1e-30);
}
} // namespace testing_support
