// High Quality of NoiseReducerV2: the crossover between the main engine and its low-band
// child, and the recombination of both removals with the delayed dry signal.
#include "engine/NoiseReducerV2.h"

#include "engine/FftOrder.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double pi = 3.141592653589793238463;
constexpr int kernelReachInMainBins = 24;

int nextPowerOfTwo (int value)
{
    int p = 1;
    while (p < value)
        p <<= 1;
    return p;
}

// Share of the removal that belongs to the low band at frequency f: 1 up to 0.75 f_x, 0 from
// 1.25 f_x, a raised-cosine over log frequency in between.
struct LowBandShare
{
    explicit LowBandShare (double crossoverHz)
    {
        const double fx = std::clamp (crossoverHz, 100.0, 1600.0);
        low = 0.75 * fx;
        high = 1.25 * fx;
        logSpan = std::log (high / low);
    }

    double operator() (double f) const
    {
        if (f <= low)
            return 1.0;
        if (f >= high)
            return 0.0;
        return 0.5 * (1.0 + std::cos (pi * std::log (f / low) / logSpan));
    }

    double low, high, logSpan;
};
} // namespace

void NoiseReducerV2::computeCrossoverWeights()
{
    std::fill (crossoverWeight.begin(), crossoverWeight.end(), 1.0f);
    const LowBandShare lowShare (tunables.xover_hz);

    if (isMainEngine())
    {
        if (hqActive)
            for (int k = 0; k < activeBins; ++k)
                crossoverWeight[static_cast<std::size_t> (k)] = static_cast<float> (1.0 - lowShare (k * sampleRate / fftSize));
        return;
    }

    // The child takes what the main engine leaves. The main engine's weight is a step in its
    // own coarser bins, smeared by its window's leakage; seen from a child bin j, the main
    // engine removes J(j) = sum over main bins b of (main weight at b) * K(j - b r), K being
    // the main window's normalised power response at that offset. The child removes 1 - J.
    const int mainSize = 1 << mainFftOrder (sampleRate);
    const int ratio = std::max (1, fftSize / mainSize);
    const int reach = kernelReachInMainBins * ratio;

    std::vector<double> mainWindow (static_cast<std::size_t> (mainSize));
    double windowPower = 0.0;
    for (int t = 0; t < mainSize; ++t)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * t / mainSize);
        mainWindow[static_cast<std::size_t> (t)] = w;
        windowPower += w * w;
    }

    std::vector<double> kernel (static_cast<std::size_t> (2 * reach + 1));
    for (int m = -reach; m <= reach; ++m)
    {
        // The phasor advances by one rotation per sample (rounding drifts by about 1e-13 over a
        // frame), which spares a sine and cosine per sample.
        std::complex<double> sum;
        const auto rotation = std::polar (1.0, -2.0 * pi * (static_cast<double> (m) / ratio) / mainSize);
        std::complex<double> phasor (1.0, 0.0);
        for (int t = 0; t < mainSize; ++t)
        {
            sum += mainWindow[static_cast<std::size_t> (t)] * phasor;
            phasor *= rotation;
        }
        kernel[static_cast<std::size_t> (m + reach)] = std::norm (sum) / (mainSize * windowPower);
    }

    const double mainBinHz = sampleRate / mainSize;
    for (int j = 0; j < activeBins; ++j)
    {
        const int centre = j / ratio;
        double mainShare = 0.0;
        for (int b = centre - kernelReachInMainBins; b <= centre + kernelReachInMainBins + 1; ++b)
        {
            const int offset = j - b * ratio;
            if (std::abs (offset) <= reach)
                mainShare += (1.0 - lowShare (std::abs (b) * mainBinHz)) * kernel[static_cast<std::size_t> (offset + reach)];
        }

        if (mainShare < 1.0e-4)
            mainShare = 0.0;
        else if (mainShare > 0.9999)
            mainShare = 1.0;

        crossoverWeight[static_cast<std::size_t> (j)] = static_cast<float> (1.0 - mainShare);
    }
}

void NoiseReducerV2::allocateHighQuality()
{
    if (mainParts == nullptr)
        return;

    auto& m = *mainParts;
    // The low-band engine learns in Low Latency too, so its chunk buffer always exists.
    m.childBlock.assign (static_cast<std::size_t> (highQualityChunk), 0.0f);

    if (! hqActive)
    {
        m.hqLatency = 0;
        m.dryRing = {};
        m.parentDelayRing = {};
        m.startRamp = {};
        m.dryMask = 0;
        m.parentDelayMask = 0;
        return;
    }

    const int childSize = 1 << lowFftOrder (sampleRate);
    m.hqLatency = childSize + childSize / 4;

    m.dryRing.assign (static_cast<std::size_t> (nextPowerOfTwo (m.hqLatency + highQualityChunk + 2)), 0.0f);
    m.dryMask = static_cast<int> (m.dryRing.size()) - 1;
    const int mainDelay = m.hqLatency - (fftSize + hopSize);
    m.parentDelayRing.assign (static_cast<std::size_t> (nextPowerOfTwo (mainDelay + highQualityChunk + 2)), 0.0f);
    m.parentDelayMask = static_cast<int> (m.parentDelayRing.size()) - 1;

    // Overlap-add gain of the first frames after a reset, while fewer than four frames overlap.
    auto& startRamp = m.startRamp;
    startRamp.assign (static_cast<std::size_t> (fftSize - hopSize), 0.0f);
    for (int i = 0; i < fftSize - hopSize; ++i)
    {
        double sum = 0.0;
        for (int t = i; t >= 0; t -= hopSize)
            sum += static_cast<double> (window[static_cast<std::size_t> (t)]) * window[static_cast<std::size_t> (t)];
        startRamp[static_cast<std::size_t> (i)] = static_cast<float> (sum * (2.0 / 3.0));
    }
}

