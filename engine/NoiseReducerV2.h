#pragma once

#include "engine/AlignedBuffer.h"
#include "engine/BackgroundJobs.h"
#include "engine/EngineDisplay.h"
#include "engine/EngineTunables.h"
#include "engine/FloorSettings.h"
#include "engine/LearnUnitStatistics.h"
#include "engine/LineAwareProfile.h"
#include "engine/NoiseProfileStore.h"
#include "engine/OmLsaEstimator.h"
#include "engine/ProfileBuilder.h"
#include "engine/RealFFTV2.h"
#include "engine/SilenceMarker.h"
#include "engine/hum/HumCancellerSlot.h"
#include "engine/resonance/ResonanceStage.h"
#include "realtime/Nonblocking.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace juce
{
class XmlElement;
}
#include <string_view>
#include <vector>

// Second-generation noise reducer, one per channel: an STFT (Hann analysis and synthesis
// window, hop N/4, one frame of look-ahead) with a per-bin gain between analysis and
// synthesis. In High Quality a main engine also runs a low-band child engine with twice the
// FFT size below a crossover; both then output only what they remove, and the main engine
// subtracts the two removals from a delayed copy of its input.
//
// The role is fixed at construction. A main engine owns what only it uses (the low-band
// engine, the High Quality rings, the learn unit statistics, background jobs, hum canceller
// and display) in one part that a low-band engine never allocates; a low-band engine holds
// only the link to its main engine and the gate it follows while learning.
//
// prepare() and reset() run on the host's preparation thread; the processing entry points on
// the audio thread, where they never allocate, lock or wait.
class NoiseReducerV2
{
public:
    enum class Role
    {
        main,   // one per channel; owns a low-band engine
        lowBand // the child of a main engine, below the crossover in High Quality
    };

    explicit NoiseReducerV2 (Role role = Role::main);
    virtual ~NoiseReducerV2();

    NoiseReducerV2 (const NoiseReducerV2&) = delete;
    NoiseReducerV2& operator= (const NoiseReducerV2&) = delete;

    // Sizes everything for the sample rate (and prepares the child of a main engine). Throws
    // std::runtime_error("RealFFTV2: unsupported size or out of memory") when an FFT cannot be
    // built; the engine then holds no FFT and passes audio through unchanged until a
    // successful prepare.
    void prepare (double sampleRate);

    // Clears all streaming state of this engine and its child and drops the background jobs
    // posted before (a learn's build that has already finished is applied first); keeps
    // settings and profile.
    void reset();

    // Runs on every block before processBlock (hum cancellation and learning capture).
    void analyseBlock (float* block, int numSamples, float amount) noexcept RQ5_NONBLOCKING;

    // Processes one mono block in place; amount (0..1) is the noise-reduction amount.
    void processBlock (float* block, int numSamples, float amount) noexcept RQ5_NONBLOCKING;

    // Processes the first channel and copies the result to the others.
    void processBlock (float* const* channels, int numChannels, int numSamples, float amount) noexcept RQ5_NONBLOCKING;

    // Both channel engines of a stereo pair: analyseBlock on both, then, when both engines run
    // the same mode, FFT size and block length, a joint pass that analyses the two channels'
    // frames in lockstep (for the linked resonance stage); otherwise processBlock on each.
    static void processStereoBlock (NoiseReducerV2& left, NoiseReducerV2& right, float* blockL, int numSamplesL, float* blockR,
                                    int numSamplesR, float amount) noexcept RQ5_NONBLOCKING;

    // Changes one tunable (see EngineTunables::set), applies the block here and copies it to
    // the child with hq forced to 0. hq and xover_hz act at the next prepare().
    bool setTunable (std::string_view name, float value);
    const EngineTunables& getTunables() const noexcept { return tunables; }

    // Replaces the whole block (a background job's copy), like setTunable() for every value.
    void setTunables (const EngineTunables& block);

    // The noise floor the processor asks for, on the audio thread before each block (also
    // passed to the child). It takes effect unless a gain floor tunable overrides it.
    void setFloorSettings (const FloorSettings& settings) noexcept;
    FloorSettings getFloorSettings() const noexcept { return floorSettings; }

    // The resonance controls, on the audio thread before each block.
    void setResonanceSettings (const ResonanceSettings& settings) noexcept { resonance.setSettings (settings); }
    ResonanceSettings getResonanceSettings() const noexcept { return resonance.getSettings(); }

