#include "engine/NoiseReducerV2.h"

#include "engine/FftOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr double referenceHopSeconds = 0.010666666666666666; // 512 samples at 48 kHz

double dbToAmplitude (double db) { return std::pow (10.0, db / 20.0); }
double dbToPower (double db) { return std::pow (10.0, db / 10.0); }

void allocateOrThrow (AlignedBuffer& buffer, int count)
{
    if (! buffer.allocate (static_cast<std::size_t> (count)))
        throw std::bad_alloc();
}
} // namespace

NoiseReducerV2::NoiseReducerV2 (bool child)
    : isChild (child), allowChild (! child), deltaOutput (child)
{
    if (allowChild)
    {
        lowEngine = std::make_unique<NoiseReducerV2> (true);
        lowEngine->parentEngine = this;
    }

    allocateFor (44100.0);
    applyTunables();
    reset();
}

NoiseReducerV2::~NoiseReducerV2() = default;

std::unique_ptr<RealFFTV2> NoiseReducerV2::createFft (int size)
{
    return std::make_unique<RealFFTV2> (size);
}

void NoiseReducerV2::prepare (double newSampleRate)
{
    learning.store (false);

    hqActive = allowChild && tunables.hq > 0.5f;
    deltaOutput = isChild || hqActive;

    if (allowChild)
    {
        if (lowEngine == nullptr)
            lowEngine = std::make_unique<NoiseReducerV2> (true);

        lowEngine->tunables = tunables;
        lowEngine->tunables.hq = 0.0f;
        lowEngine->parentEngine = this;
    }
    else
    {
        lowEngine.reset();
    }

    prepared = true;

    try
    {
        allocateFor (std::max (1.0, newSampleRate));
        applyTunables();
        reset();

        if (lowEngine != nullptr)
            lowEngine->prepare (sampleRate);
    }
    catch (...)
    {
        // Half-sized state must never reach the audio thread: without an FFT the engine
        // passes audio through untouched.
        prepared = false;
        releaseStreamingState();
        throw;
    }
}

void NoiseReducerV2::allocateFor (double newSampleRate)
{
    const int order = isChild ? lowFftOrder (newSampleRate) : mainFftOrder (newSampleRate);
    const int n = 1 << order;

    // The FFT comes first: if it cannot be built, nothing else has changed size yet.
    fft.reset();
    NoiseReducerV2& owner = parentEngine != nullptr ? *parentEngine : *this;
    fft = owner.createFft (n);

    sampleRate = newSampleRate;
    fftOrder = order;
    fftSize = n;
    hopSize = n / 4;
    numBins = n / 2 + 1;
    activeBins = numBins;
    if (isChild)
        activeBins = std::min (numBins, static_cast<int> (std::floor (2000.0 / (sampleRate / n))) + 1);

    buildWindow();

    inputFrame.assign (static_cast<std::size_t> (2 * n), 0.0f);
    allocateOrThrow (analysisSpectrum, 2 * n);
    allocateOrThrow (delayedSpectrum, 2 * n);
    allocateOrThrow (preResonance, 2 * n);
    allocateOrThrow (synthesisFrame, n);

    const auto bins = static_cast<std::size_t> (activeBins);
    dryCopy.assign (2 * bins, 0.0f);
    dryCopyDelayed.assign (2 * bins, 0.0f);
    magnitudes.assign (bins, 0.0f);
    gains.assign (bins, 1.0f);
    if (gainOverrideActive)
        gainOverride.resize (bins, gainOverride.empty() ? 1.0f : gainOverride.back());

    olaBuffer.assign (static_cast<std::size_t> (n + hopSize), 0.0f);
    outFifo.assign (static_cast<std::size_t> (4 * n), 0.0f);
    fifoMask = 4 * n - 1;

    speechPower.assign (bins, 0.0f);
    logFloor.assign (bins, 0.0f);
    neighbourLow.assign (bins, 0);
    neighbourHigh.assign (bins, 0);
    learnBandEdges.clear();
    learnBandEdges.reserve (bins / 16 + 2);

    crossoverWeight.assign (bins, 1.0f);
    computeCrossoverWeights();
    allocateHighQuality();
}

void NoiseReducerV2::releaseStreamingState() noexcept
{
    fft.reset();
    hqActive = false;
}

