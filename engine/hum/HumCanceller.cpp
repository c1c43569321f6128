#include "engine/hum/HumCanceller.h"

#include "engine/LoopHints.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <type_traits>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr float minTimeConstant = 0.15f; // s, fastest LMS time constant

// Sums of a fixed pairwise order, so that every build of a loop rounds alike.
template <typename T>
inline T sumOfFour (const T* v) noexcept
{
    return (v[0] + v[1]) + (v[2] + v[3]);
}

template <typename T>
inline T sumOfEight (const T* v) noexcept
{
    return sumOfFour (v) + sumOfFour (v + 4);
}

// True for finite values; written as a compare so the line loops stay vectorisable.
inline bool finite (float v) noexcept
{
    return v - v == 0.0f;
}

// 1 / √x for positive normal x, to float precision; std::sqrt may set errno, which keeps a loop
// from being vectorised.
inline float inverseSqrt (float x) noexcept
{
    std::uint32_t i;
    std::memcpy (&i, &x, sizeof i);
    i = 0x5f3759dfu - (i >> 1);
    float y;
    std::memcpy (&y, &i, sizeof y);
    // Three Newton steps, written out: an inner loop would keep the line loops scalar.
    y *= 1.5f - 0.5f * x * y * y;
    y *= 1.5f - 0.5f * x * y * y;
    y *= 1.5f - 0.5f * x * y * y;
    return y;
}
} // namespace

HumCanceller::HumCanceller() noexcept
{
    configure (48000.0, HumConfig {});
}

void HumCanceller::configure (double newSampleRate, const HumConfig& newConfig) noexcept
{
    sampleRate = newSampleRate >= 1.0 ? newSampleRate : 1.0;
    config = newConfig;
    const double t = blockSize / sampleRate;
    blockSeconds = t;

    gateCoeff = (float) std::exp (-t / std::max ((double) config.presenceGateMs / 1000.0, 1e-4));
    errorPowerCoeff = (float) std::exp (-t / 0.3);
    smoothedErrorCoeff = (float) std::exp (-t);
    lineBandCoeff = (float) std::exp (-t / 0.05);
    linePowerCoeff = (float) std::exp (-t / 0.5);
    ceilingLinear = (float) std::pow (10.0, config.amplitudeCeilingDb / 20.0);
    gateAllowedRatio = std::pow (10.0f, -config.presenceGateDb / 10.0f);
    driftNoiseDensity = std::pow (twoPi * config.priorDriftHz, 2.0);
    windowBlocks = std::max (2, (int) std::lround (config.phaseWindowSeconds / t));
}

void HumCanceller::load (const HumLineSet& set, bool withAmplitudes) noexcept
{
    numLines = 0;
    harmonic.fill (0);
    harmonicF.fill (0.0f);
    for (auto* a :
         { &oscS,           &rotS,          &rot2S,       &modelA,          &modelB,          &targetA,        &targetB,
           &rampA,          &rampB,         &appliedA,    &appliedB,        &appliedTargetA,  &appliedTargetB, &appliedRampA,
           &appliedRampB,   &corrI,         &corrQ,       &inputCorrI,      &inputCorrQ,      &errorI,         &errorQ,
           &ceiling,        &expectedPower, &lineGain,    &presence,        &smoothErrI,      &smoothErrQ,     &errorPower,
           &ampErrorSq,     &lineInI,       &lineInQ,     &lineOutI,        &lineOutQ,        &lineInPower,    &lineOutPower,
           &refI,           &refQ,          &windowPower, &candidateStartA, &candidateStartB, &candidateEndA,  &candidateEndB,
           &candidateCross, &candidatePower })
        a->fill (0.0f);
    // Unused lanes keep a zero oscillator, so they neither synthesise nor correlate anything.
    oscC.fill (0.0f);
    rotC.fill (1.0f);
    rot2C.fill (1.0f);
    for (auto* a : { &acqI, &acqQ, &windowI, &windowQ, &crossRe, &crossIm })
        a->fill (0.0);

    const bool usable = set.isWellFormed();
    const double limit = std::min (0.475 * sampleRate, (double) config.maxAnalysisHz);
    const float ceilingFactor = (float) std::pow (10.0, config.amplitudeCeilingDb / 20.0);

    for (int k = 0; usable && k < set.numLines && numLines < maxLines; ++k)
    {
        const int h = set.harmonic[(size_t) k];
        if (h * set.fundamentalHz > limit)
            break;

        const auto j = (size_t) numLines++;
        const double re = set.inPhase[(size_t) k], im = set.quadrature[(size_t) k];
        const float e = withAmplitudes ? (float) std::sqrt (re * re + im * im) : 0.0f;
        harmonic[j] = h;
        harmonicF[j] = (float) h;
        oscC[j] = 1.0f;
        refI[j] = (float) re;
        refQ[j] = (float) im;
        ceiling[j] = e > 0.0f ? e * ceilingFactor : 1e9f;
        expectedPower[j] = e * e;
        presence[j] = e * e > 0.0f ? 1.0f : 0.0f;
    }
    paddedLines = (numLines + lineGroup - 1) / lineGroup * lineGroup;

    amplitudesKnown = withAmplitudes;
    acquisitionPending = withAmplitudes && numLines > 0 && set.phased;
    phaseWindowMode = false;
    fundamental = nominal = numLines > 0 ? set.fundamentalHz : 0.0;
    phase = wrappedPhase = 0.0;
    step = twoPi * fundamental / sampleRate;
    elapsed = adaptingSeconds = 0.0;
    errorAverageWeight = 0.0f;
    sampleInBlock = 0;
    blockStrengthSum = 0.0f;
    presenceSeconds = 0.0;
    harmonicGcd = 0;
    for (int j = 0; j < numLines; ++j)
        harmonicGcd = std::gcd (harmonicGcd, (int) harmonic[(size_t) j]);
    harmonicGcd = std::max (1, harmonicGcd);
    smoothedInputEnergy = smoothedHumEnergy = 0.0f;
    gateGain = gateTarget = 1.0f;
    gateRamp = 0.0f;
    acquisitionWeight = (float) (0.5 - 0.5 * std::cos (twoPi * 2.0 * (blockSeconds / 2.0)));
    acquisitionWeightSum = 0.0;
    windowBlock = 0;
    windowWeightSum = 0.0;
    hadPreviousWindow = windowAvailable = scalePending = false;
    scale = 0.0;
    windowRegulariser = 1e-30;
    p00 = p01 = p11 = 0.0;
    windowPhase = windowVariance = savedNormaliser = 0.0;
    rejectedWindows = realignments = 0;
    rejectedInnovation = 0.0;

    resyncOscillators();
    synthesiseBlock();
}