    // The resonance marks, from any thread when they change (see ResonanceStage::setMarks).
    void setResonanceMarks (const ResonanceMarks& marks) noexcept { resonance.setMarks (marks); }
    const ResonanceStage& getResonanceStage() const noexcept { return resonance; }

    // Offline, the audio thread waits for a background job at most this long before it
    // cancels the job.
    int backgroundWaitLimitMilliseconds = 30000;

    // Set before prepare() on an engine that is itself background work (learning from recorded
    // audio): it then runs no worker thread, records nothing and posts no jobs.
    bool runsBackgroundJobs = true;

    // Set before a learn on a main engine whose caller reads only this engine's profile (the
    // background jobs' temporary engines): its low-band engine then does not learn alongside.
    bool learnsLowBand = true;

    // Set by the processor every block: rendering offline (background jobs may be waited for)
    // and the other channel's engine of a linked stereo pair (or null). bypassedFlag is set by
    // the processor while the host bypasses the plug-in and consumed (cleared) by the next
    // analyseBlock() of at least one sample, which then resets what the gap interrupted.
    std::atomic<bool> nonRealtime { false };
    std::atomic<NoiseReducerV2*> partnerEngine { nullptr };
    std::atomic<bool> bypassedFlag { false };

    // The spectral gain stage (read access for tests and display).
    const OmLsaEstimator& getGainEstimator() const noexcept { return gainEstimator; }

    // Coefficients derived from the tunables for the current hop and sample rate.
    // Engine-level values derived from the tunables; the gain estimator's own constants are in
    // getGainEstimator().constants().
    struct DerivedValues
    {
        float envelopeUp = 0.0f;   // block envelope, 10 ms attack per sample
        float envelopeDown = 0.0f; // block envelope, 1 s release per sample
        int segmentLength = 0;     // learn statistics segment, frames
        int lowSegmentLength = 0;  // child only: short low segment, frames
        int unitFrames = 0;        // learn unit, frames
    };
    const DerivedValues& getDerivedValues() const noexcept { return derived; }

    // Band edges of the learning units (main engines), first 0, last getActiveBins(); built by
    // prepare(), empty for a child.
    const std::vector<int>& getLearnBandEdges() const noexcept;

    static constexpr int learnUnitHistory = 256;
    static constexpr int learnUnitFlagCapacity = 1024;
    static constexpr int highQualityChunk = 8192;

    // Latency in samples: N + N/4, or 1.25 times the child's FFT size in High Quality.
    int getLatencySamples() const noexcept;

    int getFftSize() const noexcept { return fftSize; }
    int getHopSize() const noexcept { return hopSize; }
    int getNumBins() const noexcept { return numBins; }
    int getActiveBins() const noexcept { return activeBins; }
    double getSampleRate() const noexcept { return sampleRate; }
    Role getRole() const noexcept { return role; }
    bool isMainEngine() const noexcept { return role == Role::main; }
    bool isChildEngine() const noexcept { return role == Role::lowBand; }
    bool isHighQualityActive() const noexcept { return hqActive; }
    bool isDeltaOutput() const noexcept { return deltaOutput; }
    bool isPrepared() const noexcept { return prepared; }
    bool hasFft() const noexcept { return fft != nullptr; }
    std::int64_t getInputSampleCount() const noexcept { return samplesIn; }

    // A main engine's low-band engine; null for a low-band engine.
    NoiseReducerV2* getLowEngine() noexcept { return mainParts != nullptr ? mainParts->lowEngine.get() : nullptr; }
    const NoiseReducerV2* getLowEngine() const noexcept { return mainParts != nullptr ? mainParts->lowEngine.get() : nullptr; }

    // Per-bin share of the removal this engine is responsible for (getActiveBins() values).
    const std::vector<float>& getCrossoverWeights() const noexcept { return crossoverWeight; }

    // Written by the editor: output what noise reduction removes, or what the resonance
    // stage removes, instead of the cleaned signal.
    std::atomic<bool> noiseMonitor { false };
    std::atomic<bool> resonanceMonitor { false };

    // The learned noise profile: stored independently of the FFT size, resampled to the bin
    // grid at every prepare, published lock-free for other threads.
    NoiseProfileStore& getProfileStore() noexcept { return profileStore; }