void NoiseReducerV2::buildWindow()
{
    // Periodic Hann (period N rather than N - 1): squared and overlapped at hop N/4 it sums
    // to exactly 1.5, so with the 2/3 normaliser an unchanged spectrum is reconstructed to
    // float rounding. The N - 1 form leaves a frame-rate ripple (about -66 dB at N = 2048,
    // -48 dB at N = 256).
    window.resize (static_cast<std::size_t> (fftSize));
    synthesisWindow.resize (static_cast<std::size_t> (fftSize));
    for (int i = 0; i < fftSize; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * i / fftSize);
        window[static_cast<std::size_t> (i)] = static_cast<float> (w);
        synthesisWindow[static_cast<std::size_t> (i)] = static_cast<float> (w * (2.0 / 3.0));
    }
}

void NoiseReducerV2::reset()
{
    if (lowEngine != nullptr)
        lowEngine->reset();

    if (fft == nullptr)
        return;

    std::fill (inputFrame.begin(), inputFrame.end(), 0.0f);
    analysisSpectrum.clear();
    delayedSpectrum.clear();
    preResonance.clear();
    synthesisFrame.clear();
    std::fill (dryCopy.begin(), dryCopy.end(), 0.0f);
    std::fill (dryCopyDelayed.begin(), dryCopyDelayed.end(), 0.0f);
    std::fill (magnitudes.begin(), magnitudes.end(), 0.0f);
    std::fill (olaBuffer.begin(), olaBuffer.end(), 0.0f);
    std::fill (outFifo.begin(), outFifo.end(), 0.0f);
    currentFrame = {};
    previousFrame = {};
    samplesIn = 0;

    // A delta engine starts as if N - hop zeros had been analysed already, so that its first
    // frames are complete; it marks those frames so that learning skips them. Either way
    // the first input sample leaves after N + hop samples.
    if (deltaOutput)
    {
        inputFill = fftSize - hopSize;
        skipFrames = fftSize / hopSize - 1;
        fifoCount = hopSize;
    }
    else
    {
        inputFill = 0;
        skipFrames = 0;
        fifoCount = fftSize;
    }
    fifoRead = 0;
    fifoWrite = fifoCount;

    std::fill (dryRing.begin(), dryRing.end(), 0.0f);
    std::fill (parentDelayRing.begin(), parentDelayRing.end(), 0.0f);
    hqSamplesIn = 0;
    hqSamplesOut = 0;

    resetGainState();
}

void NoiseReducerV2::resetGainState() noexcept
{
    std::fill (gains.begin(), gains.end(), 1.0f);
    std::fill (speechPower.begin(), speechPower.end(), 0.0f);
    std::fill (logFloor.begin(), logFloor.end(), derived.logGainFloor);
    floorBias = 1.0;
    zetaPeak = derived.zetaPeakMin;
    zetaFramePrevious = 0.0f;
}

bool NoiseReducerV2::setTunable (std::string_view name, float value)
{
    if (! tunables.set (name, value))
        return false;

    applyTunables();

    if (lowEngine != nullptr)
    {
        lowEngine->tunables = tunables;
        lowEngine->tunables.hq = 0.0f;
        lowEngine->applyTunables();
    }

    return true;
}

