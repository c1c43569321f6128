/*
 * Carries out one background job: an optional noise learn limited by a unit mask, then a hum
 * analysis whose lines are cancelled from a copy of the audio, so that profiles learned with and
 * without the hum can be compared bin by bin. runHumJob drives both stages, and each profile comes
 * from a temporary engine fed in small blocks. Everything is read from and written to the job
 * itself, with its cancel flag polled along the way. Storing done is the last step, because it
 * hands the results to the other thread.
 */
#include "engine/hum/HumJob.h"

#include "engine/FftOrder.h"
#include "engine/LineAwareProfile.h"
#include "engine/NoiseReducerV2.h"
#include "engine/ScopedFlushDenormals.h"
#include "engine/hum/HumCanceller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace
{
constexpr int feedBlockSize = 512;
constexpr int cancelCheckInterval = 8192;

using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Relaxed order is enough: the flag only asks for a stop and no other data is read on the strength
// of it.
bool cancelled (const HumJob& job) noexcept
{
    return job.cancelRequest.load (std::memory_order_relaxed) != 0;
}

enum class Resolution
{
    main,
    high // the low-band engine's, twice the frame size
};

int expectedFftSize (const HumJob& job, Resolution resolution)
{
    return resolution == Resolution::main ? job.fftSize : 1 << lowFftOrder (job.sampleRate);
}

// Learns a noise profile from samples[0 .. count) on a temporary engine of the resolution,
// every block counting, with the job's tunables but no hum removal, no High Quality, no
// automatic or timed learn and no unit counting. learnable (one byte per engine frame) limits
// the frames the profile is built from, when given. False when cancelled or when the engine
// did not end with a ready profile of the expected frame size.
bool learnOfflineProfile (const HumJob& job, const float* samples, int count, Resolution resolution,
                          const std::vector<std::uint8_t>* learnable, bool maskingOff, HumJob::ProfileResult& result)
{
    if (count < 1 || cancelled (job))
        return false;

    // Changes go to a copy, as the job's own tunables are needed again for the next profile. Hum
    // removal must be off here, or the profile of the unprocessed audio would already lack the hum
    // that compareProfiles measures.
    auto tunables = job.tunables;
    tunables.hq = 0.0f;
    tunables.learn_sec = 0.0f;
    tunables.nz_count = 0.0f;
    tunables.learn_auto = 0.0f;
    tunables.hum_enable = 0.0f;
    if (maskingOff)
        tunables.learn_mask = 0.0f;

    auto engine = std::make_unique<NoiseReducerV2> (resolution == Resolution::main ? NoiseReducerV2::Role::main
                                                                                   : NoiseReducerV2::Role::lowBand);
    engine->setTunables (tunables);
    engine->runsBackgroundJobs = false;
    engine->learnsLowBand = false;
    engine->countAllBlocks = true;
    engine->prepare (job.sampleRate);
    if (learnable != nullptr)
        engine->setLearnSchedule (learnable->data(), (int) learnable->size());
    // The learn is as long as the input: 480000 samples at 48 kHz make 10 s.
    engine->startLearn (count / job.sampleRate);

    const ScopedFlushDenormals noDenormals;
    std::vector<float> block ((size_t) feedBlockSize);
    for (int position = 0; position < count; position += feedBlockSize)
    {
        if (cancelled (job))
            return false;
        const int length = std::min (feedBlockSize, count - position);
        // The engine gets a writable copy, so the caller's samples stay as they are for later
        // passes. The last block may be short: 1000 samples give 512 and 488.
        std::copy (samples + position, samples + position + length, block.begin());
        engine->analyseBlock (block.data(), length, 0.0f);
        engine->processBlock (block.data(), length, 0.0f);
    }

    const auto& store = engine->getProfileStore();
    // A profile of another frame size would have different bins than the caller expects, so it
    // counts as a failure just like a cancelled or unfinished learn.
    if (cancelled (job) || ! engine->profileReady.load() || store.getSourceFftSize() != expectedFftSize (job, resolution))
        return false;

    result.values = store.getProfileSource();
    result.fftSize = store.getSourceFftSize();
    result.sampleRate = store.getSourceSampleRate() > 0.0 ? store.getSourceSampleRate() : engine->getSampleRate();
    return true;
}

// Learnable flags of the frames of a temporary engine of the resolution: a frame counts when
// its centre falls on a set entry of the unit mask.
std::vector<std::uint8_t> scheduleFromMask (const HumJob& job, int count, Resolution resolution)
{
    const int n = expectedFftSize (job, resolution), hop = n / 4;
    std::vector<std::uint8_t> learnable ((size_t) (count / hop + 1), 0);
    for (size_t i = 0; i < learnable.size(); ++i)
    {
        // With n = 2048, hop 512, no offset and segments of 1024 samples, frame 3 is centred on
        // 2560 and so belongs to entry 2. Centres before the first segment or past the last one
        // stay unlearnable.
        const double centre = (double) hop * (double) i + n / 2.0 - job.maskTimeOffset;
        if (centre < 0.0 || job.maskSegmentLength <= 0)
            continue;
        const auto entry = (std::int64_t) std::floor (centre / job.maskSegmentLength);
        if (entry < job.maskCount && entry < (std::int64_t) job.unitMask.size() && job.unitMask[(size_t) entry] != 0)
            learnable[i] = 1;
    }
    return learnable;
}

// When the high resolution is wanted as well, the pass succeeds only if both profiles do.
// job.learned is filled before the second is tried, so its contents alone do not show success.
bool runLearnPass (HumJob& job)
{
    // The mask's positions count from the start of the recording.
    const int usable = std::min (job.maxSampleCount, (int) job.samples.size());
    if (usable < 1 || job.maskCount < 1)
        return false;

    const float* samples = job.samples.data();
    const auto mainSchedule = scheduleFromMask (job, usable, Resolution::main);
    if (! learnOfflineProfile (job, samples, usable, Resolution::main, &mainSchedule, true, job.learned))
        return false;
    if (! job.alsoHighResolution)
        return true;

    // The other frame size has its own hop and frame centres, so the main schedule cannot be
    // reused.
    const auto highSchedule = scheduleFromMask (job, usable, Resolution::high);
    job.highLearnedValid = learnOfflineProfile (job, samples, usable, Resolution::high, &highSchedule, true, job.highLearned);
    return job.highLearnedValid;
}

// Learns the profiles of the unprocessed and the hum-cancelled tail and keeps their ratio, with
// the spectra of the found lines on the same bins.
bool compareProfiles (HumJob& job, const float* input, const float* clean, int count, Resolution resolution,
                      HumJob::CleanResult& result)
{
    HumJob::ProfileResult before, after;
    // Both learns must succeed with equally many bins, since the ratio pairs them by index.
    if (! learnOfflineProfile (job, input, count, resolution, nullptr, false, before)
        || ! learnOfflineProfile (job, clean, count, resolution, nullptr, false, after)
        || before.values.size() != after.values.size())
        return false;

    result.cleanRatio.resize (before.values.size());
    // A bin falling from 0.02 to 0.005 gets 0.25. Bins that were practically empty get 1, meaning
    // unchanged, which also avoids dividing by zero; a rise is capped at 1.
    for (size_t b = 0; b < before.values.size(); ++b)
        result.cleanRatio[b] = before.values[b] > 1e-20f ? std::min (after.values[b] / before.values[b], 1.0f) : 1.0f;
    result.fftSize = before.fftSize;
    result.sampleRate = before.sampleRate;

    if (! job.lineInfo.empty())
    {
        // Decibels to an amplitude factor: 6 dB is about 2. It scales both line spectra alike.
        const auto gain = (float) std::pow (10.0, job.tunables.d1_gain_db / 20.0);
        const int bins = (int) result.cleanRatio.size();
        result.allLines = buildLineSpectrum (job.lineInfo, bins, false, result.fftSize, result.sampleRate);
        result.uncancelledLines = buildLineSpectrum (job.lineInfo, bins, true, result.fftSize, result.sampleRate);
        for (auto* values : { &result.allLines, &result.uncancelledLines })
            for (auto& v : *values)
                v *= gain;
    }
    return true;
}

// Used before a run and after an exception, so half-written hum results are not left behind. The
// learned profiles are not touched: a failed analysis does not undo a finished learn.
void resetResults (HumJob& job)
{
    job.resultReady = false;
    job.main = {};
    job.high = {};
    job.highResultValid = false;
    job.lineInfo.clear();
    job.lines = HumLineSet {};
}

void analyseAndCompare (HumJob& job)
{
    // The requested range is cut to what the buffer holds: with 100000 samples, start 90000 and
    // count 20000, 10000 remain.
    const int available = std::max (0, std::min (job.count, (int) job.samples.size() - job.start));
    const float* input = job.samples.data() + job.start;
    if (! analyseHum (input, available, job.sampleRate, job.config, job.lines, job.lineInfo, job.stats, &job.cancelRequest)
        || cancelled (job))
        return;

    // The hum the canceller would have removed from this very audio.
    std::vector<float> clean (input, input + available);
    if (! cancelHumOffline (clean.data(), available, job.sampleRate, job.config, job.lines, &job.cancelRequest))
        return;

    // The canceller needs its first second or so to lock; the comparison starts after it.
    const int settle = std::min ((int) (1.5 * job.sampleRate), available / 4);
    const float* inputTail = input + settle;
    const float* cleanTail = clean.data() + settle;
    const int tailLength = available - settle;

    if (! compareProfiles (job, inputTail, cleanTail, tailLength, Resolution::main, job.main))
        return;
    // Set before the high resolution is tried, whose failure clears only highResultValid and
    // leaves the main result usable.
    job.resultReady = true;

    if (job.alsoHighResolution)
        job.highResultValid = compareProfiles (job, inputTail, cleanTail, tailLength, Resolution::high, job.high);
}
} // namespace