    // A new element (owned by the caller) holding the profile: in its own resolution with hum
    // data and the low-band engine's profile as "Low" (targetFftSize 0), or converted to
    // targetFftSize without either.
    std::unique_ptr<juce::XmlElement> getProfileXml (const juce::String& tagName, int targetFftSize) const;

    // Loads a profile element (and the low-band engine's from its "Low" child, or from the
    // element itself when it has none). A refused element changes nothing, in this engine or
    // its low-band engine, and writes one diagnostic line; the result carries that line.
    ProfileRestoreResult restoreProfileXml (const juce::XmlElement& element);

    // Forgets the profile of this engine and its low-band engine.
    void clearProfile();

    // The display spectra of a main engine (a low-band engine has none): the editor stores a
    // frame count into getDisplay().displayRequest and copies the spectra with
    // getDisplay().copyTo().
    EngineDisplay& getDisplay() noexcept { return mainPart().display; }
    const EngineDisplay& getDisplay() const noexcept { return mainPart().display; }

    // The hum canceller's place in a main engine (read access for tests and display); a
    // low-band engine has none and uses its main engine's lines.
    const HumCancellerSlot& getHumCanceller() const noexcept { return mainPart().humCanceller; }

    // The background jobs of a main engine (read access: timings and statistics of the last
    // collected job).
    const BackgroundJobs& getBackgroundJobs() const noexcept { return mainPart().backgroundJobs; }

    // A hum analysis is posted and not collected yet (main engines; audio thread or a caller
    // that feeds the blocks itself).
    bool isHumJobPending() const noexcept { return mainParts != nullptr && mainParts->backgroundJobs.isHumJobPending(); }
    // The masked learn's profile build is posted and not collected yet.
    bool isLearnJobPending() const noexcept;

private:
    NoiseProfileStore profileStore;

public:
    // A learned profile is present and in use; the engine is learning one.
    std::atomic<bool>& profileReady = profileStore.profileReady;
    std::atomic<bool> learning { false };

    //==========================================================================================
    // Learning (NoiseReducerV2Learning.cpp)

    // Values of learnState.
    enum LearnState
    {
        learnIdle = 0,    // nothing learned yet, or a manual learn (its end leaves the value)
        learnRunning = 1, // automatic learning in progress
        learnDone = 2,    // learned from enough noise-only audio
        learnShort = 3,   // learned, but only a short noise-only part was found
        learnFailed = 4   // failed or cancelled; the previous profile stays in use
    };

    // Starts learning a noise profile (audio thread). The duration is `seconds`, or learn_sec
    // when set, and at least learn_max_sec + 5 s of counted audio with automatic learning,
    // which normally ends earlier, as soon as it has found enough noise-only audio. A main
    // engine starts its low-band engine too. Until learning ends the engine passes audio
    // unchanged and the previous profile is not used.
    void startLearn (double seconds) noexcept RQ5_NONBLOCKING;

    // Counted samples still to learn, the progress (0..1) and the LearnState value; the
    // editor and, for a linked pair, the processor read them.
    std::atomic<int> remainingSamples { 0 };
    std::atomic<float> learnProgress { 0.0f };
    std::atomic<int> learnState { learnIdle };
    // Set when the unit history is full (or by the processor to end an automatic learn with
    // the outcome found so far); consumed by the next block or the pair reconciliation.
    std::atomic<bool> historyFull { false };
    // The profile is being built in the background after capture (masked learning), until the
    // result is collected.
    std::atomic<bool> building { false };

    // Every block counts as learning time, whatever its level (background engines that learn
    // from recorded audio set it).
    bool countAllBlocks = false;

    // Restricts the next learns' profile build to the frames marked non-zero (one byte per
    // frame, numbered from the learn's first frame); see ProfileBuilder::setLearnSchedule.
    // Allocates: before feeding audio, not on the audio thread.
    void setLearnSchedule (const std::uint8_t* learnable, int frameCount)
    {
        profileBuilder.setLearnSchedule (learnable, frameCount);
    }

    // Fixed at startLearn: automatic learning with noise-only detection and early stop. It
    // stays set after learning has ended.
    bool isAutoLearn() const noexcept { return autoLearn; }
    // The outcome decided but not yet acted on: 0 none, 1 enough noise-only audio, 2 short,
    // 3 too little.
    int getLearnOutcome() const noexcept { return learnOutcome; }
    // Seconds of the noise-only units found so far in this (or the last) learn; 0 for a
    // low-band engine, which keeps no unit statistics.
    float getNoiseOnlySeconds() const noexcept
    {
        return mainParts != nullptr ? mainParts->learnUnits.getNoiseOnlySeconds() : 0.0f;
    }