void HumCanceller::endBlock() noexcept
{
    sampleInBlock = 0;
    correlateBlock();
    updateBlock();
    synthesiseBlock();
}

RQ5_WITH_AVX2_CLONE
void HumCanceller::processBlock (float* samples, float* removedHum, int numSamples, float strengthStart,
                                 float strengthStep) noexcept RQ5_NONBLOCKING
{
    if (numLines == 0)
    {
        std::fill (removedHum, removedHum + std::max (0, numSamples), 0.0f);
        return;
    }

    // Up to the end of the current canceller block at a time; within it every sample is
    // independent of the others, so the loop runs several samples per instruction.
    for (int done = 0; done < numSamples;)
    {
        const int first = sampleInBlock;
        const int count = std::min (numSamples - done, blockSize - first);
        float* __restrict x = samples + done;
        float* __restrict removed = removedHum + done;
        float* __restrict input = blockInput.data() + first;
        float* __restrict error = blockError.data() + first;
        const float* __restrict model = modelHum.data() + first;
        const float* __restrict applied = appliedHum.data() + first;
        const float gate = gateGain, gateStep = gateRamp;
        float strengthSum = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            const float v = x[i];
            const float xi = finite (v) ? v : model[i];
            input[i] = xi;
            error[i] = xi - model[i];
            const float strength = strengthStart + (float) (done + i + 1) * strengthStep;
            const float s = strength > 0.0f ? (strength < 1.0f ? strength : 1.0f) : 0.0f;
            strengthSum += s;
            const float r = (gate + (float) (first + i) * gateStep) * s * applied[i];
            removed[i] = r;
            x[i] = xi - r;
        }
        blockStrengthSum += strengthSum;
        done += count;
        sampleInBlock += count;
        if (sampleInBlock == blockSize)
            endBlock();
    }
}

// Block correlators of the block that just ended: the oscillators are regenerated from the
// block-start phasors, so the per-sample path never touches the lines.
namespace
{
// Σ e·cos and −Σ e·sin over one block for every line, oscillators c, s rotated in place.
RQ5_WITH_AVX2_AND_AVX512_CLONES
void correlate (const float* __restrict e, int numLines, float* __restrict c, float* __restrict s, const float* __restrict rc,
                const float* __restrict rs, float* __restrict ci, float* __restrict cq) noexcept
{
    for (int n = 0; n < HumCanceller::blockSize; ++n)
    {
        const float en = e[n];
        for (int j = 0; j < numLines; ++j)
        {
            ci[j] += c[j] * en;
            cq[j] -= s[j] * en;
            const float nc = c[j] * rc[j] - s[j] * rs[j];
            s[j] = s[j] * rc[j] + c[j] * rs[j];
            c[j] = nc;
        }
    }
}
} // namespace

void HumCanceller::correlateBlock() noexcept
{
    // Error correlators; while acquiring also the input's, from the same oscillators.
    const int np = paddedLines;
    std::copy (oscC.begin(), oscC.begin() + np, workC.begin());
    std::copy (oscS.begin(), oscS.begin() + np, workS.begin());
    correlate (blockError.data(), np, workC.data(), workS.data(), rotC.data(), rotS.data(), corrI.data(), corrQ.data());
    if (acquisitionPending)
    {
        std::copy (oscC.begin(), oscC.begin() + np, workC.begin());
        std::copy (oscS.begin(), oscS.begin() + np, workS.begin());
        std::fill (inputCorrI.begin(), inputCorrI.begin() + np, 0.0f);
        std::fill (inputCorrQ.begin(), inputCorrQ.begin() + np, 0.0f);
        correlate (blockInput.data(), np, workC.data(), workS.data(), rotC.data(), rotS.data(), inputCorrI.data(),
                   inputCorrQ.data());
    }
}

// Model and applied hum of the coming block: amplitudes ramp linearly from their block-start
// values to the targets, the oscillators rotate from the block-start phasors. Each group of
// 16 lines sums into its own lanes (the first group writes the lanes, the others add), the
// lanes are added at the end. Even and odd samples are two rotation chains, each turning by two
// samples: with one chain every sample would wait for the previous sample's rotation.
RQ5_WITH_AVX2_AND_AVX512_CLONES
void HumCanceller::synthesiseBlock() noexcept
{
    constexpr int lanes = lineGroup;
    const auto synthesiseGroup = [this] (int g, auto firstGroupTag) RQ5_INLINE_LAMBDA
    {
        constexpr bool firstGroup = decltype (firstGroupTag)::value;
        float c0[lanes], s0[lanes], c1[lanes], s1[lanes], rc[lanes], rs[lanes], a[lanes], b[lanes], da[lanes], db[lanes],
            pa[lanes], pb[lanes], dpa[lanes], dpb[lanes], hw[lanes];
        for (int l = 0; l < lanes; ++l)
        {
            const auto j = (size_t) (g + l);
            c0[l] = oscC[j];
            s0[l] = oscS[j];
            c1[l] = c0[l] * rotC[j] - s0[l] * rotS[j];
            s1[l] = s0[l] * rotC[j] + c0[l] * rotS[j];
            rc[l] = rot2C[j];
            rs[l] = rot2S[j];
            a[l] = modelA[j];
            b[l] = modelB[j];
            da[l] = rampA[j];
            db[l] = rampB[j];
            pa[l] = appliedA[j];
            pb[l] = appliedB[j];
            dpa[l] = appliedRampA[j];
            dpb[l] = appliedRampB[j];
            hw[l] = harmonicF[j];
        }
        float k0 = 0.0f; // sample index, counted in float (exact up to 2^24)
        for (int n = 0; n < blockSize; n += 2, k0 += 2.0f)
        {
            const float k1 = k0 + 1.0f;
            float* __restrict m0 = modelLanes[(size_t) n].data();
            float* __restrict y0 = appliedLanes[(size_t) n].data();
            float* __restrict d0 = derivativeLanes[(size_t) n].data();
            float* __restrict m1 = modelLanes[(size_t) n + 1].data();
            float* __restrict y1 = appliedLanes[(size_t) n + 1].data();
            float* __restrict d1 = derivativeLanes[(size_t) n + 1].data();
            for (int l = 0; l < lanes; ++l)
            {
                const float am0 = a[l] + k0 * da[l], bm0 = b[l] + k0 * db[l];
                const float am1 = a[l] + k1 * da[l], bm1 = b[l] + k1 * db[l];
                const float mv0 = am0 * c0[l] - bm0 * s0[l], mv1 = am1 * c1[l] - bm1 * s1[l];
                const float dv0 = -hw[l] * (am0 * s0[l] + bm0 * c0[l]); // per unit of h θ
                const float dv1 = -hw[l] * (am1 * s1[l] + bm1 * c1[l]);
                const float yv0 = (pa[l] + k0 * dpa[l]) * c0[l] - (pb[l] + k0 * dpb[l]) * s0[l];
                const float yv1 = (pa[l] + k1 * dpa[l]) * c1[l] - (pb[l] + k1 * dpb[l]) * s1[l];
                if constexpr (firstGroup)
                {
                    m0[l] = mv0, m1[l] = mv1, d0[l] = dv0, d1[l] = dv1, y0[l] = yv0, y1[l] = yv1;
                }
                else
                {
                    m0[l] += mv0, m1[l] += mv1, d0[l] += dv0, d1[l] += dv1, y0[l] += yv0, y1[l] += yv1;
                }
                const float nc0 = c0[l] * rc[l] - s0[l] * rs[l];
                s0[l] = s0[l] * rc[l] + c0[l] * rs[l];
                c0[l] = nc0;
                const float nc1 = c1[l] * rc[l] - s1[l] * rs[l];
                s1[l] = s1[l] * rc[l] + c1[l] * rs[l];
                c1[l] = nc1;
            }
        }
    };

    // Lanes past the last line hold zero oscillators: with no lines the first group writes zeros.
    synthesiseGroup (0, std::true_type {});
    for (int g = lanes; g < paddedLines; g += lanes)
        synthesiseGroup (g, std::false_type {});

    // Sixteen lanes to eight by halves, then to one.
    static_assert (lineGroup == 16);
    const auto sumLanes = [] (const std::array<float, lineGroup>& v) RQ5_INLINE_LAMBDA
    {
        float h[8];
        for (int l = 0; l < 8; ++l)
            h[l] = v[(size_t) l] + v[(size_t) l + 8];
        return sumOfEight (h);
    };
    for (int n = 0; n < blockSize; ++n)
    {
        modelHum[(size_t) n] = sumLanes (modelLanes[(size_t) n]);
        appliedHum[(size_t) n] = sumLanes (appliedLanes[(size_t) n]);
        phaseDerivative[(size_t) n] = sumLanes (derivativeLanes[(size_t) n]);
    }
}

