// Block-to-frame buffering, frame analysis and synthesis of NoiseReducerV2.
#include "engine/NoiseReducerV2.h"

#include "engine/ScopedFlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float removalThreshold = 1.0e-6f;
}

void NoiseReducerV2::analyseBlock (float* block, int numSamples, float amount) noexcept RQ5_NONBLOCKING
{
    if (fft == nullptr || block == nullptr || numSamples <= 0)
        return;

    const ScopedFlushDenormals noDenormals;

    // The processor sets the flag while the host bypasses the plug-in; the first block
    // analysed afterwards consumes it. A block of no samples (or an engine without an FFT)
    // leaves it set for the next real block.
    if (bypassedFlag.exchange (false, std::memory_order_relaxed) && mainParts != nullptr)
        resetAfterBypass();

    profileStore.retryPendingPublication();
    if (mainParts != nullptr)
        collectHumJob();

    updateBlockGate (block, numSamples);
    if (learning.load (std::memory_order_relaxed))
        captureLearnBlock (block, numSamples);

    // After the capture: learning sees the input as it is.
    if (mainParts != nullptr)
    {
        cancelHum (block, numSamples, amount);
        mainParts->silenceMarker.process (block, numSamples);
    }
}

void NoiseReducerV2::resetAfterBypass() noexcept RQ5_NONBLOCKING
{
    // The audio missed while bypassed breaks a recording run, and the hum canceller restarts
    // from its loaded lines (with its fade-in).
    auto& m = mainPart();
    m.backgroundJobs.breakRecordingRun();
    if (profileStore.areLinesLoaded())
        m.humCanceller.restartFromLoadedLines();
}

void NoiseReducerV2::processBlock (float* block, int numSamples, float amount) noexcept RQ5_NONBLOCKING
{
    if (fft == nullptr || numSamples <= 0)
        return;

    const ScopedFlushDenormals noDenormals;
    NoiseReducerV2* self = this;

    if (hqActive)
    {
        processHighQuality (&self, &block, 1, numSamples, amount);
        return;
    }

    feedLearningChild (block, numSamples, amount);
    runFrameLoop (&self, &block, 1, numSamples, amount);
}

void NoiseReducerV2::processBlock (float* const* channels, int numChannels, int numSamples, float amount) noexcept RQ5_NONBLOCKING
{
    if (numChannels <= 0)
        return;

    processBlock (channels[0], numSamples, amount);

    if (fft != nullptr)
        for (int c = 1; c < numChannels; ++c)
            std::copy (channels[0], channels[0] + std::max (0, numSamples), channels[c]);
}

void NoiseReducerV2::processStereoBlock (NoiseReducerV2& left, NoiseReducerV2& right, float* blockL, int numSamplesL,
                                         float* blockR, int numSamplesR, float amount) noexcept RQ5_NONBLOCKING
{
    const ScopedFlushDenormals noDenormals;

    left.analyseBlock (blockL, numSamplesL, amount);
    right.analyseBlock (blockR, numSamplesR, amount);

    const bool joint = &left != &right && left.fft != nullptr && right.fft != nullptr && left.hqActive == right.hqActive
                       && numSamplesL == numSamplesR && numSamplesL > 0 && left.fftSize == right.fftSize
                       && left.hopSize == right.hopSize;

    if (! joint)
    {
        left.processBlock (blockL, numSamplesL, amount);
        right.processBlock (blockR, numSamplesR, amount);
        return;
    }

    NoiseReducerV2* engines[] = { &left, &right };
    float* blocks[] = { blockL, blockR };

    if (left.hqActive)
    {
        processHighQuality (engines, blocks, 2, numSamplesL, amount);
        return;
    }

    left.feedLearningChild (blockL, numSamplesL, amount);
    right.feedLearningChild (blockR, numSamplesR, amount);
    runFrameLoop (engines, blocks, 2, numSamplesL, amount);
}

void NoiseReducerV2::feedLearningChild (const float* block, int numSamples, float amount) noexcept RQ5_NONBLOCKING
{
    // In Low Latency the child only learns, so that its profile is ready when the quality is
    // switched; its output is discarded.
    if (mainParts == nullptr)
        return;

    auto& low = *mainParts->lowEngine;
    if (low.fft == nullptr || ! low.learning.load (std::memory_order_relaxed))
        return;

    float* scratch = mainParts->childBlock.data();
    for (int start = 0; start < numSamples; start += highQualityChunk)
    {
        const int count = std::min (highQualityChunk, numSamples - start);
        std::copy (block + start, block + start + count, scratch);
        low.analyseBlock (scratch, count, amount);
        low.processBlock (scratch, count, amount);
    }
}

