/*
 * Reduces steady noise in a stream by editing overlapping FFT frames in place of the samples.
 * Incoming samples collect in a FIFO; each time it fills, a frame is windowed, transformed and
 * given per-bin gains derived from a noise profile, while the frame before it is resynthesised
 * into a ring that feeds the output. That one-frame delay lets the resonance cut use newer
 * magnitudes than the spectrum it edits. Preparation has to come first, since it creates the
 * transform and the tables for the rate and ends with a reset. Controls and status flags are read
 * through atomics.
 */
#include "engine/legacy/NoiseReducerV1.h"

#include "engine/E1Table.h"
#include "engine/FastMath.h"
#include "engine/LoopHints.h"
#include "engine/ScopedFlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double pi = 3.141592653589793238463;
constexpr float tinyPower = 1.0e-12f;
constexpr float tinyAmplitude = 1.0e-10f;
constexpr float activeAmount = 1.0e-6f;

// No real recording comes near 120 dB above full scale; beyond it a sample would overflow the
// frame powers to infinity and the estimator's state to NaN.
constexpr float sampleLimit = 1.0e6f;

// NaN and infinity become silence, not the limit; a single NaN would otherwise persist in the
// recursive smoothers.
float sanitised (float x) noexcept
{
    return std::isfinite (x) ? std::clamp (x, -sampleLimit, sampleLimit) : 0.0f;
}

// Weight of the old value in a smoother that runs once per hop, with `seconds` as its time
// constant. At 48 kHz a hop of 512 samples lasts 10.7 ms, so 0.2 s gives exp (-0.053) = 0.948.
float frameCoefficient (double sampleRate, double seconds)
{
    return (float) std::exp (-NoiseReducerV1::hopSize / (sampleRate * seconds));
}

// The log-spectral amplitude gain factor exp (E1 (v) / 2).
float bark (double hz)
{
    // Converts a frequency to the Bark scale of critical bands; 1000 Hz comes out at about 8.5.
    return (float) (13.0 * std::atan (0.00076 * hz) + 3.5 * std::atan ((hz / 7500.0) * (hz / 7500.0)));
}
} // namespace

NoiseReducerV1::NoiseReducerV1()
{
    // The Hann window is symmetric, with zeros at both ends, and is applied twice: before the
    // forward transform and after the inverse one.
    window.resize ((std::size_t) fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(std::size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / (fftSize - 1)));

    inputFifo.assign (2 * (std::size_t) fftSize, 0.0f);
    overlapAdd.assign ((std::size_t) fftSize, 0.0f);
    outputRing.assign ((std::size_t) latencySamples, 0.0f);
    // Each holds either fftSize samples or fftSize / 2 + 1 complex bins, and the latter need two
    // more floats.
    for (auto* v : { &spectrum, &unprocessed, &delayedProcessed, &delayedUnprocessed, &synthesis })
        v->assign ((std::size_t) fftSize + 2, 0.0f);
    for (auto* v : { &magnitudes, &fluxMagnitudes, &noiseProfile, &smoothedPosteriori, &previousGain, &previousMagnitude,
                     &floorWeight, &hearingThreshold, &maskThreshold, &learnSmoothed, &learnMinimum, &learnMaximum, &learnMean,
                     &learnVariance, &lsaQ, &lsaV, &lsaPosition, &lsaE1, &lsaApplied })
        v->assign ((std::size_t) numBins, 0.0f);
    publishedProfile = std::make_unique<std::atomic<float>[]> ((std::size_t) numBins);
    for (int k = 0; k < numBins; ++k)
        publishedProfile[(std::size_t) k].store (0.0f, std::memory_order_relaxed);

    // The table is indexed by target band minus source band, shifted so that the most negative
    // distance lands on 0. Distance 0 gives 1, one band up about 0.11 and one band down about
    // 0.0026, as power factors.
    for (int d = -(numCriticalBands - 1); d <= numCriticalBands - 1; ++d)
    {
        // Masking spreads 9.6 dB per band upwards and 25.9 dB per band downwards.
        const double db = d >= 0 ? -10.0 * 0.96 * d : 27.0 * 0.96 * d;
        spreading[(std::size_t) (d + numCriticalBands - 1)] = (float) std::pow (10.0, db / 10.0);
    }

    levelAttack = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.01)));
    levelRelease = (float) (1.0 - std::exp (-1.0 / sampleRate));
}