namespace
{
// e^{j h_j x} for every line from e^{jx}, for several phasors x at once, by multiplying up along
// the increasing harmonic numbers (double precision; a thousand products lose about 1e-13).
// The phasors' chains of products are independent, so each hides the others' latency.
template <int count>
void powersOfEach (const std::int32_t* harmonic, int numLines, const double (&c)[count], const double (&s)[count],
                   double* const (&outC)[count], double* const (&outS)[count]) noexcept
{
    double pc[count], ps[count];
    for (int p = 0; p < count; ++p)
        pc[p] = 1.0, ps[p] = 0.0;
    int power = 0;
    for (int j = 0; j < numLines; ++j)
    {
        int d = harmonic[j] - power;
        power = harmonic[j];
        double bc[count], bs[count]; // z^(2^i)
        for (int p = 0; p < count; ++p)
            bc[p] = c[p], bs[p] = s[p];
        while (d > 0)
        {
            if (d & 1)
                for (int p = 0; p < count; ++p)
                {
                    const double nc = pc[p] * bc[p] - ps[p] * bs[p];
                    ps[p] = pc[p] * bs[p] + ps[p] * bc[p];
                    pc[p] = nc;
                }
            d >>= 1;
            if (d > 0)
                for (int p = 0; p < count; ++p)
                {
                    const double nc = bc[p] * bc[p] - bs[p] * bs[p];
                    bs[p] = 2.0 * bc[p] * bs[p];
                    bc[p] = nc;
                }
        }
        for (int p = 0; p < count; ++p)
        {
            outC[p][j] = pc[p];
            outS[p][j] = ps[p];
        }
    }
}
} // namespace

void HumCanceller::powersOf (double c, double s, double* outC, double* outS) const noexcept
{
    powersOfEach<1> (harmonic.data(), numLines, { c }, { s }, { outC }, { outS });
}

void HumCanceller::powersOf (double c1, double s1, double* outC1, double* outS1, double c2, double s2, double* outC2,
                             double* outS2) const noexcept
{
    powersOfEach<2> (harmonic.data(), numLines, { c1, c2 }, { s1, s2 }, { outC1, outC2 }, { outS1, outS2 });
}

// Sets every oscillator to e^{j h θ} and its rotation to e^{j h ω} exactly, from the
// fundamental's phase and step. Float rotation drifts by a fraction of a microradian per
// sample; restarting each block from double precision keeps every harmonic on h θ.
void HumCanceller::resyncOscillators() noexcept
{
    if (numLines == 0)
        return;
    powersOf (std::cos (wrappedPhase), std::sin (wrappedPhase), scratchC.data(), scratchS.data(), std::cos (step),
              std::sin (step), scratchC2.data(), scratchS2.data());
    for (int j = 0; j < numLines; ++j)
    {
        oscC[(size_t) j] = (float) scratchC[(size_t) j];
        oscS[(size_t) j] = (float) scratchS[(size_t) j];
        rotC[(size_t) j] = (float) scratchC2[(size_t) j];
        rotS[(size_t) j] = (float) scratchS2[(size_t) j];
        const double c = scratchC2[(size_t) j], s = scratchS2[(size_t) j];
        rot2C[(size_t) j] = (float) (c * c - s * s);
        rot2S[(size_t) j] = (float) (2.0 * c * s);
    }
}

void HumCanceller::resetLine (int line) noexcept
{
    const auto j = (size_t) line;
    modelA[j] = modelB[j] = targetA[j] = targetB[j] = rampA[j] = rampB[j] = 0.0f;
    appliedA[j] = appliedB[j] = appliedTargetA[j] = appliedTargetB[j] = appliedRampA[j] = appliedRampB[j] = 0.0f;
    corrI[j] = corrQ[j] = inputCorrI[j] = inputCorrQ[j] = errorI[j] = errorQ[j] = 0.0f;
    smoothErrI[j] = smoothErrQ[j] = errorPower[j] = ampErrorSq[j] = 0.0f;
    lineInI[j] = lineInQ[j] = lineOutI[j] = lineOutQ[j] = lineInPower[j] = lineOutPower[j] = 0.0f;
    candidateStartA[j] = candidateStartB[j] = candidateEndA[j] = candidateEndB[j] = candidateCross[j] = candidatePower[j] = 0.0f;
    const float p = expectedPower[j];
    refI[j] = refQ[j] = 0.0f;
    acqI[j] = acqQ[j] = windowI[j] = windowQ[j] = crossRe[j] = crossIm[j] = 0.0;
    windowPower[j] = 0.0f;
    presence[j] = p > 0.0f ? 1.0f : 0.0f;
    oscC[j] = 1.0f;
    oscS[j] = 0.0f;
}

