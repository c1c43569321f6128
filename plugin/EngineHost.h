#pragma once

#include "engine/NoiseReducerV2.h"
#include "engine/legacy/NoiseReducerV1.h"
#include "engine/resonance/ResonanceMarks.h"
#include "plugin/DisplaySpectra.h"
#include "plugin/EngineSnapshot.h"
#include "plugin/EngineStageSettings.h"
#include "plugin/LearnStatus.h"
#include "realtime/Nonblocking.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// Both generations' channel engines (two NoiseReducerV2, two NoiseReducerV1) and everything
// that depends on which generation is active: preparation, the quality tunable, the per-block
// settings and stereo link, learn start, profile elements, snapshots and latency. The rest of
// the processor never asks which generation runs.
//
// Threads: prepare, release, applyQuality, setDspVersion and the profile operations run on a
// non-audio thread while processing is suspended (the processor holds its state lock);
// process and markBypassed run on the audio thread; the learn flags and the monitor switches
// are atomics that any thread may set or read.
class EngineHost
{
public:
    // The first generation's fixed latency; also the floor of the dry delay capacity.
    static constexpr int legacyLatency = NoiseReducerV1::latencySamples;
    static constexpr double learnSeconds = 8.0;
    // The legacy engine's profile grid: 1025 bins of a 2048-point transform.
    static constexpr int legacyFftSize = 2048;

    EngineHost();

    //==============================================================================
    // Preparation

    // Sets the "hq" tunable of both second-generation engines (it acts at their next
    // prepare); the only place that sets it. Returns whether it changed.
    bool applyQuality (bool highQuality);
    // Whether applyQuality (highQuality) would change anything; reads only, so any thread may ask.
    bool qualityDiffers (bool highQuality) const;

    // Prepares all four engines for the rate and resets the parameter smoothers to `settings`.
    void prepare (double sampleRate, const EngineStageSettings& settings);

    // A changed quality: cancels a running or pending second-generation learn and prepares the
    // second-generation engines again at the prepared rate.
    void prepareSecondGenerationAgain();

    void release();

    bool isPrepared() const noexcept { return prepared; }

    // Samples of delay the active engines add: 2560 for the first generation, otherwise
    // engine L's (which depends on the rate and quality they were prepared with).
    int latency() const noexcept;

    // Samples the dry delay must hold to follow every engine and quality at this rate.
    static int dryDelayCapacity (double sampleRate);

    //==============================================================================
    // Engine generation: 1 the legacy engine (projects saved with it), 2 the second generation.
    int getDspVersion() const noexcept { return dspVersion.load(); }

    // Prepares the new generation's engines when prepared, carries each channel's profile
    // across when asked (the new generation's engines then hold exactly the old ones'
    // profiles), and cancels any learn request. The caller updates the latency.
    void setDspVersion (int version, bool carryProfile);

    //==============================================================================
    // Audio thread

    // The engine stage of one block: learn start, parameter smoothing, settings into the
    // engines, stereo link and noise reduction of channels 0 and 1. `inputChannels` is the
    // processor's input channel count (a learn waits for signal on those).
    void process (juce::AudioBuffer<float>& buffer, const EngineStageSettings& settings, bool bypassed, bool offline,
                  int inputChannels) noexcept RQ5_NONBLOCKING;

    // A block the host bypassed: the engines restart what depends on continuous audio.
    void markBypassed() noexcept RQ5_NONBLOCKING;

    //==============================================================================
    // Learn

    // A learn is wanted (the LEARN switch or button); the audio thread starts it.
    void requestLearn() noexcept { learnRequested = true; }
    // Cancels an armed second-generation learn that still waits for signal; true if one was armed.
    bool cancelArmedLearn() noexcept { return learnPending.exchange (false); }
    // Forgets requested and armed learns (restore, generation switch).
    void cancelLearnRequests() noexcept;
    bool isLearnPending() const noexcept { return learnPending.load(); }

    // A learn runs, waits for signal or builds its profile.
    bool isLearnBusy() const noexcept;
    // Ends a running automatic second-generation learn with what it has found so far.
    bool endAutomaticLearnNow() noexcept;
    // The last second-generation learn failed in either channel (and none waits to start).
    bool lastLearnFailed() const noexcept;