NoiseReducerV1::~NoiseReducerV1() = default;

// Rebuilds what depends on the sample rate, then clears the running state. It allocates and can
// log, so it must not run on the audio thread or alongside process().
void NoiseReducerV1::prepare (double newSampleRate)
{
    learning = false;

    // The comparison also turns a NaN rate into 1, which keeps the divisions below finite.
    sampleRate = newSampleRate >= 1.0 ? newSampleRate : 1.0;
    preparedRate.store (sampleRate);
    binHz = sampleRate / fftSize;

    // Time constants are given in seconds so that the smoothing sounds alike at different rates.
    // At 44.1 kHz the a-priori factor is about 0.98, and the resonance attack and release are
    // about 0.85 and 0.92, the defaults of LegacyResonanceCut::Frame.
    aprioriSmoothing = frameCoefficient (sampleRate, 0.575);
    learnPowerSmoothing = frameCoefficient (sampleRate, 0.0326);
    learnMomentSmoothing = frameCoefficient (sampleRate, 0.2);
    resonanceAttack = frameCoefficient (sampleRate, 0.0715);
    resonanceRelease = frameCoefficient (sampleRate, 0.139);
    posterioriSmoothing = frameCoefficient (sampleRate, 2.0);
    levelAttack = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.01)));
    levelRelease = (float) (1.0 - std::exp (-1.0 / sampleRate));

    // The transform size is fixed, so one instance outlives rate changes. If creation throws, the
    // pointer stays null, process() leaves its blocks untouched, and the next prepare tries again.
    if (fft == nullptr)
    {
        try
        {
            fft = std::make_unique<RealFFTV2> (fftSize);
        }
        catch (const std::exception& e)
        {
            juce::Logger::writeToLog (juce::String ("[RQ-5] prepareToPlay: ") + e.what());
        }
    }

    display.prepare (sampleRate);
    resonanceCut.prepare (sampleRate);

    // A learn of 8 s must never allocate; rates beyond 768 kHz keep the quantile of the first
    // 8 s at 768 kHz worth of frames.
    const double learnRate = std::min (sampleRate, 768000.0);
    // At 96 kHz 8 s are 1500 hops, so 1564 values per bin are reserved; at 48 kHz the 814 needed
    // are raised to 1024.
    const int learnFrameCapacity = std::max (1024, (int) std::ceil (learnRate * 8.0 / hopSize) + 64);
    if (learnQuantiles.capacity() != learnFrameCapacity)
        learnQuantiles.reserve (numBins, learnFrameCapacity);

    for (int j = 0; j < numBins; ++j)
    {
        const double hz = j * binHz;

        // Threshold of hearing (dB SPL, 96 dB at full scale) as an FFT amplitude.
        const double f = std::max (20.0, hz) / 1000.0;
        // The frequency is held at 20 Hz or more because the first term grows without limit
        // towards 0 Hz, where bin 0 lies.
        const double athDb =
            3.64 * std::pow (f, -0.8) - 6.5 * std::exp (-0.6 * (f - 3.3) * (f - 3.3)) + 0.001 * std::pow (f, 4.0);
        hearingThreshold[(std::size_t) j] = (float) (1024.0 * std::pow (10.0, (athDb - 96.0) / 20.0));

        // Highs tolerate a higher floor than the voice range.
        floorWeight[(std::size_t) j] = (float) (0.05 + 0.3 * std::clamp ((hz - 3000.0) / 5000.0, 0.0, 1.0));
    }

    // Critical bands: 25 equal steps of the Bark scale up to 24 Bark.
    int previousLast = 0;
    // The bin counter skips DC and runs on across the bands, so a bin claimed by this loop goes to
    // one band only. At 44.1 kHz the first band ends at 0.96 Bark and takes bins 1 to 4.
    int j = 1;
    for (int m = 0; m < numCriticalBands; ++m)
    {
        const float upper = (float) (m + 1) * 24.0f / numCriticalBands;
        int first = -1, last = -1;
        while (j < numBins && bark (j * binHz) < upper)
        {
            if (first < 0)
                first = j;
            last = j;
            ++j;
        }
        // A band can be narrower than a bin, or lie beyond the last bin. It then borrows the bin
        // after the previous band without advancing j, so the next band may use that bin too, and
        // the range is never empty.
        if (first < 0)
            first = last = std::min (previousLast + 1, numBins - 1);
        criticalFirst[(std::size_t) m] = first;
        criticalLast[(std::size_t) m] = last;
        criticalCentre[(std::size_t) m] = (float) std::sqrt (std::max (1.0, first * binHz * last * binHz));
        previousLast = last;
    }

    bin50Hz = std::min (numBins - 1, (int) std::floor (50.0 / binHz));

    reset();
}