void HumCanceller::clampFundamental() noexcept
{
    if (! std::isfinite (fundamental))
        fundamental = nominal;
    fundamental = std::clamp (fundamental, 0.985 * nominal, 1.015 * nominal);
}

RQ5_WITH_AVX2_CLONE
void HumCanceller::updateBlock() noexcept
{
    const double t = blockSeconds;
    const int n = numLines, np = paddedLines;

    // Input and hum energies of the block (a non-finite input never got this far), in lanes so
    // the sums do not wait on each other sample by sample.
    float inputLanes[8] {}, humLanes[8] {};
    for (int i = 0; i < blockSize; i += 8)
        for (int l = 0; l < 8; ++l)
        {
            const float x = blockInput[(size_t) (i + l)], y = appliedHum[(size_t) (i + l)];
            inputLanes[l] += x * x;
            humLanes[l] += y * y;
        }
    const float inputEnergy = sumOfEight (inputLanes), humEnergy = sumOfEight (humLanes);

    // 1. Acquisition window (Hann over the first 0.5 s).
    elapsed += t;
    adaptingSeconds += t;
    bool alignedNow = false;
    if (acquisitionPending)
    {
        const double w = acquisitionWeight;
        for (int j = 0; j < n; ++j)
        {
            acqI[(size_t) j] += w * inputCorrI[(size_t) j];
            acqQ[(size_t) j] += w * inputCorrQ[(size_t) j];
        }
        acquisitionWeightSum += w * blockSize;

        if (elapsed >= 0.5)
        {
            acquire();
            alignedNow = true;
        }
        else
            acquisitionWeight = (float) (0.5 - 0.5 * std::cos (twoPi * 2.0 * (elapsed + t / 2.0)));
    }

    // What the block that ended subtracted per unit of applied hum: its mean gate gain and strength.
    const float subtracted = (gateGain + 31.5f * gateRamp) * (blockStrengthSum * (1.0f / blockSize));
    blockStrengthSum = 0.0f;

    // 2. Presence gate: the synthesised hum may not exceed the input by more than the gate.
    gateGain = gateTarget;
    const float previousTarget = gateTarget;
    if (amplitudesKnown)
    {
        smoothedInputEnergy = gateCoeff * smoothedInputEnergy + (1.0f - gateCoeff) * inputEnergy;
        smoothedHumEnergy = gateCoeff * smoothedHumEnergy + (1.0f - gateCoeff) * humEnergy;
        if (! finite (smoothedInputEnergy) || ! finite (smoothedHumEnergy))
            smoothedInputEnergy = smoothedHumEnergy = 0.0f;
        gateTarget = smoothedHumEnergy > 1e-30f
                         ? std::min (1.0f, std::sqrt (smoothedInputEnergy / (smoothedHumEnergy * gateAllowedRatio)))
                         : 1.0f;
    }
    else
        gateTarget = 1.0f;
    gateRamp = (gateTarget - previousTarget) / (float) blockSize;

    // 3. Effective LMS time constant: fast right after a load or a realignment.
    const float tau = (float) std::min ((double) config.tauSeconds, std::max ((double) minTimeConstant, adaptingSeconds / 2.0));

    // 4. Error phasors, error powers and amplitude errors.
    const float a3 = errorPowerCoeff;
    RQ5_INDEPENDENT_ITERATIONS
    for (int j = 0; j < np; ++j)
    {
        const float ei = corrI[(size_t) j] * (1.0f / 32.0f), eq = corrQ[(size_t) j] * (1.0f / 32.0f);
        errorI[(size_t) j] = ei;
        errorQ[(size_t) j] = eq;
        const float e2 = ei * ei + eq * eq;
        errorPower[(size_t) j] = a3 * errorPower[(size_t) j] + (1.0f - a3) * e2;
        const float a = targetA[(size_t) j], b = targetB[(size_t) j];
        const float ap = a * a + b * b;
        const float along = a * ei + b * eq;
        // Squared amplitude error; divisions run unconditionally so the selects stay branch-free.
        const float projected = along * along / std::max (ap, 1e-30f);
        const float g2 = ap > 1e-30f ? projected : e2;
        ampErrorSq[(size_t) j] = a3 * ampErrorSq[(size_t) j] + 2.0f * (1.0f - a3) * g2;
    }

    // 5. Phase window accumulation.
    if (phaseWindowMode)
    {
        const double v = 0.5 - 0.5 * std::cos (twoPi * (windowBlock + 0.5) / windowBlocks);
        for (int j = 0; j < n; ++j)
        {
            windowI[(size_t) j] += v * errorI[(size_t) j];
            windowQ[(size_t) j] += v * errorQ[(size_t) j];
        }
        windowWeightSum += v;
        if (++windowBlock >= windowBlocks)
        {
            estimateWindow();
            windowBlock = 0;
        }
    }

    // 6. Phase error of the fundamental. Its precision Λ = Σ h² |A|² / D weighs each line by its
    // squared amplitude error D. The error itself is the least-squares fit of the block's error
    // by the model's derivative with respect to the fundamental's phase: with lines a block
    // resolves (750 Hz apart at 48 kHz) and errors alike on all lines, the same as
    // Σ h Im(conj(A) E) / D ÷ Λ; mains lines are 50 or 60 Hz apart and leak into each other's
    // block correlators, which made that ratio overshoot and the tracker ring.
    // The squared amplitude errors start from zero after a load or an alignment; divided by the
    // weight their average has gathered since, they are unbiased from the first block instead
    // of claiming a precision the tracker would follow blindly.
    errorAverageWeight = a3 * errorAverageWeight + (1.0f - a3);
    const double errorNormaliser = 1.0 / errorAverageWeight;
    // Over whole groups (the padding lines add zero), four lines per lane.
    double lambdaLanes[4] {}, expectedLanes[4] {};
    for (int j = 0; j < np; j += 4)
        for (int l = 0; l < 4; ++l)
        {
            const auto i = (size_t) (j + l);
            const double a = targetA[i], b = targetB[i], h = harmonicF[i];
            const double slopePower = h * h * (a * a + b * b);
            lambdaLanes[l] += slopePower / ((double) ampErrorSq[i] * errorNormaliser + 1e-20);
            expectedLanes[l] += 32.0 * slopePower;
        }
    double lambda = sumOfFour (lambdaLanes);
    const double expectedDen = sumOfFour (expectedLanes);
    double numLanes[4] {}, denLanes[4] {}, errorLanes[4] {};
    for (int i = 0; i < blockSize; i += 4)
        for (int l = 0; l < 4; ++l)
        {
            const double e = blockError[(size_t) (i + l)], d = phaseDerivative[(size_t) (i + l)];
            numLanes[l] += e * d;
            denLanes[l] += d * d;
            errorLanes[l] += e * e;
        }
    const double num = sumOfFour (numLanes);
    const double den = sumOfFour (denLanes);
    const double errorEnergy = sumOfFour (errorLanes);
    // Variance of the block's phase fit: what the fit leaves of the error, per sample, over
    // Σ d². The tracker that follows the phase windows never trusts a block more than this:
    // right after an alignment the amplitude errors behind Λ are ~0, and two blocks of noise
    // taken at face value would set the frequency.
    const double fitVariance = den > 1e-30 ? std::max (errorEnergy - num * num / den, 0.0) / ((blockSize - 1) * den) : 0.0;
    // A block fits the phase only as well as the model's slope over it allows: where the
    // derivative passes near zero the ratio is mostly amplitude error, so the block's precision
    // scales with its own Σ d² against the Σ d² a block has on average (32 Σ h² |A|²).
    if (expectedDen > 1e-30)
        lambda *= std::clamp (den / expectedDen, 1e-3, 10.0);
    // The block that ends the acquisition was synthesised before the alignment: its error says
    // nothing about the aligned phases.
    const bool measured = ! alignedNow && std::isfinite (num) && std::isfinite (lambda) && lambda > 1e-30 && den > 1e-30;
    const double phaseError = measured ? std::clamp (num / den, -0.5, 0.5) : 0.0;

    // 7. Fade-in of lines with known amplitudes: nothing removed before 0.5 s, all from 1 s.
    float fade = 1.0f;
    if (amplitudesKnown)
        fade = elapsed < 0.5    ? 0.0f
               : elapsed >= 1.0 ? 1.0f
                                : (float) (0.5 - 0.5 * std::cos (3.141592653589793 * 2.0 * (elapsed - 0.5)));

    // 8. Per line: the presence measurement, damping, LMS step, ceiling, line gain.
    const float a1 = smoothedErrorCoeff, lb = lineBandCoeff, lp = linePowerCoeff;
    const float fs = (float) sampleRate, tauF = tau;
    const float pull = std::min ((float) t / tau, 1.0f);
    const float sc = (float) scale;
    presenceSeconds += t;

    RQ5_INDEPENDENT_ITERATIONS
    for (int j = 0; j < np; ++j)
    {
        const auto i = (size_t) j;
        // The line in the block that ended: the input is the error plus the model, the output the
        // input minus what was subtracted (amplitudes at the block's middle).
        const float xi = errorI[i] + modelA[i] + 31.5f * rampA[i], xq = errorQ[i] + modelB[i] + 31.5f * rampB[i];
        const float oi = xi - subtracted * (appliedA[i] + 31.5f * appliedRampA[i]);
        const float oq = xq - subtracted * (appliedB[i] + 31.5f * appliedRampB[i]);
        const float ini = lb * lineInI[i] + (1.0f - lb) * xi, inq = lb * lineInQ[i] + (1.0f - lb) * xq;
        const float outi = lb * lineOutI[i] + (1.0f - lb) * oi, outq = lb * lineOutQ[i] + (1.0f - lb) * oq;
        lineInI[i] = ini;
        lineInQ[i] = inq;
        lineOutI[i] = outi;
        lineOutQ[i] = outq;
        lineInPower[i] = lp * lineInPower[i] + (1.0f - lp) * (ini * ini + inq * inq);
        lineOutPower[i] = lp * lineOutPower[i] + (1.0f - lp) * (outi * outi + outq * outq);
        const float yi = 0.5f * (candidateStartA[i] + candidateEndA[i]), yq = 0.5f * (candidateStartB[i] + candidateEndB[i]);
        candidateCross[i] = lp * candidateCross[i] + (1.0f - lp) * (ini * yi + inq * yq);
        candidatePower[i] = lp * candidatePower[i] + (1.0f - lp) * (yi * yi + yq * yq);
        candidateStartA[i] = candidateEndA[i];
        candidateStartB[i] = candidateEndB[i];

        const float a = targetA[i], b = targetB[i];
        modelA[i] = a;
        modelB[i] = b;
        appliedA[i] = appliedTargetA[i];
        appliedB[i] = appliedTargetB[i];
        smoothErrI[i] = a1 * smoothErrI[i] + (1.0f - a1) * errorI[i];
        smoothErrQ[i] = a1 * smoothErrQ[i] + (1.0f - a1) * errorQ[i];
    }

    // The LMS step, ceiling and line gain, in a loop of their own and with the phase-window mode
    // fixed at compile time: only so does the compiler run it several lines per instruction.
    const bool safetyMeasured = presenceSeconds >= 0.5;
    const auto stepLines = [&] (auto windowModeTag) RQ5_INLINE_LAMBDA
    {
        constexpr bool windowMode = decltype (windowModeTag)::value;
        RQ5_INDEPENDENT_ITERATIONS
        for (int j = 0; j < np; ++j)
        {
            const auto i = (size_t) j;
            const float a = modelA[i], b = modelB[i];
            const float esI = smoothErrI[i], esQ = smoothErrQ[i];
            const float p = expectedPower[i];
            const bool hasP = p > 0.0f;
            const float safeP = hasP ? p : 1.0f;
            const float dampingIfExpected = 1.0f / (errorPower[i] / (4.0f * safeP) + 1.0f);
            const float damping = hasP ? dampingIfExpected : 1.0f;

            const float ampPower = a * a + b * b;
            const float esPower = esI * esI + esQ * esQ;
            const float tauLine = std::max (tauF / (40.0f * esPower / (ampPower + 1e-30f) + 1.0f), minTimeConstant);
            const float mu = 2.0f / (tauLine * fs) * damping;
            float ta = a + mu * corrI[i], tb = b + mu * corrQ[i];
            // The reference is read whether or not it is used: a load under a condition keeps the
            // loop from running several lines per instruction.
            const float ri = refI[i], rq = refQ[i];
            const float toReference = windowMode ? pull * (1.0f - damping) : 0.0f;
            ta += toReference * (sc * ri - ta);
            tb += toReference * (sc * rq - tb);
            corrI[i] = corrQ[i] = 0.0f;

            const float mag2 = ta * ta + tb * tb;
            const float lim = ceiling[i];
            // lim / |t| when the amplitude exceeds the ceiling, else 1; computed for every line.
            const float shrink = std::min (1.0f, lim * inverseSqrt (std::max (mag2, 1e-30f)));
            ta *= shrink;
            tb *= shrink;

            targetA[i] = ta;
            targetB[i] = tb;
            rampA[i] = (ta - a) * (1.0f / blockSize);
            rampB[i] = (tb - b) * (1.0f / blockSize);

            const float tPower = ta * ta + tb * tb;
            const float r = 1.0f + (ta * esI + tb * esQ) / (tPower > 1e-30f ? tPower : 1.0f);
            const float trackedGain = std::min (std::max (r, 0.0f), 1.0f) / (errorPower[i] / (1e4f * safeP) + 1.0f);
            const float bGain = windowMode ? 1.0f : trackedGain;
            const float gain = fade * (hasP & (tPower > 1e-30f) ? bGain : 1.0f);
            lineGain[i] = gain;

            const float mixA = windowMode ? sc * (1.0f - damping) * ri + damping * ta : ta;
            const float mixB = windowMode ? sc * (1.0f - damping) * rq + damping * tb : tb;
            candidateEndA[i] = gain * mixA;
            candidateEndB[i] = gain * mixB;
            // Subtracting g times a hum whose correlation with the line is c changes the line's power
            // by g² − 2gc: a gain rising from 0 at c = 0.1 to 1 at c = 0.8 never adds hum.
            const float cp = candidatePower[i];
            const float correlation = candidateCross[i] / (cp > 1e-30f ? cp : 1.0f);
            const float safety =
                safetyMeasured & (cp > 1e-30f) ? std::clamp ((correlation - 0.1f) * (1.0f / 0.7f), 0.0f, 1.0f) : 1.0f;
            appliedTargetA[i] = safety * gain * mixA;
            appliedTargetB[i] = safety * gain * mixB;
            appliedRampA[i] = (safety * gain * mixA - appliedA[i]) * (1.0f / blockSize);
            appliedRampB[i] = (safety * gain * mixB - appliedB[i]) * (1.0f / blockSize);
        }
    };
    if (phaseWindowMode)
        stepLines (std::true_type {});
    else
        stepLines (std::false_type {});

    // Presence: a line leaves the noise profile, by the share of its power still in the output,
    // only once its measured cancellation reaches 15 dB (fully from 18 dB). Until then, and for
    // half a second after a load or a realignment, it stays: when in doubt the noise reduction
    // keeps treating it as noise.
    const float leaveFrom = 0.031622777f, leaveFully = 0.015848932f; // output/input power: 15 and 18 dB
    const bool measuredLongEnough = presenceSeconds >= 0.5;
    RQ5_INDEPENDENT_ITERATIONS
    for (int j = 0; j < np; ++j)
    {
        const auto i = (size_t) j;
        const float p = expectedPower[i], in = lineInPower[i], out = lineOutPower[i];
        const float left = out / std::max (in, 1e-30f);
        const float trust = std::clamp ((leaveFrom - left) / (leaveFrom - leaveFully), 0.0f, 1.0f);
        const float stillThere = std::min (1.0f, out / (p > 0.0f ? p : 1.0f));
        const float ratio = measuredLongEnough ? trust * stillThere + (1.0f - trust) : 1.0f;
        presence[i] = p > 0.0f ? ratio : presence[i];
    }

    // A non-finite value anywhere in a line's state (the sum is then not finite) resets the line.
    // Checked in a pass of its own, which runs several lines per instruction; the update loop
    // above does not when it carries the check.
    const auto lineStateSum = [this] (size_t i) noexcept
    {
        return targetA[i] + targetB[i] + appliedTargetA[i] + appliedTargetB[i] + smoothErrI[i] + smoothErrQ[i] + lineInPower[i]
               + lineOutPower[i] + lineOutI[i] + lineOutQ[i] + errorPower[i] + ampErrorSq[i] + presence[i];
    };
    int anyBad = 0;
    for (int j = 0; j < np; ++j)
        anyBad |= finite (lineStateSum ((size_t) j)) ? 0 : 1;

    if (anyBad != 0)
    {
        for (int j = 0; j < n; ++j)
        {
            const auto i = (size_t) j;
            if (! finite (lineStateSum (i)))
            {
                resetLine (j);
                lineGain[i] = fade;
            }
        }
    }

    // 10. Fundamental.
    updateFrequency (phaseError, lambda, fitVariance, measured);
}

