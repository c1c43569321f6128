#pragma once

#include "plugin/AbStore.h"
#include "plugin/DisplaySpectra.h"
#include "plugin/DryDelay.h"
#include "plugin/EngineSnapshot.h"
#include "plugin/Equaliser.h"
#include "plugin/LearnStatus.h"
#include "plugin/ParameterTable.h"
#include "plugin/ParameterUndo.h"
#include "plugin/StageSettings.h"
#include "plugin/StepHistory.h"
#include "realtime/Nonblocking.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

// The engines and the records only they read stay behind the processor: its users see
// plugin-level types only.
class EngineHost;
struct ResonanceMarks;

// The plug-in's audio processor: parameters, the signal chain, latency and bypass.
class CalmoraAudioProcessor : public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener,
                              public juce::AsyncUpdater,
                              public juce::Timer
{
public:
    CalmoraAudioProcessor();
    ~CalmoraAudioProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) RQ5_NONBLOCKING override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) RQ5_NONBLOCKING override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }

    //==============================================================================
    // The editor comes from the factory the plug-in formats' entry point sets; the processor
    // never depends on an editor existing. Without one (the renderer, processor-only tests) the
    // framework's generic parameter editor stands in.
    using EditorFactory = juce::AudioProcessorEditor* (*) (CalmoraAudioProcessor&);
    void setEditorFactory (EditorFactory factory) noexcept { editorFactory = factory; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "RQ-5"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool supportsDoublePrecisionProcessing() const override { return false; }
    void reset() override {}

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Strict VST3 hosts refuse a program without a name; the name is not part of the state.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    //==============================================================================
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // setStateInformation with its outcome: `refusal` is the logged line when the state was
    // refused as a whole (or its parameters could not be replaced); `profileRefusals` the
    // reasons of profile elements an engine refused (that channel is left without a profile).
    struct StateRestoreResult
    {
        juce::String refusal;
        juce::StringArray profileRefusals;
    };
    StateRestoreResult restoreState (const void* data, int sizeInBytes);

    //==============================================================================
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    //==============================================================================
    // Undo history. Every user action becomes one named step; the message thread drives it.
    void commitStep();
    bool undoOrRedo (bool isUndo);
    bool canUndo() const { return stepHistory.canUndo(); }
    bool canRedo() const { return stepHistory.canRedo(); }
    orvo::StepHistory& getStepHistory() noexcept { return stepHistory; }
    orvo::ParameterUndo& getParameterUndo() noexcept { return parameterUndo; }

    // Compared before and after a step to drop steps that changed nothing.
    juce::String stateFingerprint();

    // True while a learn runs or waits for signal; undo and redo are refused meanwhile.
    // Virtual so that tests can stand in for a running learn.
    virtual bool isLearnBusy() const;

    // A second-generation learn is armed and waits for audio.
    bool isLearnPending() const noexcept;

    // The learn of the active engine generation as the LEARN button shows it; any thread.
    LearnStatus getLearnStatus() const noexcept;
    // Noise-only audio the last second-generation learn found. The audio thread writes it:
    // read it between blocks (the renderer's report).
    float getLearnedNoiseOnlySeconds() const noexcept;
    // The channel's second-generation engine still analyses the hum of what it learned from;
    // the result arrives with a later block.
    bool isHumAnalysisPending (int channel) const noexcept;

    // The DELTA monitors: the output becomes what noise reduction, or the resonance stage,
    // removes. The noise monitor holds for both generations; only the second generation has a
    // resonance stage, so its monitor reads as off with the legacy engine. Any thread.
    void setNoiseMonitor (bool on) noexcept;
    void setResonanceMonitor (bool on) noexcept;
    bool isNoiseMonitorOn() const noexcept;
    bool isResonanceMonitorOn() const noexcept;

    // One channel's noise profile (0 = left, 1 = right) of the active engine generation, for
    // profile files. Loading holds the state lock and suspends processing; a refused element
    // changes nothing, and the result carries the engine's reason (empty when it gave none).
    struct ProfileLoadResult
    {
        bool restored = false;
        juce::String refusal;
    };
    ProfileLoadResult loadNoiseProfile (int channel, const juce::XmlElement& element);
    // The element as the engine writes it, named `tagName`, also while it holds no finished
    // learn ("ready" 0); nothing when the engine has nothing to write.
    std::unique_ptr<juce::XmlElement> saveNoiseProfile (int channel, const juce::String& tagName) const;
    // The channel's engine has a learned profile in use.
    bool hasNoiseProfile (int channel) const noexcept;

    // Offline, a block waits at most this long for the engines' background analysis before
    // it cancels it (a host's bound; the renderer waits longer). Set before prepareToPlay.
    void setBackgroundWaitLimit (int milliseconds) noexcept;

    // Display data for the editor: on every refresh it asks for the next frames and copies
    // the spectra (false while the audio thread holds the lock).
    void requestDisplayFrames() noexcept;
    bool copyDisplaySpectra (DisplaySpectra& destination) const;

    // Engine generation: 1 the legacy engine (projects saved with it), 2 the second generation.
    // With carryProfile each channel's learned profile moves to the new generation's engine.
    void setDspVersion (int version, bool carryProfile);

    // The user's confirmed switch of a legacy project to the second generation, one undoable
    // step "Switch engine": profiles carried, and the first time in a project the legacy
    // resonance settings carried into the resonance module. False when already there.
    bool switchToSecondGeneration();

    // Learned profiles, engine generation and rsCarried as one unit (undo of learn and switch).
    EngineSnapshot captureEngineSnapshot();
    void restoreEngineSnapshot (const EngineSnapshot& snapshot);
    void clearProfiles();

    // The LEARN button: arms a learn (it starts with the first block that carries signal),
    // cancels an armed one, or ends a running automatic learn with what it has found.
    void toggleLearn();

    // Source presets: the editor's choice as one undoable step.
    void selectSource (int index);

    // Pinned and excluded resonance frequencies, saved with the project. The record is the
    // resonance stage's own (engine/resonance/ResonanceMarks.h): only code that sees the engine
    // (the state, tests) builds one.
    ResonanceMarks getResonanceMarks() const;
    void setResonanceMarks (const ResonanceMarks& marks);

    // A/B settings slots (message thread). Each flip or copy is one undoable step; all are
    // refused while a restored state's slots still wait for the message thread.
    int activeSlot() const { return abStore.activeSlot(); }
    bool selectSlot (int index);
    bool copyActiveToOther();
    // The slots of a restored state (an invalid or foreign tree empties them); parameters are
    // left alone, they come with the state.
    void applyRestoredTree (const juce::ValueTree& tree);
    void refreshSavedTree();
    // The live slot tree, and the one a save writes ("OrvoAB", values as exact texts).
    const juce::ValueTree& getAbSlotTree() const noexcept { return abStore.getSlotTree(); }
    juce::ValueTree getSavedAbTree() const;

    juce::int64 getPublishedProfileGeneration() const noexcept { return publishedProfileGeneration.load(); }
    bool isRsCarried() const noexcept { return rsCarried.load(); }
    bool isAbTreePending() const noexcept { return abStore.isRestoredTreePending(); }

    //==============================================================================
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    double getStoredSampleRate() const noexcept { return storedSampleRate; }
    int getDspVersion() const noexcept;
    juce::CriticalSection& getStateLock() noexcept { return stateLock; }

    // The identifiers the processor listens to: learn, source, quality and the equaliser bands'
    // shapes (types, frequencies, gains, Qs); the rest are polled by the audio thread.
    static const std::array<const char*, 17> listenedParameterIds;

private:
    // Tests reach the engines through it (tests/support/EngineAccess.h).
    friend struct ProcessorTestAccess;

    void announceParameterValuesToLv2Host();
    bool highQualityRequested() const noexcept { return parameterReader.isOn (ParameterIds::Index::quality); }
    bool bypassRequested() const noexcept { return parameterReader.isOn (ParameterIds::Index::hostBypass); }

    void updateLatency();
    void applyQualityChange();
    static void replaceNonFinite (juce::AudioBuffer<float>& buffer, int numChannels) noexcept;
    void feedDryDelay (const juce::AudioBuffer<float>& buffer) noexcept;
    void growDryBuffer (int numSamples) noexcept;
    void applyEqualiser (juce::AudioBuffer<float>& buffer) noexcept;
    void applyOutputGain (juce::AudioBuffer<float>& buffer) noexcept;
    void crossFadeToDry (juce::AudioBuffer<float>& buffer) noexcept;
    juce::String resonanceMarksXml() const;
    void raiseProfileGeneration();
    void applySourceChange();
    void runLearnTracking();
    void autoEnableNoiseReduction (juce::UndoManager* undoManager);

    //==============================================================================
    orvo::StepHistory stepHistory;
    juce::AudioProcessorValueTreeState parameters;
    orvo::ParameterUndo parameterUndo;

    // Raw parameter values, read lock-free on the audio thread.
    ParameterReader parameterReader;

    // The engines of both generations; held by pointer so that this header needs none of
    // their headers.
    std::unique_ptr<EngineHost> engines;
    std::atomic<bool> rsCarried { false };
    std::atomic<bool> learnSwitchReset { false };
    std::atomic<juce::int64> profileGeneration { 1 };
    // Learn undo tracking: a learn that ran becomes one undo step with before/after snapshots.
    std::atomic<bool> learnActive { false };
    bool snapshotHeld = false;
    int idleTicks = 0;
    EngineSnapshot preLearnSnapshot;
    std::atomic<juce::int64> publishedProfileGeneration { 1 };

    std::atomic<int> lastAppliedSource { 0 };
    std::atomic<bool> sourceApplySuppressed { false };

    Equaliser equaliser;
    // Set by the parameter listener when a band's shape changes; the next block designs it.
    // Starts set, for hosts that process without a prepare.
    std::atomic<bool> equaliserShapeChanged { true };

    double storedSampleRate = 44100.0;
    int storedBlockSize = 512;
    std::atomic<bool> prepared { false };

    juce::CriticalSection stateLock;
    AbStore abStore { parameters, stepHistory.getMainUndoManager() };

    EditorFactory editorFactory = nullptr;

    DryDelay dryDelay;
    int reportedLatency = -1;
    juce::AudioParameterBool* bypassParameter = nullptr;
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassMix;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalmoraAudioProcessor)
};