// Drops the signal history but keeps the noise profile and its ready flag, so a learned profile
// survives a reset.
void NoiseReducerV1::reset() noexcept
{
    std::fill (inputFifo.begin(), inputFifo.end(), 0.0f);
    std::fill (overlapAdd.begin(), overlapAdd.end(), 0.0f);
    std::fill (outputRing.begin(), outputRing.end(), 0.0f);
    for (auto* v : { &spectrum, &unprocessed, &delayedProcessed, &delayedUnprocessed, &synthesis })
        std::fill (v->begin(), v->end(), 0.0f);
    for (auto* v : { &magnitudes, &fluxMagnitudes, &previousMagnitude, &maskThreshold, &learnSmoothed, &learnMinimum,
                     &learnMaximum, &learnMean, &learnVariance })
        std::fill (v->begin(), v->end(), 0.0f);
    // With the previous magnitudes at 0, this gain contributes nothing to the first frame's SNR
    // estimate.
    std::fill (previousGain.begin(), previousGain.end(), 1.0f);
    // A start value of 10 gives the floor calculation full confidence and passes the masking test
    // of 3 from the first frame on.
    std::fill (smoothedPosteriori.begin(), smoothedPosteriori.end(), 10.0f);
    learnQuantiles.clear();
    resonanceCut.reset();

    // 2048 zeros queued ahead of the first synthesised hop, which itself lags the analysis by
    // one hop: 2560 samples in all.
    ringRead = 0;
    ringWrite = fftSize;
    ringAvailable = fftSize;
    inputFill = 0;
    delayedMonitor = delayedActive = false;

    learning = false;
    learnFrames = 0;
    level = 0.0f;
    overSubtraction = 2.0f;
    transientMeasure = 0.0f;
}

// The fields are separate relaxed atomics, so a reader on another thread can briefly see new
// values mixed with old ones.
void NoiseReducerV1::setResonanceSettings (const LegacyResonanceSettings& settings) noexcept
{
    resonanceEnabled.store (settings.enabled, std::memory_order_relaxed);
    resonanceAmount.store (settings.amount, std::memory_order_relaxed);
    resonanceLowHz.store (settings.lowHz, std::memory_order_relaxed);
    resonanceHighHz.store (settings.highHz, std::memory_order_relaxed);
}

LegacyResonanceSettings NoiseReducerV1::getResonanceSettings() const noexcept
{
    LegacyResonanceSettings s;
    s.enabled = resonanceEnabled.load (std::memory_order_relaxed);
    s.amount = resonanceAmount.load (std::memory_order_relaxed);
    s.lowHz = resonanceLowHz.load (std::memory_order_relaxed);
    s.highHz = resonanceHighHz.load (std::memory_order_relaxed);
    return s;
}