void HumCanceller::updateFrequency (double phaseError, double lambda, double fitVariance, bool measured) noexcept
{
    const double t = blockSeconds;
    double oscillatorHz = fundamental;

    if (phaseWindowMode)
    {
        // Phase offset and angular frequency, with white process noise on the frequency.
        const double q = driftNoiseDensity;
        p00 += 2.0 * t * p01 + t * t * p11 + q * t * t * t / 3.0;
        p01 += t * p11 + q * t * t / 2.0;
        p11 += q * t;

        double correction = 0.0, frequencyCorrection = 0.0;
        if (measured)
        {
            const double r = std::max ({ 0.5 / lambda, fitVariance, 1e-12 });
            const double s = p00 + r;
            const double k0 = p00 / s, k1 = p01 / s;
            frequencyCorrection = k1 * phaseError;
            fundamental += frequencyCorrection / twoPi;
            clampFundamental();
            const double p01Predicted = p01;
            p00 *= 1.0 - k0;
            p01 *= 1.0 - k0;
            p11 -= p01Predicted * p01Predicted / s;
            correction = k0 * phaseError;
        }

        if (windowAvailable)
        {
            // The window's phase belongs to its centre, half a window ago.
            windowAvailable = false;
            const double tw = -windowBlocks * t / 2.0;
            const double g = tw * p11 + p01, h = tw * p01 + p00;
            const double i = tw * g + h + windowVariance;
            const double y = windowPhase - (tw * frequencyCorrection + correction);
            if (i > 0.0 && 9.0 * i >= y * y)
            {
                p00 -= h * h / i;
                p01 -= h * g / i;
                p11 -= g * g / i;
                fundamental += (g / i) * y / twoPi;
                clampFundamental();
                correction += (h / i) * y;
                rejectedWindows = 0;
            }
            else if (++rejectedWindows >= 2)
            {
                // Two windows in a row beyond the gate: not an outlier but lost lock (drift under
                // programme, a jump of the mains). Holding on would subtract the hum at the wrong
                // phase and add hum; realign to the references as at the start.
                correction += realign (y, rejectedInnovation);
            }
            else
                rejectedInnovation = y;
        }

        if (scalePending)
        {
            scalePending = false;
            double s = 0.0;
            for (int j = 0; j < numLines; ++j)
            {
                const double hm = harmonicF[(size_t) j] * correction;
                s += std::cos (hm) * crossRe[(size_t) j] + std::sin (hm) * crossIm[(size_t) j];
            }
            if (std::isfinite (s) && savedNormaliser > 1e-30)
            {
                const double k = std::min (1.0, windowBlocks * t / std::max ((double) config.scaleTimeConstantSeconds, 0.001));
                scale += k * (s / savedNormaliser - scale);
                scale = std::clamp (scale, 0.0, (double) ceilingLinear);
            }
        }

        if (! std::isfinite (p00 + p01 + p11))
            resetTracker();
        clampFundamental();
        oscillatorHz = fundamental + (std::isfinite (correction) ? correction : 0.0) / (twoPi * t);
    }
    else if (elapsed > 0.4 && measured && ! acquisitionPending)
    {
        // Second-order PLL; a poor phase measurement (small λ) counts less and lets the
        // fundamental relax towards the loaded one.
        const double quality = 1.0 / ((0.5 / lambda) / 30.0 + 1.0);
        const double wn = twoPi * config.pllBandwidthHz;
        fundamental += wn * wn * t * quality * phaseError / twoPi;
        fundamental -= (fundamental - nominal) * (1.0 - quality) * t / 3.0;
        clampFundamental();
        oscillatorHz = fundamental + 1.4142 * wn * quality * phaseError / twoPi;
    }

    if (! std::isfinite (oscillatorHz))
        oscillatorHz = fundamental;

    phase += blockSize * step;
    wrappedPhase += blockSize * step;
    wrappedPhase -= twoPi * std::floor (wrappedPhase / twoPi);
    step = twoPi * oscillatorHz / sampleRate;
    resyncOscillators();
}

