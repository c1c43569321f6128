#include "engine/NoiseReducerV2.h"

#include <juce_core/juce_core.h>

#include "engine/FftOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr double referenceHopSeconds = 0.010666666666666666; // 512 samples at 48 kHz

void allocateOrThrow (AlignedBuffer& buffer, int count)
{
    if (! buffer.allocate (static_cast<std::size_t> (count)))
        throw std::bad_alloc();
}
} // namespace

NoiseReducerV2::NoiseReducerV2 (Role engineRole)
    : profileStore (engineRole == Role::lowBand), role (engineRole),
      mainParts (engineRole == Role::main ? std::make_unique<MainEngineParts>() : nullptr),
      deltaOutput (engineRole == Role::lowBand)
{
    if (mainParts != nullptr)
    {
        mainParts->lowEngine = std::make_unique<NoiseReducerV2> (Role::lowBand);
        mainParts->lowEngine->lowBand.parentEngine = this;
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
    stopLearningForPrepare();

    hqActive = isMainEngine() && tunables.hq > 0.5f;
    deltaOutput = ! isMainEngine() || hqActive;

    if (mainParts != nullptr)
    {
        // Never waits for the worker: the host's audio is suspended meanwhile. A learn's build
        // that has finished is applied now, before the profile moves to the new grid; one still
        // running is handed over (BackgroundJobs::prepare) and applied when it arrives if it
        // still fits the engine, else the learn fails.
        if (isLearnJobPending() && waitForLearnJob (false))
            finishLearnJob (learnResultMatches());

        auto& low = *mainParts->lowEngine;
        low.tunables = tunables;
        low.tunables.hq = 0.0f;
        low.lowBand.parentEngine = this;
    }

    prepared = true;

    try
    {
        allocateFor (std::max (1.0, newSampleRate));
        applyTunables();
        resetStreamingState();

        if (auto* low = getLowEngine())
            low->prepare (sampleRate);

        if (mainParts != nullptr)
            prepareHumProcessing();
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
    const bool isLowBand = ! isMainEngine();
    const int order = isLowBand ? lowFftOrder (newSampleRate) : mainFftOrder (newSampleRate);
    const int n = 1 << order;

    // The FFT comes first: if it cannot be built, nothing else has changed size yet.
    fft.reset();
    NoiseReducerV2& owner = lowBand.parentEngine != nullptr ? *lowBand.parentEngine : *this;
    fft = owner.createFft (n);

    sampleRate = newSampleRate;
    fftOrder = order;
    fftSize = n;
    hopSize = n / 4;
    numBins = n / 2 + 1;
    activeBins = numBins;
    if (isLowBand)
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

    olaBuffer.assign (static_cast<std::size_t> (n + hopSize), 0.0f);
    outFifo.assign (static_cast<std::size_t> (4 * n), 0.0f);
    fifoMask = 4 * n - 1;

    // The child's smoothing windows span the same frequency range in its finer bins.
    const int tapMultiplier = isLowBand ? std::max (1, static_cast<int> (std::lround (tunables.low_tap_mul))) : 1;
    gainEstimator.prepare (activeBins, sampleRate, n, tapMultiplier, 15 * tapMultiplier);
    if (! pinnedGains.empty())
    {
        pinnedGains.resize (bins, pinnedGains.back());
        gainEstimator.applyGainsFrom (pinnedGains.data());
    }
    lineAwareProfile.prepare (activeBins);
    if (mainParts != nullptr)
    {
        auto& m = *mainParts;
        m.display.prepare (activeBins, n);
        allocateOrThrow (m.displaySpectrum, 2 * n);
        m.displayMagnitudes.assign (bins, 0.0f);
        m.displayCorrection.assign (bins, 1.0f);
        m.displayCorrectionDelayed.assign (bins, 1.0f);
    }

    // The profile survives a new rate or FFT size: it is resampled to the new grid.
    profileStore.prepare (n, activeBins, sampleRate);
    profileStore.rebuildForGrid();
    buildLearnBandEdges();

    // Learning statistics; the unit statistics of a main engine exist whatever the tunables
    // say, because the tunables may switch them on while audio runs.
    ProfileBuilder::Config builderConfig;
    builderConfig.activeBins = activeBins;
    builderConfig.fftSize = n;
    builderConfig.mainFftSize = 1 << mainFftOrder (sampleRate);
    builderConfig.hop = hopSize;
    builderConfig.sampleRate = sampleRate;
    builderConfig.isChild = isLowBand;
    profileBuilder.configure (builderConfig, tunables);
    if (mainParts != nullptr)
        mainParts->learnUnits.configure (activeBins);

    resonance.prepare (activeBins, sampleRate, n, hopSize);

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
    // Nothing posted before a reset may arrive after it.
    dropBackgroundJobs (true);
    resetStreamingState();
}

void NoiseReducerV2::resetStreamingState()
{
    if (auto* low = getLowEngine())
        low->resetStreamingState();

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
    displayFrame = false;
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

    if (mainParts != nullptr)
    {
        auto& m = *mainParts;
        std::fill (m.dryRing.begin(), m.dryRing.end(), 0.0f);
        std::fill (m.parentDelayRing.begin(), m.parentDelayRing.end(), 0.0f);
        m.hqSamplesIn = 0;
        m.hqSamplesOut = 0;
        m.silenceMarker.reset();
        m.humPositionAtReset = m.humCanceller.getAnalysedSamples();
    }

    blockEnvelope = 0.0f;
    lastBlockPeak = 0.0f;

    resetGainState();
    resonance.reset();
}

void NoiseReducerV2::resetGainState() noexcept
{
    gainEstimator.reset();
}

void NoiseReducerV2::setFloorSettings (const FloorSettings& settings) noexcept
{
    floorSettings = settings;
    if (auto* low = getLowEngine())
        low->setFloorSettings (settings);
}

std::unique_ptr<juce::XmlElement> NoiseReducerV2::getProfileXml (const juce::String& tagName, int targetFftSize) const
{
    auto element = profileStore.toXml (tagName, targetFftSize);
    const auto* lowEngine = getLowEngine();
    if (element != nullptr && targetFftSize == 0 && lowEngine != nullptr && lowEngine->profileReady.load())
        if (auto low = lowEngine->getProfileXml ("Low", 0))
            element->addChildElement (low.release());
    return element;
}

ProfileRestoreResult NoiseReducerV2::restoreProfileXml (const juce::XmlElement& element)
{
    NoiseProfileStore::RestoreContext context;
    context.enginePrepared = prepared;
    // The hum lines belong to the main engine, which keeps them for its canceller; a child
    // keeps only what its own element carries.
    context.usesHumProcessing = isMainEngine();
    context.humEnabled = tunables.isOn (&EngineTunables::hum_enable);
    if (mainParts != nullptr)
    {
        context.cancelBackgroundJobs = [this] { dropBackgroundJobs (false); };
        context.loadHumCanceller = [this] { loadHumCanceller(); };
    }
    auto result = profileStore.restoreFromXml (element, context);

    // The low band follows the main engine: an element the main engine refused changes nothing
    // in either.
    if (auto* lowEngine = getLowEngine(); result && lowEngine != nullptr)
    {
        const auto* low = element.getChildByName ("Low");
        lowEngine->restoreProfileXml (low != nullptr ? *low : element);
    }
    return result;
}

void NoiseReducerV2::clearProfile()
{
    dropBackgroundJobs (false);
    profileStore.clear();
    if (auto* low = getLowEngine())
        low->clearProfile();
}

bool NoiseReducerV2::setTunable (std::string_view name, float value)
{
    if (! tunables.set (name, value))
        return false;

    applyTunablesToBoth();
    return true;
}

void NoiseReducerV2::setTunables (const EngineTunables& block)
{
    tunables = block;
    applyTunablesToBoth();
}

void NoiseReducerV2::applyTunablesToBoth()
{
    applyTunables();

    if (auto* low = getLowEngine())
    {
        low->tunables = tunables;
        low->tunables.hq = 0.0f;
        low->applyTunables();
    }
}

void NoiseReducerV2::applyTunables()
{
    // Runs on the message thread while the audio thread may be processing: it only writes
    // values, never changes an array's size.
    const double hopSeconds = hopSize / sampleRate;
    const double mainSize = static_cast<double> (1 << mainFftOrder (sampleRate));

    // The child's frames are longer; its smoothing is rescaled so that it reacts at a
    // comparable speed in real time.
    const bool isLowBand = ! isMainEngine();
    const double timeScale = isLowBand ? tunables.low_alpha_mul * 4.0 / (fftSize / mainSize) : 1.0;
    const double exponent = hopSeconds / referenceHopSeconds * timeScale;
    gainEstimator.applyTunables (tunables, exponent, hopSeconds);

    derived.envelopeUp = static_cast<float> (1.0 - std::exp (-1.0 / (0.01 * sampleRate)));
    derived.envelopeDown = static_cast<float> (1.0 - std::exp (-1.0 / sampleRate));

    const double segmentScale = isLowBand ? tunables.low_seg_mul * (fftSize / mainSize) * 0.25 : 1.0;
    derived.segmentLength = std::max (6, static_cast<int> (std::lround (tunables.d1_seg_sec * segmentScale / hopSeconds)));
    derived.lowSegmentLength = isLowBand ? std::max (6, static_cast<int> (std::lround (tunables.d1_seg_sec / hopSeconds))) : 0;
    profileBuilder.applyTunables (tunables);

    // One store: the audio thread may read the value at any moment.
    const bool unitsUsed =
        isMainEngine() && prepared && (tunables.isOn (&EngineTunables::nz_count) || tunables.isOn (&EngineTunables::learn_auto));
    derived.unitFrames = unitsUsed ? std::max (2, static_cast<int> (std::lround (tunables.nz_unit_sec / hopSeconds))) : 0;
}

void NoiseReducerV2::buildLearnBandEdges()
{
    // Bands of at least 16 bins, about half an octave wide higher up; the last band absorbs a
    // remainder shorter than 16 bins. They depend on the grid alone, so they are built here
    // (preparation thread) and never touched by a tunable change, which may run on another
    // thread while the audio thread starts a learn with them.
    if (mainParts == nullptr)
        return;

    auto& learnBandEdges = mainParts->learnBandEdges;
    learnBandEdges.clear();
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

int NoiseReducerV2::getLatencySamples() const noexcept
{
    if (fft == nullptr)
        return 0;

    return hqActive ? mainParts->hqLatency : fftSize + hopSize;
}

const std::vector<int>& NoiseReducerV2::getLearnBandEdges() const noexcept
{
    static const std::vector<int> none;
    return mainParts != nullptr ? mainParts->learnBandEdges : none;
}

const HumCancellerSlot* NoiseReducerV2::mainHumCanceller() const noexcept
{
    if (mainParts != nullptr)
        return &mainParts->humCanceller;
    return lowBand.parentEngine != nullptr ? &lowBand.parentEngine->mainPart().humCanceller : nullptr;
}

void NoiseReducerV2::pinFrameGains (NoiseReducerV2& engine, const float* values, int numValues)
{
    engine.pinnedGains.clear();
    for (int k = 0; k < engine.activeBins && numValues > 0; ++k)
        engine.pinnedGains.push_back (values[std::min (k, numValues - 1)]);

    engine.gainEstimator.applyGainsFrom (engine.pinnedGains.empty() ? nullptr : engine.pinnedGains.data());
    if (! engine.pinnedGains.empty())
        engine.profileReady.store (true);
}