//==============================================================================
void NoiseReducerV1::process (float* block, int numSamples, float amount) noexcept RQ5_NONBLOCKING
{
    // Before a successful prepare there is no transform, and the block passes through unchanged
    // and undelayed.
    if (block == nullptr || numSamples <= 0 || fft == nullptr)
        return;

    const ScopedFlushDenormals flushDenormals;
    amount = std::isfinite (amount) ? std::clamp (amount, 0.0f, 1.0f) : 0.0f;

    float peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        peak = std::max (peak, std::abs (sanitised (block[i])));

    // Follows the block peak with a time constant of 10 ms when rising and 1 s when falling.
    const float coefficient = peak > level ? levelAttack : levelRelease;
    // Applies the per-sample coefficient for the whole block at once, so the level depends little
    // on block size. At 48 kHz, 480 samples of attack give 1 - exp (-0.999) = 0.63.
    const float k = std::clamp (1.0f - std::exp (-coefficient * (float) numSamples), 0.0f, 1.0f);
    level += k * (peak - level);

    if (learning.load (std::memory_order_relaxed))
        updateLearn (numSamples, peak);

    // Chunks end where the input FIFO fills, so that the output ring never holds more than the
    // 2048 queued samples plus one hop.
    int done = 0;
    while (done < numSamples)
    {
        const int chunk = std::min (numSamples - done, fftSize - inputFill);
        for (int i = 0; i < chunk; ++i)
            inputFifo[(std::size_t) (inputFill + i)] = sanitised (block[done + i]);
        inputFill += chunk;

        if (inputFill == fftSize)
        {
            // Runs before this chunk's output is read, because the ring needs the new hop by then.
            // Fed one sample at a time, the ring is down to its last sample when the FIFO fills,
            // and the frame adds 512.
            processFrame (amount);
            // Keeps the newest 1536 samples as the start of the next frame, which is then due
            // after 512 more.
            std::memmove (inputFifo.data(), inputFifo.data() + hopSize, (std::size_t) (fftSize - hopSize) * sizeof (float));
            inputFill -= hopSize;
        }

        // Output overwrites the block in place, so the chunk must already be in the FIFO.
        for (int i = 0; i < chunk; ++i)
        {
            float& sample = block[done + i];
            if (ringAvailable > 0)
            {
                sample = outputRing[(std::size_t) ringRead];
                ringRead = ringRead + 1 == latencySamples ? 0 : ringRead + 1;
                --ringAvailable;
            }
            else
            {
                sample = sanitised (sample);
            }
        }
        done += chunk;
    }
}