void NoiseReducerV2::runFrameLoop (NoiseReducerV2* const* engines, float* const* blocks, int numEngines, int numSamples,
                                   float amount) noexcept RQ5_NONBLOCKING
{
    const int n = engines[0]->fftSize;
    bool frameDue[2] = {};

    for (int start = 0; start < numSamples; start += n)
    {
        const int chunk = std::min (n, numSamples - start);

        // The whole chunk is read before any of it is overwritten with output.
        for (int consumed = 0; consumed < chunk;)
        {
            int take = chunk - consumed;
            for (int e = 0; e < numEngines; ++e)
                take = std::min (take, n - engines[e]->inputFill);

            for (int e = 0; e < numEngines; ++e)
            {
                NoiseReducerV2& engine = *engines[e];
                engine.consumeInput (blocks[e] + start + consumed, take);
                frameDue[e] = engine.inputFill == n;
                if (frameDue[e])
                    engine.analyseFrame (amount);
            }
            consumed += take;

            if (numEngines == 2 && frameDue[0] && frameDue[1])
                runLinkedResonance (*engines[0], *engines[1]);

            for (int e = 0; e < numEngines; ++e)
            {
                if (frameDue[e])
                {
                    engines[e]->synthesiseFrame();
                    engines[e]->advanceInputFrame();
                }
            }
        }

        for (int e = 0; e < numEngines; ++e)
            engines[e]->emitOutput (blocks[e] + start, chunk);
    }
}

void NoiseReducerV2::runLinkedResonance (NoiseReducerV2& left, NoiseReducerV2& right) noexcept RQ5_NONBLOCKING
{
    // The frames about to be synthesised are the previous ones; both must be active for the
    // stage, on the same grid, and the pair not set to independent channels.
    FrameFlags& frameL = left.previousFrame;
    FrameFlags& frameR = right.previousFrame;
    const bool linked = frameL.resonance && frameR.resonance && left.fftSize == right.fftSize
                        && left.activeBins == right.activeBins && left.resonance.getStereoMode() != ResonanceStage::independent;
    if (! linked)
        return;

    const int spectrumFloats = left.fftSize + 2;
    for (auto* engine : { &left, &right })
        std::copy (engine->delayedSpectrum.get(), engine->delayedSpectrum.get() + spectrumFloats, engine->preResonance.get());

    ResonanceStage::processLinked (left.resonance, right.resonance, left.delayedSpectrum.get(), right.delayedSpectrum.get(),
                                   left.tunables, right.tunables);
    frameL.resonanceDone = true;
    frameR.resonanceDone = true;
}

void NoiseReducerV2::consumeInput (const float* source, int count) noexcept RQ5_NONBLOCKING
{
    float* destination = inputFrame.data() + inputFill;
    for (int i = 0; i < count; ++i)
    {
        // A non-finite sample would spread over a whole frame and into the estimator's
        // memory; it is analysed as silence instead.
        const float x = source[i];
        destination[i] = std::isfinite (x) ? x : 0.0f;
    }

    inputFill += count;
    samplesIn += count;
}

bool NoiseReducerV2::gainsAvailable() const noexcept RQ5_NONBLOCKING
{
    return profileReady.load (std::memory_order_relaxed);
}

const float* NoiseReducerV2::effectiveNoiseProfile() noexcept RQ5_NONBLOCKING
{
    // While the hum canceller removes lines that the profile learned, lower the profile there
    // by what the canceller still leaves; the lines belong to the main engine.
    const HumCancellerSlot* canceller = profileStore.areLinesLoaded() ? mainHumCanceller() : nullptr;
    const bool lowerAtLines = canceller != nullptr && tunables.isOn (&EngineTunables::hum_enable) && canceller->getNumLines() > 0
                              && profileReady.load (std::memory_order_relaxed);

    if (lowerAtLines)
    {
        lineAwareProfile.apply (profileStore.getStoredProfile(), profileStore.getLineCleanPowerRatio(),
                                profileStore.getEffectiveProfile(), canceller->getFundamentalHz(), canceller->getLines(),
                                canceller->getNumLines(), sampleRate, fftSize);
        profileStore.setLineLoweringActive (true);
    }
    else if (profileStore.isLineLoweringActive())
    {
        std::copy (profileStore.getStoredProfile(), profileStore.getStoredProfile() + activeBins,
                   profileStore.getEffectiveProfile());
        profileStore.setLineLoweringActive (false);
    }
    return profileStore.getEffectiveProfile();
}