// The stages can throw, for instance when an allocation fails. Both are wrapped in a catch,
// because an exception leaving this noexcept function would end the process.
void runHumJob (HumJob& job) noexcept
{
    const auto started = Clock::now();
    resetResults (job);
    job.learnMilliseconds = job.totalMilliseconds = -1.0;

    // Each way out goes through here. A cancel may arrive after resultReady was set, so it is
    // checked once more before state is stored. The release order makes all earlier writes visible
    // to a thread that reads done with acquire.
    const auto finish = [&job, started]
    {
        if (cancelled (job))
            job.resultReady = false;
        job.totalMilliseconds = millisecondsSince (started);
        job.state.store (HumJob::done, std::memory_order_release);
    };

    if (job.learnPassRequested)
    {
        bool learned = false;
        try
        {
            learned = runLearnPass (job);
        }
        catch (...)
        {
            learned = false;
        }
        job.learnMilliseconds = millisecondsSince (started);
        if (! learned || cancelled (job))
        {
            job.resultReady = false;
            job.learnStatus.store (HumJob::learnFailed, std::memory_order_release);
            finish();
            return;
        }
        // Published ahead of the hum analysis, which leaves the learned profiles alone, so they
        // can be picked up before the whole job is done.
        job.learnStatus.store (HumJob::learnSucceeded, std::memory_order_release);
        if (! job.humAnalysisRequested)
        {
            finish();
            return;
        }
    }

    try
    {
        analyseAndCompare (job);
    }
    catch (...)
    {
        resetResults (job);
    }
    finish();
}