// Analyses the newest frame but outputs the one before it. The flags are read once at the top so
// that a change from another thread cannot split a frame between two modes.
void NoiseReducerV1::processFrame (float amount) noexcept RQ5_NONBLOCKING
{
    // Asked once per frame, since each call uses up one request; both display updates below share
    // the answer.
    const bool displayFrame = display.beginFrame();
    const bool monitor = noiseMonitor.load (std::memory_order_relaxed);
    const bool ready = profileReady.load (std::memory_order_relaxed);

    float* x = spectrum.data();
    for (int i = 0; i < fftSize; ++i)
        x[i] = inputFifo[(std::size_t) i] * window[(std::size_t) i];
    fft->forward (x);

    for (int k = 0; k < numBins; ++k)
        magnitudes[(std::size_t) k] = std::sqrt (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);

    // Transient measure: the share of the spectrum that rose since the last frame.
    float rise = 0.0f, total = 0.0f;
    for (int k = 1; k < numBins; ++k)
    {
        rise += std::max (0.0f, magnitudes[(std::size_t) k] - fluxMagnitudes[(std::size_t) k]);
        total += magnitudes[(std::size_t) k];
    }
    std::copy (magnitudes.begin(), magnitudes.end(), fluxMagnitudes.begin());
    // A rising share of 0.25 or less counts as steady and 0.40 or more as a full transient; 0.31
    // gives 0.4. After a reset the stored magnitudes are 0, so the first audible frame measures 1.
    const float t = std::clamp ((rise / (total + 1.0e-6f) - 0.25f) / 0.15f, 0.0f, 1.0f);
    transientMeasure = t;

    // Must be taken before the gains touch the spectrum: the noise monitor subtracts the processed
    // copy from this one.
    std::copy (spectrum.begin(), spectrum.end(), unprocessed.begin());

    if (displayFrame)
        display.updateInput (magnitudes.data(), ready ? noiseProfile.data() : nullptr, amount);

    const bool isLearning = learning.load (std::memory_order_relaxed);
    const bool nrActive = ready && amount > activeAmount;
    bool resonanceApplied = false;

    if (isLearning)
    {
        // The learn only listens: the output is the delayed input.
        accumulateLearnFrame();
    }
    else
    {
        // Monitoring runs the gain pass even at zero amount, which keeps its smoothed state up to
        // date; the gains applied are then all 1.
        if (ready && (amount > activeAmount || monitor))
            applyNoiseGains (amount, t, monitor);

        const float resoAmount = resonanceAmount.load (std::memory_order_relaxed);
        if (resonanceEnabled.load (std::memory_order_relaxed) && resoAmount > activeAmount)
        {
            LegacyResonanceCut::Frame frame;
            frame.magnitudes = magnitudes.data();
            frame.profile = ready ? noiseProfile.data() : nullptr;
            frame.amount = std::min (resoAmount, 1.0f);
            frame.lowHz = resonanceLowHz.load (std::memory_order_relaxed);
            frame.highHz = resonanceHighHz.load (std::memory_order_relaxed);
            frame.transient = t;
            frame.attack = resonanceAttack;
            frame.release = resonanceRelease;
            // Magnitudes from this frame steer the cut, but the spectrum edited is the previous
            // one, already carrying its noise gains.
            resonanceCut.process (frame, delayedProcessed.data());
            resonanceApplied = true;
        }
    }

    // The previous frame's spectrum is synthesised now, or, for the noise delta, what its
    // processing took out of it.
    float* out = synthesis.data();
    // Uses the monitor flag stored with the delayed frame, not the current one, so that a switch
    // takes effect on the frame it was read for.
    if (delayedMonitor)
    {
        // The two conditions refer to different moments: noise gains were applied to this spectrum
        // one frame ago, the resonance cut just now.
        if (delayedActive || resonanceApplied)
            for (int i = 0; i < fftSize + 2; ++i)
                out[i] = delayedUnprocessed[(std::size_t) i] - delayedProcessed[(std::size_t) i];
        else
            std::fill (synthesis.begin(), synthesis.end(), 0.0f);
    }
    else
    {
        std::copy (delayedProcessed.begin(), delayedProcessed.end(), synthesis.begin());
    }

    if (displayFrame)
        display.updateOutput (out);

    synthesise();

    // Swapping exchanges the buffers without copying or allocating. It must follow the synthesis,
    // since it turns this frame into the delayed one; pointers taken earlier from these vectors
    // then refer to the other role.
    spectrum.swap (delayedProcessed);
    unprocessed.swap (delayedUnprocessed);
    delayedMonitor = monitor;
    delayedActive = nrActive;
}

// Estimates how strong a noise the current signal can hide in each band: band energies are spread
// to their neighbours and summed.
void NoiseReducerV1::computeMaskingThreshold() noexcept RQ5_NONBLOCKING
{
    for (int m = 0; m < numCriticalBands; ++m)
    {
        float energy = 0.0f;
        for (int k = criticalFirst[(std::size_t) m]; k <= criticalLast[(std::size_t) m]; ++k)
            energy += magnitudes[(std::size_t) k] * magnitudes[(std::size_t) k];
        bandEnergy[(std::size_t) m] = energy;
    }

    // Bins outside the bands, such as DC and those above 24 Bark, keep 0 and so get no masking
    // raise.
    std::fill (maskThreshold.begin(), maskThreshold.end(), 0.0f);
    for (int target = 0; target < numCriticalBands; ++target)
    {
        float spread = 0.0f;
        for (int source = 0; source < numCriticalBands; ++source)
            spread += bandEnergy[(std::size_t) source] * spreading[(std::size_t) (target - source + numCriticalBands - 1)];
        // The root turns the summed power into an amplitude, which is what the noise profile
        // holds.
        const float threshold = std::sqrt (spread);
        for (int k = criticalFirst[(std::size_t) target]; k <= criticalLast[(std::size_t) target]; ++k)
            maskThreshold[(std::size_t) k] = threshold;
    }
}