void NoiseReducerV2::analyseFrame (float amount) noexcept RQ5_NONBLOCKING
{
    const int n = fftSize;
    float* spectrum = analysisSpectrum.get();
    const float* frame = inputFrame.data();
    const float* w = window.data();

    for (int i = 0; i < n; ++i)
        spectrum[i] = frame[i] * w[i];
    std::fill (spectrum + n, spectrum + 2 * n, 0.0f);

    fft->forward (spectrum);

    for (int k = 0; k < activeBins; ++k)
    {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        magnitudes[static_cast<std::size_t> (k)] = std::sqrt (re * re + im * im);
    }
    std::copy (spectrum, spectrum + 2 * activeBins, dryCopy.data());

    currentFrame = {};
    currentFrame.noiseMonitor = noiseMonitor.load (std::memory_order_relaxed);
    currentFrame.delta = deltaOutput || currentFrame.noiseMonitor;

    displayFrame = mainParts != nullptr && mainParts->display.beginFrame();
    if (displayFrame)
        mainParts->display.updateInput (displayInputMagnitudes());

    bool gainsApplied = false;
    if (learning.load (std::memory_order_relaxed))
    {
        learnFrame();
    }
    else if (gainsAvailable() && (amount > removalThreshold || currentFrame.delta))
    {
        computeFrameGains (amount);
        currentFrame.removes = amount > removalThreshold;
        gainsApplied = currentFrame.removes;
        applyFrameGains (amount, currentFrame.delta && ! currentFrame.removes);
    }

    // In High Quality the main engine's stage covers every bin, the child's band included: one
    // detector on one grid has no seam at the crossover, and the child's removal stays pure
    // noise removal.
    currentFrame.resonance = isMainEngine() && resonance.isActiveForFrame (learning.load (std::memory_order_relaxed));
    currentFrame.removes = currentFrame.removes || currentFrame.resonance;

    if (displayFrame && hqActive && currentFrame.removes && amount > removalThreshold)
        computeDisplayCorrection (amount, gainsApplied);
}

const float* NoiseReducerV2::displayInputMagnitudes() noexcept RQ5_NONBLOCKING
{
    // The input display shows the signal before hum cancellation. Only while the canceller
    // has removed something within this frame's input samples does that differ from the frame
    // just analysed; then the frame is analysed again with the removed hum added back.
    auto& m = mainPart();
    const std::int64_t base = m.humPositionAtReset;
    const std::int64_t frameStart = base + samplesIn - fftSize;
    if (! m.humCanceller.removedSince (std::max (frameStart, base)))
        return magnitudes.data();

    float* spectrum = m.displaySpectrum.get();
    const float* frame = inputFrame.data();
    const float* w = window.data();
    for (int i = 0; i < fftSize; ++i)
    {
        // Samples before the reset are the frame's priming zeros.
        const std::int64_t position = frameStart + i;
        const float hum = position >= base ? m.humCanceller.removedHumAt (position) : 0.0f;
        spectrum[i] = (frame[i] + hum) * w[i];
    }
    fft->forward (spectrum);

    float* shown = m.displayMagnitudes.data();
    for (int k = 0; k < activeBins; ++k)
        shown[k] = std::sqrt (spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]);
    return shown;
}

void NoiseReducerV2::computeDisplayCorrection (float amount, bool gainsApplied) noexcept RQ5_NONBLOCKING
{
    // Below the crossover the low-band engine removes what this engine leaves. The displays
    // show this engine's spectrum, so each bin is scaled by the combined gain of both engines
    // over this engine's own. The low-band gain of bin k is the mean over its l = N_low / N
    // finer bins around k l; it counts as 1 where the low-band engine removes nothing.
    auto& m = mainPart();
    const NoiseReducerV2& low = *m.lowEngine;
    const bool lowRemoves = low.fft != nullptr && low.gainsAvailable() && ! low.learning.load (std::memory_order_relaxed);
    const float* mainGains = gainEstimator.appliedGainValues();
    const float* lowGains = low.gainEstimator.appliedGainValues();
    const int ratio = std::max (1, low.fftSize / fftSize);
    const int lowBins = low.activeBins;
    const float* weight = crossoverWeight.data();
    float* correction = m.displayCorrection.data();

    for (int k = 0; k < activeBins; ++k)
    {
        const float w = weight[k];
        const float mainRemoved = w * (1.0f - (gainsApplied ? mainGains[k] : 1.0f));

        float lowGain = 1.0f;
        if (lowRemoves && w < 1.0f)
        {
            const int first = std::max (0, k * ratio - ratio / 2);
            const int last = std::min (lowBins - 1, k * ratio + ratio / 2);
            if (first <= last)
            {
                float sum = 0.0f;
                for (int j = first; j <= last; ++j)
                    sum += lowGains[j];
                lowGain = sum / (float) (last - first + 1);
            }
        }

        const float combined = 1.0f - amount * (mainRemoved + (1.0f - w) * (1.0f - lowGain));
        const float own = 1.0f - amount * mainRemoved;
        correction[k] = combined / std::max (1.0e-6f, own);
    }
    currentFrame.displayCorrection = true;
}