void NoiseReducerV2::processHighQuality (NoiseReducerV2* const* engines, float* const* blocks, int numEngines, int numSamples,
                                         float amount) noexcept RQ5_NONBLOCKING
{
    NoiseReducerV2* children[2] = {};
    float* childBlocks[2] = {};
    float* mainBlocks[2] = {};

    for (int start = 0; start < numSamples; start += highQualityChunk)
    {
        const int chunk = std::min (highQualityChunk, numSamples - start);
        bool childrenReady = true;

        for (int e = 0; e < numEngines; ++e)
        {
            NoiseReducerV2& main = *engines[e];
            MainEngineParts& parts = main.mainPart();
            mainBlocks[e] = blocks[e] + start;
            childBlocks[e] = parts.childBlock.data();
            children[e] = parts.lowEngine.get();
            childrenReady = childrenReady && children[e] != nullptr && children[e]->fft != nullptr;

            main.writeDry (mainBlocks[e], chunk);
            std::copy (mainBlocks[e], mainBlocks[e] + chunk, childBlocks[e]);
        }

        if (childrenReady)
        {
            for (int e = 0; e < numEngines; ++e)
                children[e]->analyseBlock (childBlocks[e], chunk, amount);
            runFrameLoop (children, childBlocks, numEngines, chunk, amount);
        }
        else
        {
            for (int e = 0; e < numEngines; ++e)
                std::fill (childBlocks[e], childBlocks[e] + chunk, 0.0f);
        }

        runFrameLoop (engines, mainBlocks, numEngines, chunk, amount);

        for (int e = 0; e < numEngines; ++e)
            engines[e]->combineHighQuality (mainBlocks[e], childBlocks[e], chunk, amount);
    }
}

void NoiseReducerV2::writeDry (const float* source, int count) noexcept RQ5_NONBLOCKING
{
    auto& m = mainPart();
    float* const dryRing = m.dryRing.data();
    const std::int64_t hqSamplesIn = m.hqSamplesIn;
    const int dryMask = m.dryMask;
    for (int i = 0; i < count; ++i)
    {
        const float x = source[i];
        dryRing[(hqSamplesIn + i) & dryMask] = std::isfinite (x) ? x : 0.0f;
    }
    m.hqSamplesIn += count;
}

void NoiseReducerV2::combineHighQuality (float* block, const float* childRemoval, int count,
                                         float amount) noexcept RQ5_NONBLOCKING
{
    // The main engine's removal is N + hop late, the child's and the dry path's hqLatency.
    // The ring state is read into locals once: the loop touches no member.
    auto& m = mainPart();
    const int hqLatency = m.hqLatency;
    const std::int64_t hqSamplesOut = m.hqSamplesOut;
    float* const parentDelayRing = m.parentDelayRing.data();
    const float* const dryRing = m.dryRing.data();
    const float* const startRamp = m.startRamp.data();
    const int parentDelayMask = m.parentDelayMask;
    const int dryMask = m.dryMask;
    const int mainDelay = hqLatency - (fftSize + hopSize);
    const int rampLength = static_cast<int> (m.startRamp.size());
    const bool noiseMonitorOn = noiseMonitor.load (std::memory_order_relaxed);
    const bool resonanceMonitorOn = resonanceMonitor.load (std::memory_order_relaxed);
    const bool rampActive = gainsAvailable() && amount > 1.0e-6f;

    for (int t = 0; t < count; ++t)
    {
        const std::int64_t s = hqSamplesOut + t;
        parentDelayRing[s & parentDelayMask] = block[t];
        const float mainRemoval = parentDelayRing[(s - mainDelay) & parentDelayMask];

        float out;
        if (noiseMonitorOn)
        {
            out = mainRemoval + childRemoval[t];
        }
        else if (resonanceMonitorOn)
        {
            out = mainRemoval;
        }
        else
        {
            const float dry = s >= hqLatency ? dryRing[(s - hqLatency) & dryMask] : 0.0f;
            out = dry - childRemoval[t] - mainRemoval;
            if (rampActive && s < rampLength)
                out *= startRamp[s];
        }

        block[t] = out;
    }

    m.hqSamplesOut += count;
    m.humCanceller.addRemovedHum (block, count);
}