    // The linked stereo pair's learn and background jobs, for the processor after every linked
    // stereo block. When the engines are each other's partnerEngine and both learn
    // automatically: while both are learning with unit statistics and neither has an outcome
    // yet, it gives both the same progress and, once decided, the same outcome, so that both
    // finish in the same block; and once both hum jobs are done it has both channels collect
    // them in the same block. Otherwise it changes nothing.
    static void reconcileLinkedPairLearn (NoiseReducerV2& left, NoiseReducerV2& right) noexcept RQ5_NONBLOCKING;

    // Whether the last block counted as learning time, and the gate's block peak envelope.
    bool wasBlockCounted() const noexcept { return blockCounted; }
    float getBlockEnvelope() const noexcept { return blockEnvelope; }

    // Read access for tests and measurements. The unit statistics and the silence marker
    // belong to a main engine.
    const LearnUnitStatistics& getLearnUnitStatistics() const noexcept { return mainPart().learnUnits; }
    const ProfileBuilder& getProfileBuilder() const noexcept { return profileBuilder; }
    const SilenceMarker& getSilenceMarker() const noexcept { return mainPart().silenceMarker; }
    int getFramesAnalysedWhileLearning() const noexcept { return framesAnalysedWhileLearning; }

protected:
    // Builds the engine's FFT; a child asks its main engine, so tests can make either fail.
    virtual std::unique_ptr<RealFFTV2> createFft (int size);

    // Test access (through a subclass): every frame of `engine` applies these per-bin gains
    // (the last value repeats for the remaining bins) instead of the estimator's, as if a
    // profile were ready. Call after prepare(); prepare() keeps the values for the bins that
    // still exist. Not part of the product: nothing on the audio path checks for it.
    static void pinFrameGains (NoiseReducerV2& engine, const float* gains, int numGains);

private:
    struct FrameFlags
    {
        bool delta = false;         // the frame's output is its removal
        bool removes = false;       // the frame has something to remove
        bool resonance = false;     // the resonance stage is active for the frame
        bool resonanceDone = false; // a linked stereo pair already ran the stage on it
        bool noiseMonitor = false;
        bool displayCorrection = false; // High Quality: the frame's display correction is valid
    };

    // Lifecycle (NoiseReducerV2.cpp)
    void allocateFor (double newSampleRate);
    void releaseStreamingState() noexcept;
    void buildWindow();
    void applyTunables();
    void applyTunablesToBoth();
    void buildLearnBandEdges();
    void resetGainState() noexcept;
    // reset() without touching the background jobs (prepare hands a learn's build over).
    void resetStreamingState();

    // Framing (NoiseReducerV2Framing.cpp)
    static void runFrameLoop (NoiseReducerV2* const* engines, float* const* blocks, int numEngines, int numSamples,
                              float amount) noexcept RQ5_NONBLOCKING;
    void feedLearningChild (const float* block, int numSamples, float amount) noexcept RQ5_NONBLOCKING;
    void resetAfterBypass() noexcept RQ5_NONBLOCKING;
    void consumeInput (const float* source, int count) noexcept RQ5_NONBLOCKING;
    void analyseFrame (float amount) noexcept RQ5_NONBLOCKING;
    void computeFrameGains (float amount) noexcept RQ5_NONBLOCKING;
    void applyFrameGains (float amount, bool unity) noexcept RQ5_NONBLOCKING;
    static void runLinkedResonance (NoiseReducerV2& left, NoiseReducerV2& right) noexcept RQ5_NONBLOCKING;
    void synthesiseFrame() noexcept;
    void advanceInputFrame() noexcept;
    void emitOutput (float* destination, int count) noexcept RQ5_NONBLOCKING;
    bool gainsAvailable() const noexcept RQ5_NONBLOCKING;
    const float* displayInputMagnitudes() noexcept RQ5_NONBLOCKING;
    void computeDisplayCorrection (float amount, bool gainsApplied) noexcept RQ5_NONBLOCKING;
    const float* effectiveNoiseProfile() noexcept RQ5_NONBLOCKING;