void NoiseReducerV2::computeFrameGains (float amount) noexcept RQ5_NONBLOCKING
{
    (void) amount;

    gainEstimator.selectFloor (floorSettings, tunables);
    gainEstimator.computeGains (magnitudes.data(), effectiveNoiseProfile(), crossoverWeight.data());
}

void NoiseReducerV2::applyFrameGains (float amount, bool unity) noexcept RQ5_NONBLOCKING
{
    gainEstimator.applyGains (analysisSpectrum.get(), amount, crossoverWeight.data(), unity);
}

void NoiseReducerV2::synthesiseFrame() noexcept
{
    const int n = fftSize;
    const int spectrumFloats = n + 2;
    float* spectrum = delayedSpectrum.get();
    const FrameFlags& frame = previousFrame;
    const bool resonanceMonitorOn = resonanceMonitor.load (std::memory_order_relaxed);

    if (! frame.resonance)
    {
        resonance.skipFrame();
    }
    else if (! frame.resonanceDone)
    {
        std::copy (spectrum, spectrum + spectrumFloats, preResonance.get());
        resonance.process (spectrum, tunables);
    }

    // The output display shows what leaves the engine: the monitor signal when a monitor is
    // on, otherwise the processed spectrum (before a delta engine turns it into its removal).
    const bool monitorOn = resonanceMonitorOn || frame.noiseMonitor;
    EngineDisplay* const display = displayFrame ? &mainParts->display : nullptr;
    const float* correction =
        display != nullptr && frame.displayCorrection ? mainParts->displayCorrectionDelayed.data() : nullptr;
    if (display != nullptr)
    {
        display->updateNoiseReduced (frame.resonance ? preResonance.get() : spectrum, correction);
        if (! monitorOn)
            display->updateOutput (spectrum, correction);
    }

    if (resonanceMonitorOn)
    {
        // What the resonance stage removed; nothing when it did not run for this frame.
        const float* before = preResonance.get();
        for (int i = 0; i < spectrumFloats; ++i)
            spectrum[i] = frame.resonance ? before[i] - spectrum[i] : 0.0f;
    }
    else if (frame.delta)
    {
        if (frame.removes)
        {
            const float* processed = frame.noiseMonitor && frame.resonance ? preResonance.get() : spectrum;
            const float* dry = dryCopyDelayed.data();
            for (int i = 0; i < 2 * activeBins; ++i)
                spectrum[i] = dry[i] - processed[i];
        }
        else
        {
            std::fill (spectrum, spectrum + spectrumFloats, 0.0f);
        }
    }

    // A monitor's spectrum is a removal, which the gain ratio does not describe.
    if (display != nullptr && monitorOn)
        display->updateOutput (spectrum, nullptr);

    // A child answers only for its low band; above it its spectrum holds no removal at all.
    if (! isMainEngine())
        std::fill (spectrum + 2 * activeBins, spectrum + spectrumFloats, 0.0f);

    float* time = synthesisFrame.get();
    fft->inverse (spectrum, time);

    float* ola = olaBuffer.data();
    const float* w = synthesisWindow.data();
    for (int i = 0; i < n; ++i)
        ola[i] += time[i] * w[i];

    analysisSpectrum.swap (delayedSpectrum);
    dryCopy.swap (dryCopyDelayed);
    if (mainParts != nullptr)
        mainParts->displayCorrection.swap (mainParts->displayCorrectionDelayed);
    previousFrame = currentFrame;

    for (int i = 0; i < hopSize; ++i)
    {
        outFifo[static_cast<std::size_t> (fifoWrite)] = ola[i];
        fifoWrite = (fifoWrite + 1) & fifoMask;
    }
    fifoCount += hopSize;

    const int olaLength = static_cast<int> (olaBuffer.size());
    std::memmove (ola, ola + hopSize, static_cast<std::size_t> (olaLength - hopSize) * sizeof (float));
    std::fill (ola + olaLength - hopSize, ola + olaLength, 0.0f);

    if (skipFrames > 0)
        --skipFrames;
}

void NoiseReducerV2::advanceInputFrame() noexcept
{
    const int keep = fftSize - hopSize;
    std::memmove (inputFrame.data(), inputFrame.data() + hopSize, static_cast<std::size_t> (keep) * sizeof (float));
    inputFill = keep;
}

void NoiseReducerV2::emitOutput (float* destination, int count) noexcept RQ5_NONBLOCKING
{
    for (int i = 0; i < count; ++i)
    {
        if (fifoCount > 0)
        {
            destination[i] = outFifo[static_cast<std::size_t> (fifoRead)];
            fifoRead = (fifoRead + 1) & fifoMask;
            --fifoCount;
        }
        else
        {
            destination[i] = 0.0f;
        }
    }

    if (mainParts != nullptr && ! hqActive)
        mainParts->humCanceller.addRemovedHum (destination, count);
}