// Derives a gain for each bin from its SNR, limits and raises it, and multiplies the spectrum by
// it. It also leaves the gains and magnitudes that the next frame's estimate starts from.
RQ5_WITH_AVX2_CLONE
void NoiseReducerV1::applyNoiseGains (float amount, float transient, bool monitor) noexcept RQ5_NONBLOCKING
{
    // While the noise is monitored, the audibility raises are off, so a stale masking threshold
    // has no effect.
    const bool raiseInaudible = ! monitor;
    if (raiseInaudible)
        computeMaskingThreshold();

    // Three passes without branches on float values, so that each runs several bins per
    // instruction: the a-priori SNR, the exponential integral, then the gain and its raises.
    const float alpha = aprioriSmoothing;
    const float aPost = posterioriSmoothing;
    const float* __restrict mags = magnitudes.data();
    const float* __restrict profile = noiseProfile.data();
    const float* __restrict prevGain = previousGain.data();
    const float* __restrict prevMag = previousMagnitude.data();
    float* __restrict gammaSmoothed = smoothedPosteriori.data();
    float* __restrict qOut = lsaQ.data();
    float* __restrict positionOut = lsaPosition.data();
    float* __restrict vOut = lsaV.data();

    RQ5_INDEPENDENT_ITERATIONS
    for (int k = 0; k < numBins; ++k)
    {
        // The added constant keeps the ratio finite where the profile is 0.
        const float noisePower = profile[k] * profile[k] + tinyPower;
        const float gamma = mags[k] * mags[k] / noisePower;
        gammaSmoothed[k] = (1.0f - aPost) * gamma + aPost * gammaSmoothed[k];

        // Decision-directed a-priori SNR; a sudden onset is trusted at once.
        const float previous = prevGain[k] * prevMag[k];
        const float e = alpha * previous * previous / noisePower;
        const float excess = gamma - 1.0f > 0.0f ? gamma - 1.0f : 0.0f;
        const float smoothedXi = (1.0f - alpha) * excess + e;
        // With alpha = 0.98 and no previous signal, gamma = 4 stays below the limit of 5 and
        // yields 0.02 * 3 = 0.06. At gamma = 6 the smoothing is skipped and the estimate is 5 at
        // once.
        const float xi = gamma > 5.0f * (e + 1.0f) ? excess : smoothedXi;
        const float q = xi / (xi + 1.0f);
        const float v = q * gamma;

        // Converts v to a fractional table position on a logarithmic axis; the clamp keeps the
        // lookup within 0..1024.
        float position = fastmath::ln (v) * E1Table::positionPerLn + E1Table::positionOffset;
        position = position > 0.0f ? (position < 1024.0f ? position : 1024.0f) : 0.0f;
        qOut[k] = q;
        vOut[k] = v;
        positionOut[k] = position;
    }

    const E1Table& table = E1Table::instance();
    float* __restrict e1Out = lsaE1.data();
    RQ5_INDEPENDENT_ITERATIONS
    for (int k = 0; k < numBins; ++k)
    {
        const float value = table.interpolate (positionOut[k]);
        // From v = 50 on the integral is negligible, so the factor exp (0) = 1 leaves the gain at
        // q.
        e1Out[k] = vOut[k] < 50.0f ? value : 0.0f;
    }

    // A transient moves the gain at most a quarter of the way to 1: at full strength 0.05 becomes
    // 0.05 * 0.75 + 0.25 = 0.29.
    const float m = std::min (0.25f, transient);
    const float levelGate = level * 0.01f;
    const float raise = raiseInaudible ? 1.0f : 0.0f;
    // Forces unity gain when only monitoring, while the gain history is still computed.
    const float keepAll = (monitor && amount <= activeAmount) ? 1.0f : 0.0f;
    const int protectedBins = bin50Hz;
    const float* __restrict weight = floorWeight.data();
    const float* __restrict hearing = hearingThreshold.data();
    const float* __restrict mask = maskThreshold.data();
    float* __restrict appliedOut = lsaApplied.data();
    float* __restrict gainOut = previousGain.data();

    RQ5_INDEPENDENT_ITERATIONS
    for (int k = 0; k < numBins; ++k)
    {
        const float g = qOut[k] * fastmath::exp (0.5f * e1Out[k]);

        // The floor rises towards the highs where the signal stands well above the noise.
        const float gs = gammaSmoothed[k] > 1.0f ? gammaSmoothed[k] : 1.0f;
        float confidence = fastmath::ln (gs) * fastmath::log10e;
        confidence = confidence < 1.0f ? confidence : 1.0f;
        // Confidence goes from 0 at a smoothed SNR of 1 to 1 at 10. A bin above 8 kHz has weight
        // 0.35, so confidence 0.5 gives a floor of 0.2.
        const float floor = 0.05f + (weight[k] - 0.05f) * confidence;
        float j = g >= floor ? (g < 1.0f ? g : 1.0f) : floor;

        // Bins up to 50 Hz are not reduced.
        j = k <= protectedBins ? 1.0f : j;
        j = j * (1.0f - m) + m;

        const float n = profile[k];
        const float inaudible = (levelGate > n ? 1.0f : 0.0f) * raise;
        // Noise well below the threshold of hearing need not be removed: the raise starts when the
        // threshold is twice the noise and is complete at six times.
        float hearingRaise = (hearing[k] / (n + tinyAmplitude) - 2.0f) * 0.25f;
        hearingRaise = hearingRaise > 0.0f ? (hearingRaise < 1.0f ? hearingRaise : 1.0f) : 0.0f;
        j += (1.0f - j) * hearingRaise * inaudible;
        // The same idea for masking, from 4 times the noise up to 14 times, and only where the
        // smoothed SNR is at least 3.
        float maskRaise = (mask[k] / (n + tinyAmplitude) - 4.0f) * 0.1f;
        maskRaise = maskRaise > 0.0f ? (maskRaise < 1.0f ? maskRaise : 1.0f) : 0.0f;
        j += (1.0f - j) * maskRaise * inaudible * (gammaSmoothed[k] >= 3.0f ? 1.0f : 0.0f);

        // Amount blends between no change and the full gain: j = 0.2 at amount 0.5 applies 0.6.
        const float applied = 1.0f - (1.0f - j) * amount;
        appliedOut[k] = keepAll + (1.0f - keepAll) * applied;
        // Stores the gain before the amount is blended in, so the next SNR estimate does not
        // depend on that control.
        gainOut[k] = j;
    }

    float* x = spectrum.data();
    for (int k = 0; k < numBins; ++k)
    {
        // Both parts get the same real factor, which leaves the phase alone.
        x[2 * k] *= lsaApplied[(std::size_t) k];
        x[2 * k + 1] *= lsaApplied[(std::size_t) k];
    }
    // These are the magnitudes before the gain; the next call multiplies them by the stored gain.
    // Frames that skip this method leave both untouched.
    std::copy (magnitudes.begin(), magnitudes.end(), previousMagnitude.begin());
}

