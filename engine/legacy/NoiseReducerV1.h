#pragma once

#include "engine/NoiseProfileStore.h"
#include "engine/RealFFTV2.h"
#include "engine/legacy/LegacyDisplay.h"
#include "engine/legacy/LegacyQuantileHeaps.h"
#include "engine/legacy/LegacyResonanceCut.h"
#include "engine/legacy/LegacyResonanceSettings.h"
#include "realtime/Nonblocking.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The first-generation noise reducer, used only while a project stays on engine version 1, one
// per channel. A 2048-point STFT with hop 512 applies log-spectral amplitude gains with a
// decision-directed a-priori SNR against a noise profile learned over 8 s of non-silent input,
// raises them where the noise is inaudible (below the threshold of hearing or masked), lets
// transients through, never attenuates below 50 Hz, and can cut resonances in a range. Its
// latency is fixed at 2560 samples whatever the rate, so that old projects stay aligned.
//
// Threads: prepare, reset and the profile operations run while processing is suspended;
// process and startLearn on the audio thread; the settings, flags and learn progress are
// atomics; getProfileXml may run beside processing (the profile is published for it).
class NoiseReducerV1
{
public:
    static constexpr int fftSize = 2048;
    static constexpr int hopSize = 512;
    static constexpr int numBins = fftSize / 2 + 1;
    static constexpr int latencySamples = 2560;

    NoiseReducerV1();
    ~NoiseReducerV1();

    // Builds the per-rate tables and the transform, then resets. A transform that cannot be
    // had is logged and leaves the engine passing audio through untouched.
    void prepare (double sampleRate);
    // Clears everything that depends on the audio so far; the profile stays.
    void reset() noexcept;
    void startLearn (double seconds) noexcept RQ5_NONBLOCKING;
    void process (float* block, int numSamples, float amount) noexcept RQ5_NONBLOCKING;

    void setResonanceSettings (const LegacyResonanceSettings& settings) noexcept;
    LegacyResonanceSettings getResonanceSettings() const noexcept;

    // The profile as an element named tagName: "ready", "numBins", "sampleRate" and the
    // amplitudes in "profile".
    std::unique_ptr<juce::XmlElement> getProfileXml (const juce::String& tagName) const;
    // Loads a profile element; a refused one is logged and changes nothing.
    ProfileRestoreResult restoreProfileXml (const juce::XmlElement& element);
    void clearProfile();

    // The learned noise amplitudes (FFT magnitude units), for tests and the display.
    float getProfileAmplitude (int bin) const noexcept { return noiseProfile[(std::size_t) bin]; }

    LegacyDisplay& getDisplay() noexcept { return display; }
    const LegacyDisplay& getDisplay() const noexcept { return display; }

    std::atomic<bool> profileReady { false };
    std::atomic<bool> learning { false };
    std::atomic<int> learnSamplesRemaining { 0 }, learnSamplesTotal { 0 };
    std::atomic<float> learnProgress { 0.0f };

    // The noise delta: the output becomes what the noise reduction removes (editor).
    std::atomic<bool> noiseMonitor { false };

private:
    void processFrame (float amount) noexcept RQ5_NONBLOCKING;
    void computeMaskingThreshold() noexcept RQ5_NONBLOCKING;
    void applyNoiseGains (float amount, float transient, bool monitor) noexcept RQ5_NONBLOCKING;
    void synthesise() noexcept RQ5_NONBLOCKING;

    // Learning (NoiseReducerV1Learn.cpp).
    void updateLearn (int numSamples, float blockPeak) noexcept RQ5_NONBLOCKING;
    void accumulateLearnFrame() noexcept RQ5_NONBLOCKING;
    void buildProfile() noexcept RQ5_NONBLOCKING;
    void publishProfile() noexcept;
    void copyPublishedProfile (float* destination, bool& ready) const noexcept;

    std::unique_ptr<RealFFTV2> fft;
    double sampleRate = 44100.0;
    std::atomic<double> preparedRate { 44100.0 };
    double binHz = 44100.0 / fftSize;
    int bin50Hz = 0;

    // Frame coefficients exp (-hop / (rate * tau)), their values before the first prepare.
    float aprioriSmoothing = 0.98f;                // 0.575 s: decision-directed a-priori SNR
    float learnPowerSmoothing = 0.7f;              // 0.0326 s: learn smoothed power
    float learnMomentSmoothing = 0.95f;            // 0.2 s: learn mean and variance
    float resonanceAttack = 0.85f;                 // 0.0715 s
    float resonanceRelease = 0.92f;                // 0.139 s
    float posterioriSmoothing = 0.995f;            // 2 s: smoothed a-posteriori SNR
    float levelAttack = 0.0f, levelRelease = 0.0f; // per sample: 10 ms and 1 s

    std::vector<float> window;    // symmetric Hann
    std::vector<float> inputFifo; // time samples; fftSize used
    int inputFill = 0;
    std::vector<float> overlapAdd; // fftSize samples
    std::vector<float> outputRing; // latencySamples samples
    int ringWrite = 0, ringRead = 0, ringAvailable = 0;

    // Spectra, interleaved complex (fftSize + 2 floats).
    std::vector<float> spectrum, unprocessed, delayedProcessed, delayedUnprocessed, synthesis;
    bool delayedMonitor = false, delayedActive = false;

    // Per bin (numBins): linear FFT magnitudes unless said otherwise.
    std::vector<float> magnitudes, fluxMagnitudes;
    std::vector<float> noiseProfile;                        // the learned noise amplitude
    std::unique_ptr<std::atomic<float>[]> publishedProfile; // its copy for readers off the audio thread
    std::atomic<std::uint32_t> profileSequence { 0 };       // odd while the copy is being written
    std::vector<float> smoothedPosteriori, previousGain, previousMagnitude;
    std::vector<float> floorWeight, hearingThreshold, maskThreshold;
    std::vector<float> lsaQ, lsaV, lsaPosition, lsaE1, lsaApplied; // per-frame scratch of the gain passes

    // Learn statistics per bin, in power (|X|^2).
    std::vector<float> learnSmoothed, learnMinimum, learnMaximum, learnMean, learnVariance;
    LegacyQuantileHeaps learnQuantiles;
    int learnFrames = 0;

    // Critical bands for the masking threshold: first and last bin, centre frequency in Hz.
    static constexpr int numCriticalBands = 25;
    std::array<int, numCriticalBands> criticalFirst {}, criticalLast {};
    std::array<float, numCriticalBands> criticalCentre {}, bandEnergy {};
    std::array<float, 2 * numCriticalBands - 1> spreading {}; // by band distance target - source + 24

    float level = 0.0f;           // peak follower of the input, linear
    float overSubtraction = 2.0f; // the scale the last learn settled on
    float transientMeasure = 0.0f;

    std::atomic<bool> resonanceEnabled { false };
    std::atomic<float> resonanceAmount { 0.0f }, resonanceLowHz { 200.0f }, resonanceHighHz { 8000.0f };
    LegacyResonanceCut resonanceCut;

    LegacyDisplay display;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoiseReducerV1)
};