    // The active generation's learn as the editor shows it (left engine; either engine's build).
    LearnStatus learnStatus() const noexcept;
    // Noise-only audio the second-generation left engine found in its last learn. The audio
    // thread writes it: read it between blocks.
    float noiseOnlySeconds() const noexcept { return engineL.getNoiseOnlySeconds(); }

    // A second-generation channel engine's hum analysis of what it learned from is posted and
    // not collected yet.
    bool isHumJobPending (int channel) const noexcept { return getEngine (channel).isHumJobPending(); }
    // How long an offline block waits for a second-generation background job before it
    // cancels it; set before prepare.
    void setBackgroundWaitLimit (int milliseconds) noexcept;

    // The user's pinned and excluded resonance frequencies, for both second-generation engines;
    // the last ones set are kept for saving.
    void setResonanceMarks (const ResonanceMarks& marks);
    ResonanceMarks getResonanceMarks() const;

    //==============================================================================
    // Monitors (the DELTA buttons): the output becomes what noise reduction, or the resonance
    // stage, removes. The noise monitor is set in both generations, so that a switch of
    // generation keeps what is heard; only the second generation has a resonance stage.

    void setNoiseMonitor (bool on) noexcept;
    void setResonanceMonitor (bool on) noexcept;
    bool isNoiseMonitorOn() const noexcept;
    // Always false with the legacy engine.
    bool isResonanceMonitorOn() const noexcept;

    //==============================================================================
    // Profiles of the active generation

    // The channel's profile element named `tagName`, or nothing when it has none.
    std::unique_ptr<juce::XmlElement> profileElement (int channel, const juce::String& tagName) const;
    // The channel's profile element as its engine writes it (second generation: in the
    // profile's own resolution), also while it holds no finished learn ("ready" 0).
    std::unique_ptr<juce::XmlElement> writeProfile (int channel, const juce::String& tagName) const;
    // Loads the channel's profile from an element; a refused element changes nothing, and the
    // result carries the engine's reason.
    ProfileRestoreResult restoreProfile (int channel, const juce::XmlElement& element);
    // The channel's engine has a learned profile in use.
    bool hasProfile (int channel) const noexcept;
    void clearProfiles();

    // Generation and profiles as one unit (undo of learn and engine switch); the caller fills
    // in and restores what the processor itself owns.
    EngineSnapshot captureSnapshot() const;
    void restoreSnapshot (const EngineSnapshot& snapshot);

    //==============================================================================
    // Display data (the editor, message thread)

    // What the editor asks for on every refresh: more frames than arrive between two refreshes,
    // so the data keeps flowing while the editor is open and stops soon after it closes.
    static constexpr int displayFramesPerRequest = 16;

    // Asks the active generation's left engine for display data of its next frames.
    void requestDisplayFrames() noexcept;

    // Copies the left channel's spectra published last; false (destination unchanged) while the
    // audio thread holds the display lock.
    bool copyDisplaySpectra (DisplaySpectra& destination) const;

    //==============================================================================
    NoiseReducerV2& getEngine (int channel) noexcept { return channel == 0 ? engineL : engineR; }
    const NoiseReducerV2& getEngine (int channel) const noexcept { return channel == 0 ? engineL : engineR; }
    NoiseReducerV1& getLegacyEngine (int channel) noexcept { return channel == 0 ? legacyEngineL : legacyEngineR; }
    const NoiseReducerV1& getLegacyEngine (int channel) const noexcept { return channel == 0 ? legacyEngineL : legacyEngineR; }

private:
    void prepareLegacy();
    void prepareSecondGeneration();
    void carryProfiles (int toVersion);
    void startRequestedLearn (const juce::AudioBuffer<float>& buffer, bool bypassed, int inputChannels) noexcept;
    bool isLegacy() const noexcept { return dspVersion.load() == 1; }

    NoiseReducerV1 legacyEngineL, legacyEngineR;
    NoiseReducerV2 engineL, engineR;
    std::atomic<int> dspVersion { 2 };

    std::atomic<bool> learnRequested { false };
    std::atomic<bool> learnPending { false };

    ResonanceMarks resonanceMarks;
    juce::CriticalSection marksLock;

    double sampleRate = 44100.0;
    bool prepared = false;

    // One value per block, ramped over 20 ms so that switching noise reduction never clicks.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amountSmoother, legacyResonanceAmountSmoother,
        resonanceDepthSmoother;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineHost)
};