void NoiseReducerV2::applyTunables()
{
    // Runs on the message thread while the audio thread may be processing: it only writes
    // values, never changes an array's size.
    const double hopSeconds = hopSize / sampleRate;
    const double mainSize = static_cast<double> (1 << mainFftOrder (sampleRate));

    // The child's frames are longer; its smoothing is rescaled so that it reacts at a
    // comparable speed in real time.
    const double timeScale = isChild ? tunables.low_alpha_mul * 4.0 / (fftSize / mainSize) : 1.0;
    const double exponent = hopSeconds / referenceHopSeconds * timeScale;
    derived.alpha = static_cast<float> (std::pow (static_cast<double> (tunables.dd_alpha), exponent));
    derived.beta = static_cast<float> (std::pow (static_cast<double> (tunables.zeta_alpha), exponent));

    derived.envelopeUp = static_cast<float> (1.0 - std::exp (-1.0 / (0.01 * sampleRate)));
    derived.envelopeDown = static_cast<float> (1.0 - std::exp (-1.0 / sampleRate));

    const double gainFloor = dbToAmplitude (tunables.gmin_db);
    derived.gainFloor = static_cast<float> (gainFloor);
    derived.logGainFloor = static_cast<float> (std::log (gainFloor));
    lastFloorDb = std::numeric_limits<float>::quiet_NaN();
    lastAdaptDb = std::numeric_limits<float>::quiet_NaN();
    adaptiveFloorOn = false;

    derived.adaptiveFloorDecay = static_cast<float> (std::exp (-hopSeconds / std::max (0.001, static_cast<double> (tunables.gmin_ad_tau_sec))));
    derived.logAdaptiveFloorCeiling = static_cast<float> (std::log (dbToAmplitude (tunables.gmin_ad_max_db)));
    std::fill (speechPower.begin(), speechPower.end(), 0.0f);
    std::fill (logFloor.begin(), logFloor.end(), derived.logGainFloor);
    floorBias = 1.0;

    const double sixthOctave = std::pow (2.0, 1.0 / 6.0);
    const int lastBin = static_cast<int> (neighbourLow.size()) - 1;
    for (int k = 0; k <= lastBin; ++k)
    {
        neighbourLow[static_cast<std::size_t> (k)] = std::clamp (static_cast<int> (std::floor (k / sixthOctave)), 0, k);
        neighbourHigh[static_cast<std::size_t> (k)] = std::clamp (static_cast<int> (std::ceil (k * sixthOctave)), k, lastBin);
    }

    derived.xiMin = static_cast<float> (dbToPower (tunables.xi_min_db));
    derived.qMax = tunables.q_max;
    derived.zetaMin = static_cast<float> (dbToPower (tunables.zeta_min_db));
    derived.zetaMax = static_cast<float> (dbToPower (tunables.zeta_max_db));
    derived.zetaPeakMin = static_cast<float> (dbToPower (tunables.zeta_peak_min_db));
    derived.zetaPeakMax = static_cast<float> (dbToPower (tunables.zeta_peak_max_db));
    derived.presenceScale = static_cast<float> (1.0 / std::log10 (static_cast<double> (derived.zetaMax) / derived.zetaMin));
    zetaPeak = std::clamp (zetaPeak, derived.zetaPeakMin, derived.zetaPeakMax);

    const double segmentScale = isChild ? tunables.low_seg_mul * (fftSize / mainSize) * 0.25 : 1.0;
    derived.segmentLength = std::max (6, static_cast<int> (std::lround (tunables.d1_seg_sec * segmentScale / hopSeconds)));
    derived.lowSegmentLength = isChild ? std::max (6, static_cast<int> (std::lround (tunables.d1_seg_sec / hopSeconds))) : 0;

    learnBandEdges.clear();
    derived.unitFrames = 0;
    if (! isChild && prepared && (tunables.isOn (&EngineTunables::nz_count) || tunables.isOn (&EngineTunables::learn_auto)))
    {
        derived.unitFrames = std::max (2, static_cast<int> (std::lround (tunables.nz_unit_sec / hopSeconds)));

        // Bands of at least 16 bins, about half an octave wide higher up; the last band
        // absorbs a remainder shorter than 16 bins. Capacity was reserved in prepare().
        int edge = 0;
        learnBandEdges.push_back (edge);
        while (edge < activeBins)
        {
            const int octaveStep = static_cast<int> (std::ceil (std::max (edge, 1) * std::sqrt (2.0)));
            int next = std::min (activeBins, std::max (edge + 16, octaveStep));
            if (activeBins - next < 16)
                next = activeBins;
            learnBandEdges.push_back (next);
            edge = next;
        }
    }
}

int NoiseReducerV2::getLatencySamples() const noexcept
{
    if (fft == nullptr)
        return 0;

    return hqActive ? hqLatency : fftSize + hopSize;
}

void NoiseReducerV2::setGainOverrideForTesting (const float* values, int numValues)
{
    gainOverride.resize (static_cast<std::size_t> (activeBins));
    for (int k = 0; k < activeBins; ++k)
        gainOverride[static_cast<std::size_t> (k)] = numValues > 0 ? values[std::min (k, numValues - 1)] : 1.0f;

    gainOverrideActive = numValues > 0;
}

void NoiseReducerV2::clearGainOverrideForTesting() noexcept
{
    gainOverrideActive = false;
}