// Transforms the synthesis buffer in place, overwriting the spectrum, and releases one hop of
// finished output.
void NoiseReducerV1::synthesise() noexcept RQ5_NONBLOCKING
{
    float* time = synthesis.data();
    fft->inverse (time, time);

    // Hann on analysis and synthesis at 75 % overlap adds up to 3/2.
    constexpr float overlapGain = 2.0f / 3.0f;
    for (int i = 0; i < fftSize; ++i)
        overlapAdd[(std::size_t) i] += time[i] * window[(std::size_t) i] * overlapGain;

    jassert (ringAvailable + hopSize <= latencySamples);
    for (int i = 0; i < hopSize; ++i)
    {
        // The first hop of the accumulator has now received its last overlapping frame, so it is
        // final.
        outputRing[(std::size_t) ringWrite] = overlapAdd[(std::size_t) i];
        ringWrite = ringWrite + 1 == latencySamples ? 0 : ringWrite + 1;
    }
    ringAvailable = std::min (latencySamples, ringAvailable + hopSize);

    // Shifts the unfinished sums forward and clears the freed tail, so the next frame adds its
    // last hop to zeros.
    std::memmove (overlapAdd.data(), overlapAdd.data() + hopSize, (std::size_t) (fftSize - hopSize) * sizeof (float));
    std::fill (overlapAdd.end() - hopSize, overlapAdd.end(), 0.0f);
}