// Once, 0.5 s after loading a phased set: aligns the loaded phases to the running
// oscillators and finds the common amplitude scale, then switches to phase-window tracking.
void HumCanceller::acquire() noexcept
{
    acquisitionPending = false;
    if (acquisitionWeightSum <= 0.0)
        return;

    const int n = numLines;
    double total = 0.0, power = 0.0;
    for (int j = 0; j < n; ++j)
    {
        acqI[(size_t) j] *= 2.0 / acquisitionWeightSum;
        acqQ[(size_t) j] *= 2.0 / acquisitionWeightSum;
        power += acqI[(size_t) j] * acqI[(size_t) j] + acqQ[(size_t) j] * acqQ[(size_t) j];
    }
    const double rho = 1e-4 * power + 1e-30;
    for (int j = 0; j < n; ++j)
    {
        const auto i = (size_t) j;
        const double xr = acqI[i], xq = acqQ[i], rr = refI[i], rq = refQ[i];
        const double d = xr * xr + xq * xq + rho;
        crossRe[i] = (xr * rr + xq * rq) / d; // X conj(R)
        crossIm[i] = (xq * rr - xr * rq) / d;
        total += (rr * rr + rq * rq) / d;
    }
    if (! (total > 1e-30) || ! std::isfinite (total))
        return;

    const auto found = alignmentSearch (crossRe.data(), crossIm.data());
    scale = std::clamp (found.correlation / total, 0.0, (double) ceilingLinear);
    if (! std::isfinite (scale))
        scale = 0.0;

    powersOf (std::cos (found.phase), std::sin (found.phase), scratchC.data(), scratchS.data());
    double refPower = 0.0;
    for (int j = 0; j < n; ++j)
    {
        const auto i = (size_t) j;
        const double c = scratchC[i], s = scratchS[i];
        const double rr = refI[i] * c - refQ[i] * s, rq = refI[i] * s + refQ[i] * c;
        refI[i] = (float) rr;
        refQ[i] = (float) rq;
        refPower += rr * rr + rq * rq;
        targetA[i] = (float) (scale * rr);
        targetB[i] = (float) (scale * rq);
        rampA[i] = rampB[i] = corrI[i] = corrQ[i] = 0.0f;
        smoothErrI[i] = smoothErrQ[i] = errorPower[i] = ampErrorSq[i] = 0.0f;
        windowI[i] = windowQ[i] = 0.0;
        windowPower[i] = 0.0f;
        acqI[i] = acqQ[i] = 0.0;
    }

    phaseWindowMode = true;
    errorAverageWeight = 0.0f;
    windowBlock = 0;
    windowWeightSum = 0.0;
    hadPreviousWindow = windowAvailable = scalePending = false;
    rejectedWindows = 0;
    resetTracker();
    windowRegulariser = scale * scale * 1e-4 * refPower + 1e-30;
}