    // Learning (NoiseReducerV2Learning.cpp)
    void updateBlockGate (const float* block, int numSamples) noexcept RQ5_NONBLOCKING;
    void captureLearnBlock (const float* block, int numSamples) noexcept RQ5_NONBLOCKING;
    void finishByOutcome() noexcept RQ5_NONBLOCKING;
    // Time up or outcome decided: progress full, learning off, the profile built and committed.
    void endLearningWithBuild() noexcept RQ5_NONBLOCKING;
    void abortLearning() noexcept RQ5_NONBLOCKING;
    void buildAndCommitProfile() noexcept RQ5_NONBLOCKING;
    void learnFrame() noexcept RQ5_NONBLOCKING;
    bool frameTouchesSilence() const noexcept;
    void decideOutcomeByTime() noexcept;
    bool partnerLearnsAutomatically() const noexcept;
    void stopLearningForPrepare() noexcept;
    void tellChildGateDecision() noexcept;
    static void reconcileLearnOutcome (NoiseReducerV2& left, NoiseReducerV2& right) noexcept RQ5_NONBLOCKING;
    static void reconcileBackgroundJobs (NoiseReducerV2& left, NoiseReducerV2& right) noexcept RQ5_NONBLOCKING;

    // Background jobs and the hum canceller (NoiseReducerV2Jobs.cpp)
    void prepareHumProcessing();
    // Drops every job in flight without waiting for the worker (prepare, reset, restore,
    // clear): a hum result never arrives; a learn's background build fails, unless it has
    // already finished, matches and applyFinishedLearn is set, when it is applied now.
    void dropBackgroundJobs (bool applyFinishedLearn) noexcept RQ5_NONBLOCKING;
    void loadHumCanceller() noexcept;
    void postHumJobAfterLearn() noexcept RQ5_NONBLOCKING;
    void postMaskedLearnJob() noexcept RQ5_NONBLOCKING;
    void postRecordingJob (HumJob& job) noexcept RQ5_NONBLOCKING;
    void collectLearnJob() noexcept RQ5_NONBLOCKING;
    bool waitForLearnJob (bool wait) noexcept RQ5_NONBLOCKING;
    bool learnResultMatches() noexcept RQ5_NONBLOCKING;
    void finishLearnJob (bool apply) noexcept RQ5_NONBLOCKING;
    bool commitJobProfile (const HumJob::ProfileResult& learned) noexcept RQ5_NONBLOCKING;
    void collectHumJob() noexcept RQ5_NONBLOCKING;
    void collectHumJobNow (bool wait) noexcept RQ5_NONBLOCKING;
    bool applyHumResult (const HumJob& job, const HumJob::CleanResult& result) noexcept RQ5_NONBLOCKING;
    void cancelHum (float* block, int numSamples, float amount) noexcept RQ5_NONBLOCKING;
    bool humProcessingOn() const noexcept;

    // High Quality (NoiseReducerV2HighQuality.cpp)
    void allocateHighQuality();
    void computeCrossoverWeights();
    static void processHighQuality (NoiseReducerV2* const* engines, float* const* blocks, int numEngines, int numSamples,
                                    float amount) noexcept RQ5_NONBLOCKING;
    void writeDry (const float* source, int count) noexcept RQ5_NONBLOCKING;
    void combineHighQuality (float* block, const float* childRemoval, int count, float amount) noexcept RQ5_NONBLOCKING;

    // What only a main engine has. Allocated at construction of a main engine and never for a
    // low-band engine, so the code that reaches it shows it is main-engine work.
    struct MainEngineParts
    {
        std::unique_ptr<NoiseReducerV2> lowEngine; // exists for the engine's whole life

        // High Quality: the dry path and the main removal delayed to the child's latency.
        int hqLatency = 0;
        std::vector<float> dryRing, parentDelayRing, startRamp;
        std::vector<float> childBlock; // the chunk handed to the low-band engine
        int dryMask = 0, parentDelayMask = 0;
        std::int64_t hqSamplesIn = 0, hqSamplesOut = 0;