// Adds up the power of the lines in each bin and takes the root at the end, so two lines leaving 3
// and 4 in one bin give 5, whatever their phases.
std::vector<float> buildLineSpectrum (const std::vector<HumLineInfo>& lines, int numBins, bool uncancelledOnly, int fftSize,
                                      double sampleRate)
{
    std::vector<double> power ((size_t) std::max (0, numBins), 0.0);
    if (numBins > 0 && fftSize > 0 && sampleRate > 0.0)
    {
        const double binWidth = sampleRate / fftSize;
        for (const auto& line : lines)
        {
            // Written as a negated comparison so that a NaN amplitude is skipped along with zero
            // and negative ones.
            if ((uncancelledOnly && line.cancelled) || ! (line.amplitude > 0.0f) || ! std::isfinite (line.amplitude))
                continue;
            const double peak = (double) line.amplitude * fftSize / 4.0;
            const double low = std::min (line.lowHz, line.highHz) / binWidth,
                         high = std::max (line.lowHz, line.highHz) / binWidth;
            // Three bins on either side leave room for the main lobe. At 48 kHz and 2048 samples a
            // steady 100 Hz line lies at bin 4.27 and covers bins 1 to 8; the limits keep lines
            // near either end inside the array.
            const int first = std::max (0, (int) std::floor (low) - 3), last = std::min (numBins - 1, (int) std::ceil (high) + 3);
            for (int k = first; k <= last; ++k)
            {
                // The line sits anywhere in its drift range: the nearest point counts.
                const double distance = k < low ? low - k : (k > high ? k - high : 0.0);
                const double m = peak * LineAwareProfile::mainLobe ((float) distance);
                power[(size_t) k] += m * m;
            }
        }
    }

    std::vector<float> magnitudes (power.size());
    for (size_t k = 0; k < power.size(); ++k)
        magnitudes[k] = (float) std::sqrt (power[k]);
    return magnitudes;
}