// End of a phase window: the phase of the measured tones against the references, its
// variance and the cross terms for the scale update.
void HumCanceller::estimateWindow() noexcept
{
    const int n = numLines;
    const double b = std::exp (-windowBlocks * blockSeconds / 2.0);
    double norm = 0.0, norm2 = 0.0;
    for (int j = 0; j < n; ++j)
    {
        const auto i = (size_t) j;
        const double ei = windowWeightSum > 0.0 ? windowI[i] / windowWeightSum : 0.0;
        const double eq = windowWeightSum > 0.0 ? windowQ[i] / windowWeightSum : 0.0;
        const double p = ei * ei + eq * eq;
        const double smoothed = hadPreviousWindow ? b * windowPower[i] + (1.0 - b) * p : p;
        windowPower[i] = (float) smoothed;
        const double w = 1.0 / (smoothed + windowRegulariser);
        const double mr = targetA[i] + ei, mq = targetB[i] + eq;
        const double rr = refI[i], rq = refQ[i];
        crossRe[i] = (mr * rr + mq * rq) * w;
        crossIm[i] = (mq * rr - mr * rq) * w;
        norm += (rr * rr + rq * rq) * w;
        norm2 += harmonicF[i] * harmonicF[i] * (rr * rr + rq * rq) * w;
        windowI[i] = windowQ[i] = 0.0;
    }
    windowWeightSum = 0.0;

    double sums = norm + norm2;
    for (int j = 0; j < n; ++j)
        sums += crossRe[(size_t) j] + crossIm[(size_t) j];

    if (! std::isfinite (sums))
    {
        for (int j = 0; j < n; ++j)
            windowPower[(size_t) j] = 0.0f;
        hadPreviousWindow = false;
        scale = 0.0;
        windowAvailable = scalePending = false;
        return;
    }
    hadPreviousWindow = true;
    if (! (norm > 1e-30))
        return;

    const auto found = alignmentSearch (crossRe.data(), crossIm.data());
    const double ell = std::max (0.0, found.correlation / norm);
    const double variance = ell > 1e-6 ? 1.0 / (2.0 * ell * ell * norm2) : 1e9;
    windowAvailable = std::isfinite (found.phase) && std::isfinite (variance);
    windowScale = ell;
    windowPhase = found.phase;
    windowVariance = variance;
    savedNormaliser = norm;
    scalePending = true;
}