        // Learn unit statistics and the digital silence they leave out (audio thread).
        std::vector<int> learnBandEdges;
        LearnUnitStatistics learnUnits;
        SilenceMarker silenceMarker;
        bool unitStatistics = false; // this learn collects unit statistics
        int inputFillAtLearnStart = 0;
        std::int64_t silencePositionAtLearnStart = 0;
        int framesBeforeFirstUnitFrame = 0;
        int framesSinceFirstUnitFrame = 0;
        double unitTimeOffset =
            0.0; // centre of unit frame f: (f + 0.5) * hop + unitTimeOffset, in input samples since the learn start

        BackgroundJobs backgroundJobs;
        HumCancellerSlot humCanceller;
        // Set by the linked pair reconciliation: collect the hum job now; finish the learn job
        // applying it (1) or failing it (2).
        int pairHumReady = 0, pairLearnResult = 0;
        EngineDisplay display;
        // Display frames while the canceller removes hum: the frame analysed again with the
        // removed hum added back, so that the input display shows the hum.
        AlignedBuffer displaySpectrum;
        std::vector<float> displayMagnitudes;
        std::int64_t humPositionAtReset = 0; // the canceller's input position of samplesIn 0
        // High Quality display frames: the ratio of both engines' combined gain to this engine's
        // own, for the frame being analysed and for the delayed frame being synthesised.
        std::vector<float> displayCorrection, displayCorrectionDelayed;
    };

    // What only a low-band engine has.
    struct LowBandParts
    {
        NoiseReducerV2* parentEngine = nullptr; // the main engine that owns this one
        bool followParentGate = false;          // while learning, count the blocks the parent counts
        bool parentGateDecision = false;        // the parent's decision for the current block
    };

    MainEngineParts& mainPart() noexcept
    {
        jassert (mainParts != nullptr);
        return *mainParts;
    }
    const MainEngineParts& mainPart() const noexcept
    {
        jassert (mainParts != nullptr);
        return *mainParts;
    }
    // The hum canceller whose lines the gain stage lowers the profile at: this engine's, or
    // its main engine's for a low-band engine (null for one standing alone).
    const HumCancellerSlot* mainHumCanceller() const noexcept;

    const Role role;
    const std::unique_ptr<MainEngineParts> mainParts; // null for a low-band engine
    LowBandParts lowBand;                             // unused by a main engine

    bool prepared = false;
    bool hqActive = false;
    bool deltaOutput = false;

    double sampleRate = 44100.0;
    int fftOrder = 11;
    int fftSize = 2048;
    int hopSize = 512;
    int numBins = 1025;
    int activeBins = 1025;

    std::unique_ptr<RealFFTV2> fft;
    std::vector<float> window;          // Hann, periodic in N (see buildWindow)
    std::vector<float> synthesisWindow; // window times 2/3, the overlap-add normaliser

    std::vector<float> inputFrame;
    int inputFill = 0;
    AlignedBuffer analysisSpectrum; // windowed frame, then its spectrum, then gains applied
    AlignedBuffer delayedSpectrum;  // the previous frame, synthesised next
    AlignedBuffer preResonance;     // delayedSpectrum before the resonance stage (monitors)
    AlignedBuffer synthesisFrame;   // inverse transform output
    std::vector<float> dryCopy, dryCopyDelayed;
    std::vector<float> magnitudes;
    std::vector<float> pinnedGains; // see pinFrameGains(); empty in the product
    std::vector<float> olaBuffer;
    std::vector<float> outFifo;
    int fifoMask = 0, fifoWrite = 0, fifoRead = 0, fifoCount = 0;
    std::int64_t samplesIn = 0;
    int skipFrames = 0;
    FrameFlags currentFrame, previousFrame;

    std::vector<float> crossoverWeight;

    EngineTunables tunables;
    DerivedValues derived;

    // Learning state, written on the audio thread only.
    ProfileBuilder profileBuilder;
    int learnTotalSamples = 0;
    bool previousProfileReady = false;
    int framesAnalysedWhileLearning = 0;
    bool autoLearn = false; // implies unit statistics, so a main engine
    bool maskedLearn = false;
    int learnOutcome = 0;
    float blockEnvelope = 0.0f;
    float lastBlockPeak = 0.0f;
    bool blockCounted = false;
    bool learnCaptureStarted = false;

    OmLsaEstimator gainEstimator;
    LineAwareProfile lineAwareProfile;

    bool displayFrame = false; // the frame being analysed and synthesised computes display data (main engines)

    ResonanceStage resonance;
    // Written by the processor before each block, read by the frame loop on the same thread.
    FloorSettings floorSettings;
};
