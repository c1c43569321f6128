#pragma once

#include "engine/hum/HumLineSet.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// One published copy of an engine's profile state, for readers on other threads.
struct ProfileSnapshot
{
    bool ready = false;
    int fftSize = 0;
    double sampleRate = 0.0; // 0 or below: the engine's own rate
    std::vector<float> profile;
    bool hasLines = false;
    HumLineSet lines;
    int cleanFftSize = 0;
    double cleanSampleRate = 0.0;
    std::vector<float> cleanProfile; // empty without lines
};

// The outcome of a profile restore: whether the element was taken and, when it was refused,
// why (the diagnostic line the restore writes to the log).
struct ProfileRestoreResult
{
    bool restored = false;
    juce::String refusal;

    explicit operator bool() const noexcept { return restored; }

    static ProfileRestoreResult accepted() { return { true, {} }; }
    static ProfileRestoreResult refused (const juce::String& reason) { return { false, reason }; }
};

// The learned noise profile of one engine (main or child) and everything kept with it: the
// profile as learned or restored, independent of the engine's FFT size and rate; its copy on
// the engine's bin grid; the hum lines with the hum-free ("clean") profile; the lock-free
// publication for readers on other threads; and the XML blob of the plug-in state.
//
// Threads. The audio thread commits learned profiles, applies hum results and retries
// deferred publications; the message thread restores and clears (with processing
// suspended). Neither touches the other's data concurrently, and readers on other threads
// only ever copy a published ProfileSnapshot. prepare() sizes every array, so commit,
// non-blocking publication, retry, rebuild and hum loading never allocate, lock or wait.
class NoiseProfileStore
{
public:
    // Largest profile a snapshot holds without allocating: a profile made at FFT size 16384
    // (the child engine at 192 kHz). Restored blobs are limited to 4097 bins anyway.
    static constexpr int maxProfileBins = 8193;
    static constexpr int numSnapshotSlots = 4;

    explicit NoiseProfileStore (bool isChildEngine);

    NoiseProfileStore (const NoiseProfileStore&) = delete;
    NoiseProfileStore& operator= (const NoiseProfileStore&) = delete;

    //==========================================================================================
    // Grid

    // Sizes the per-bin arrays for the engine's grid and converts the kept profile to it.
    // Throws std::length_error when activeBins exceeds maxProfileBins or is below 1.
    void prepare (int fftSize, int activeBins, double sampleRate);

    // Converts the kept profile (and the clean profile) to the grid: storedProfile,
    // effectiveProfile = storedProfile, line lowering inactive, line attenuation rebuilt.
    void rebuildForGrid() noexcept;

    // lineAttenuation = ln (clean / stored) where the stored profile exceeds the clean one, and
    // the clean-to-stored power ratio exp (2 lineAttenuation) the gain stage uses every frame.
    void rebuildLineAttenuation() noexcept;