// Lock lost: the oscillators jump onto the phase the last window measured, the frequency takes
// the slip between the last two windows, and the lines restart from the references at the
// window's amplitude scale, as after the first alignment. Returns the phase shift (fundamental
// radians) the oscillators take over the next block.
double HumCanceller::realign (double innovation, double previousInnovation) noexcept
{
    const double period = twoPi / harmonicGcd;
    const double windowSeconds = windowBlocks * blockSeconds;
    double slip = std::remainder (innovation - previousInnovation, period);
    double frequencyError = slip / windowSeconds; // rad/s
    if (! std::isfinite (frequencyError) || std::abs (frequencyError) > twoPi * 0.5)
        frequencyError = 0.0;
    fundamental += frequencyError / twoPi;
    clampFundamental();
    // The innovation belongs to the window's centre, half a window ago.
    double shift = innovation + frequencyError * windowSeconds / 2.0;
    if (! std::isfinite (shift))
        shift = 0.0;

    if (std::isfinite (windowScale))
        scale = std::clamp (windowScale, 0.0, (double) ceilingLinear);
    for (int j = 0; j < numLines; ++j)
    {
        const auto i = (size_t) j;
        targetA[i] = (float) scale * refI[i];
        targetB[i] = (float) scale * refQ[i];
        rampA[i] = (targetA[i] - modelA[i]) * (1.0f / blockSize);
        rampB[i] = (targetB[i] - modelB[i]) * (1.0f / blockSize);
        appliedTargetA[i] = candidateEndA[i] = lineGain[i] * targetA[i];
        appliedTargetB[i] = candidateEndB[i] = lineGain[i] * targetB[i];
        appliedRampA[i] = (appliedTargetA[i] - appliedA[i]) * (1.0f / blockSize);
        appliedRampB[i] = (appliedTargetB[i] - appliedB[i]) * (1.0f / blockSize);
        smoothErrI[i] = smoothErrQ[i] = errorPower[i] = ampErrorSq[i] = 0.0f;
        lineInI[i] = lineInQ[i] = lineOutI[i] = lineOutQ[i] = lineInPower[i] = lineOutPower[i] = 0.0f;
        candidateCross[i] = candidatePower[i] = 0.0f;
        windowI[i] = windowQ[i] = 0.0;
        windowPower[i] = 0.0f;
    }
    errorAverageWeight = 0.0f;
    presenceSeconds = adaptingSeconds = 0.0;
    windowBlock = 0;
    windowWeightSum = 0.0;
    hadPreviousWindow = windowAvailable = scalePending = false;
    resetTracker();
    p11 = std::pow (twoPi * 0.05, 2.0); // the frequency is only known to a few hundredths of a hertz
    rejectedWindows = 0;
    ++realignments;
    return shift;
}

// The phase-offset/frequency tracker's covariance right after alignment: phase within about
// 0.05 rad, angular frequency within 2π · 0.02 Hz.
void HumCanceller::resetTracker() noexcept
{
    p00 = 0.0025;
    p01 = 0.0;
    p11 = 0.12566370614359174 * 0.12566370614359174;
}

double HumCanceller::correlationAt (const double* cr, const double* ci, double phi) noexcept
{
    double* pc = scratchC2.data();
    double* ps = scratchS2.data();
    powersOf (std::cos (phi), std::sin (phi), pc, ps);
    double c = 0.0;
    for (int j = 0; j < numLines; ++j)
        c += cr[j] * pc[j] + ci[j] * ps[j];
    return c;
}

// The common fundamental phase φ that best aligns the cross terms: C(φ) = Σ Re(c_j e^{−j h_j φ})
// on a grid over one period of the harmonic comb, then a parabola through the best point.
HumCanceller::Alignment HumCanceller::alignmentSearch (const double* cr, const double* ci) noexcept
{
    const int n = numLines;
    const int gcd = harmonicGcd;
    const int hMax = n > 0 ? harmonic[(size_t) (n - 1)] : 1;
    const double period = twoPi / gcd;
    const int steps = std::max (64, 8 * hMax / gcd);
    const double delta = period / steps;

    // Oscillator per line at the grid point (in the scratch arrays) and its step rotation.
    double* pc = scratchC.data();
    double* ps = scratchS.data();
    double* rc = scratchC2.data();
    double* rs = scratchS2.data();
    powersOf (std::cos (delta), std::sin (delta), rc, rs);
    for (int j = 0; j < n; ++j)
    {
        pc[j] = 1.0;
        ps[j] = 0.0;
    }

    int best = 0;
    double bestValue = -1e300;
    for (int k = 0; k < steps; ++k)
    {
        double c = 0.0;
        for (int j = 0; j < n; ++j)
        {
            c += cr[j] * pc[j] + ci[j] * ps[j];
            const double nc = pc[j] * rc[j] - ps[j] * rs[j];
            ps[j] = ps[j] * rc[j] + pc[j] * rs[j];
            pc[j] = nc;
        }
        if (c > bestValue)
        {
            bestValue = c;
            best = k;
        }
    }

    const double minus = correlationAt (cr, ci, (best - 1) * delta);
    const double plus = correlationAt (cr, ci, (best + 1) * delta);
    const double curvature = minus - 2.0 * bestValue + plus;
    const double offset = curvature < 0.0 ? std::clamp ((minus - plus) / 2.0 / curvature, -0.5, 0.5) : 0.0;
    double phi = (best + offset) * delta;
    phi = std::fmod (phi, period);
    if (phi > period / 2.0)
        phi -= period;
    else if (phi <= -period / 2.0)
        phi += period;

    return { phi, correlationAt (cr, ci, phi) };
}