    int getFftSize() const noexcept { return fftSize; }
    int getActiveBins() const noexcept { return activeBins; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isChild() const noexcept { return child; }

    //==========================================================================================
    // Gain stage and learning

    // A profile is present and in use. Learning clears it while it runs (and puts the old
    // value back when it aborts); commit and restore set it.
    std::atomic<bool> profileReady { false };

    // activeBins values each. Learning writes the new profile into the effective profile
    // before commitLearnedProfile(); the gain stage lowers it at hum lines.
    float* getEffectiveProfile() noexcept { return effectiveProfile.data(); }
    const float* getEffectiveProfile() const noexcept { return effectiveProfile.data(); }
    const float* getStoredProfile() const noexcept { return storedProfile.data(); }
    const float* getLineAttenuation() const noexcept { return lineAttenuation.data(); }
    const float* getLineCleanPowerRatio() const noexcept { return lineCleanPowerRatio.data(); }

    // Whether the gain stage currently lowers the effective profile at hum lines; it restores
    // the effective profile from the stored one once when the lowering stops.
    bool isLineLoweringActive() const noexcept { return lineLoweringActive; }
    void setLineLoweringActive (bool active) noexcept { lineLoweringActive = active; }

    // Makes the effective profile the engine's profile (audio thread). A child whose parent
    // has a ready profile first limits every value to
    // lowCeil · sqrt (0.25 · N / N_parent) · (the parent's profile on this grid); pass the
    // parent's store (nullptr for a main engine) and the low_ceil tunable. Publishes without
    // blocking; a failed publication stays pending. Returns whether it was published.
    bool commitLearnedProfile (const NoiseProfileStore* parent, float lowCeil) noexcept;

    // The profile as learned or restored, with the FFT size and rate it was made at (a rate
    // of 0 or below stands for the engine's rate).
    const std::vector<float>& getProfileSource() const noexcept { return profileSource; }
    int getSourceFftSize() const noexcept { return sourceFftSize; }
    double getSourceSampleRate() const noexcept { return sourceSampleRate; }

    // Writable source values (the hum result raises them at the lines); the size stays fixed.
    float* getProfileSourceValues() noexcept { return profileSource.data(); }

    //==========================================================================================
    // Hum lines

    bool areLinesLoaded() const noexcept { return linesLoaded; }
    const HumLineSet& getHumLines() const noexcept { return humLines; }
    const std::vector<float>& getCleanProfile() const noexcept { return cleanProfile; }
    int getCleanFftSize() const noexcept { return cleanFftSize; }
    double getCleanSampleRate() const noexcept { return cleanSampleRate; }

    // Keeps a hum result: the line set and the hum-free profile (numValues values made at
    // cleanFftSize and cleanSampleRate); marks the lines loaded. Does not rebuild or publish.
    // Returns false (changing nothing) when numValues is outside 0..maxProfileBins.
    bool loadHumData (const HumLineSet& lines, const float* clean, int numValues, int cleanFftSize,
                      double cleanSampleRate) noexcept;

    // Learning starts without lines.
    void unloadHumLines() noexcept { linesLoaded = false; }

    //==========================================================================================
    // Publication

    // Copies the profile state into a free snapshot slot and makes it current. Fails when
    // another publication is running or no slot is free; a non-blocking call then marks the
    // publication pending, a blocking call retries up to 100000 times, 1 ms apart.
    bool publishSnapshot (bool blocking) noexcept;

    // Runs a pending publication again (audio thread, start of every block).
    bool retryPendingPublication() noexcept;
    bool isPublicationPending() const noexcept { return publishPending.load(); }

    // Calls fn (const ProfileSnapshot&) with the current snapshot, which no writer touches
    // while fn runs. Returns false without calling fn when nothing was published yet.
    template <typename Fn>
    bool visitSnapshot (Fn&& fn) const
    {
        for (;;)
        {
            const int index = currentSlot.load();
            if (index < 0)
                return false;

            readerCounts[(size_t) index].fetch_add (1);

            if (currentSlot.load() == index)
            {
                struct Release
                {
                    std::atomic<int>& count;
                    ~Release() { count.fetch_sub (1); }
                } release { readerCounts[(size_t) index] };

                fn (static_cast<const ProfileSnapshot&> (slots[(size_t) index]));
                return true;
            }

            readerCounts[(size_t) index].fetch_sub (1);
        }
    }

    // A copy of the current snapshot, or before the first publication an empty, not-ready
    // profile of activeBins zeros on the engine's grid. Allocates.
    ProfileSnapshot readSnapshot() const;

    //==========================================================================================
    // State blob

    // The profile element of the plug-in state, from the current snapshot. targetFftSize 0
    // keeps the profile's own resolution and adds the "Hum" child when lines are kept; a
    // positive value converts the profile to that FFT size and leaves the hum data out. The
    // low band of a main engine is not included (the engine appends its child's element).
    std::unique_ptr<juce::XmlElement> toXml (const juce::String& tagName, int targetFftSize) const;

    struct RestoreContext
    {
        bool enginePrepared = false;                // otherwise a missing rate stays 0 (the engine's own)
        bool usesHumProcessing = false;             // main engine with a hum canceller
        bool humEnabled = false;                    // hum_enable on
        std::function<void()> cancelBackgroundJobs; // before the profile is replaced
        std::function<void()> loadHumCanceller;     // after a restore that loaded lines
    };

    // Loads a profile element into this engine. A refused element changes nothing and writes
    // one diagnostic line, which the result also carries; invalid hum data is dropped silently.
    // Publishes blocking.
    ProfileRestoreResult restoreFromXml (const juce::XmlElement& element, const RestoreContext& context);

    // Forgets the profile: zeros on the grid, not ready, no lines; publishes blocking. The
    // engine cancels its background jobs alongside.
    void clear() noexcept;

private:
    void fillSlot (ProfileSnapshot& slot) const noexcept;
    bool tryPublish() noexcept;
    double rateOr (double rate) const noexcept { return rate > 0.0 ? rate : sampleRate; }

    const bool child;
    int fftSize = 0;
    int activeBins = 0;
    double sampleRate = 44100.0;

    std::vector<float> profileSource; // capacity maxProfileBins
    int sourceFftSize = 0;
    double sourceSampleRate = 0.0;

    std::vector<float> storedProfile;
    std::vector<float> effectiveProfile;
    std::vector<float> lineAttenuation;
    std::vector<float> lineCleanPowerRatio; // 1 where lineAttenuation is 0
    std::vector<float> scratch;             // a profile on the grid (parent limit, clean profile)
    bool lineLoweringActive = false;

    bool linesLoaded = false;
    HumLineSet humLines;
    std::vector<float> cleanProfile; // capacity maxProfileBins
    int cleanFftSize = 0;
    double cleanSampleRate = 0.0;

    std::array<ProfileSnapshot, numSnapshotSlots> slots; // vectors with capacity maxProfileBins
    std::atomic<int> currentSlot { -1 };
    mutable std::array<std::atomic<int>, numSnapshotSlots> readerCounts {};
    std::atomic<int> writerBusy { 0 };
    std::atomic<bool> publishPending { false };
};
