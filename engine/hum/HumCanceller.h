#pragma once

#include "engine/hum/HumConfig.h"
#include "engine/hum/HumLineSet.h"
#include "realtime/Nonblocking.h"

#include <array>
#include <cmath>
#include <cstdint>

// Removes a set of mains-hum harmonics from a mono signal sample by sample. Every line is
// synthesised by its own oscillator locked to one common fundamental; the line amplitudes
// adapt by a block-wise LMS update, the fundamental is tracked (a PLL, or after aligning a
// phased set a phase-offset/frequency tracker fed by per-window phase estimates), and the
// synthesised hum is subtracted.
//
// When two phase windows in a row disagree with the tracker beyond its gate (lock lost under programme, or a jump of the mains) the
// canceller realigns to the loaded phases at once. Each line's input, output and subtracted hum
// are measured in a narrow band over about half a second: a line whose hum does not match the
// input steps aside rather than add hum, and a line leaves the noise profile only once its
// measured cancellation reaches 15 dB.
//
// All adaptation happens once per block of 64 samples. The hum of a whole block depends only
// on the state at its start, so it is synthesised at the block start and the per-sample path
// only subtracts and stores the error; the line correlations are taken at the block end.
// Storage is fixed (200 lines); nothing allocates after construction.
class HumCanceller
{
public:
    static constexpr int maxLines = HumLineSet::maxLines;
    static constexpr int blockSize = 64;

    HumCanceller() noexcept;

    // Sample rate (values below 1 become 1) and settings; the lines stay as they are.
    void configure (double sampleRate, const HumConfig& config) noexcept;

    // Replaces the lines and restarts adaptation, fade-in, gate and tracker. A set that is not
    // well-formed (HumLineSet::isWellFormed) loads as empty.
    void load (const HumLineSet& lines, bool withAmplitudes) noexcept;

    // Returns the input minus strength (0..1) times the hum; removedHum receives what was
    // subtracted. A non-finite input sample is taken as exactly the predicted hum, so it
    // carries no information into the adaptation.
    float process (float input, float strength, float& removedHum) noexcept RQ5_NONBLOCKING
    {
        float x = input;
        processBlock (&x, &removedHum, 1, strength, 0.0f);
        return x;
    }

    // What process does, for a run of samples in place: sample i is taken with the strength
    // strengthStart + (i + 1) strengthStep, and removedHum[i] receives what was subtracted.
    void processBlock (float* samples, float* removedHum, int numSamples, float strengthStart,
                       float strengthStep) noexcept RQ5_NONBLOCKING;

    int getNumLines() const noexcept { return numLines; }
    double getSampleRate() const noexcept { return sampleRate; }
    const HumConfig& getConfig() const noexcept { return config; }

    // The fundamental's running phase at the start of the current block (radians, not
    // wrapped) and its angular step (radians per sample).
    double getFundamentalPhase() const noexcept { return phase; }
    double getAngularStep() const noexcept { return step; }

    // Tracked and loaded fundamental, Hz.
    double getFundamentalHz() const noexcept { return fundamental; }
    double getNominalFundamentalHz() const noexcept { return nominal; }
    bool isInPhaseWindowMode() const noexcept { return phaseWindowMode; }

    // How often the canceller found itself out of lock and realigned to the loaded phases.
    int getRealignments() const noexcept { return realignments; }

    // Per line: harmonic number, power the line had in the analysis, the share of the model
    // the canceller applies (0..1) and the share of the expected power still present (0..1).
    int getHarmonic (int line) const noexcept { return harmonic[(size_t) line]; }
    float getExpectedPower (int line) const noexcept { return expectedPower[(size_t) line]; }
    float getLineGain (int line) const noexcept { return lineGain[(size_t) line]; }
    float getPresenceRatio (int line) const noexcept { return presence[(size_t) line]; }

private:
    // The block loops run over whole groups of lines (one AVX-512 vector); the storage runs on to
    // a whole number of groups.
    static constexpr int lineGroup = 16;
    static constexpr int lineCapacity = (maxLines + lineGroup - 1) / lineGroup * lineGroup;
    template <typename T>
    using Lines = std::array<T, lineCapacity>;

    struct Alignment
    {
        double phase = 0.0, correlation = 0.0;
    };

    void endBlock() noexcept;
    void correlateBlock() noexcept;
    void updateBlock() noexcept;
    void updateFrequency (double phaseError, double lambda, double fitVariance, bool measured) noexcept;
    void synthesiseBlock() noexcept;
    void resyncOscillators() noexcept;
    void acquire() noexcept;
    void estimateWindow() noexcept;
    Alignment alignmentSearch (const double* crossRe, const double* crossIm) noexcept;
    double correlationAt (const double* crossRe, const double* crossIm, double phi) noexcept;
    void powersOf (double c, double s, double* outC, double* outS) const noexcept;
    void powersOf (double c1, double s1, double* outC1, double* outS1, double c2, double s2, double* outC2,
                   double* outS2) const noexcept;
    void resetLine (int j) noexcept;
    void clampFundamental() noexcept;
    void resetTracker() noexcept;
    double realign (double innovation, double previousInnovation) noexcept;

    // Configuration.
    double sampleRate = 48000.0;
    HumConfig config;
    double blockSeconds = blockSize / 48000.0; // t
    float gateCoeff = 0.0f;
    float errorPowerCoeff = 0.0f;    // 300 ms
    float smoothedErrorCoeff = 0.0f; // 1 s
    float lineBandCoeff = 0.0f;      // 50 ms: a line's input and output for the presence measurement
    float linePowerCoeff = 0.0f;     // 500 ms: their powers
    float ceilingLinear = 1.0f;
    float gateAllowedRatio = 0.25f; // synthesised hum power the gate allows per unit of input power
    double driftNoiseDensity = 0.0; // tracker's process noise on the angular frequency, (rad/s)² per s
    int windowBlocks = 2;

    // Lines, structure of arrays; entries from numLines on are zero so the block loops may run
    // over whole groups, up to paddedLines.
    int numLines = 0, paddedLines = 0;
    alignas (64) Lines<std::int32_t> harmonic {};
    alignas (64) Lines<float> harmonicF {};
    // Oscillator phasor at the block start, per-sample rotation (cos hω, sin hω) and the rotation
    // by two samples.
    alignas (64) Lines<float> oscC {}, oscS {}, rotC {}, rotS {}, rot2C {}, rot2S {};
    // Model amplitude (in-phase a, quadrature b) at the block start, its target at the block end
    // and the per-sample ramp; the same for the applied amplitude (model times line gain).
    alignas (64) Lines<float> modelA {}, modelB {}, targetA {}, targetB {}, rampA {}, rampB {};
    alignas (64) Lines<float> appliedA {}, appliedB {}, appliedTargetA {}, appliedTargetB {}, appliedRampA {}, appliedRampB {};
    // Block correlators: Σ e·cos and −Σ e·sin over the block, e = input − model hum.
    alignas (64) Lines<float> corrI {}, corrQ {};
    // The same of the input, while acquiring.
    alignas (64) Lines<float> inputCorrI {}, inputCorrQ {};
    alignas (64) Lines<float> workC {}, workS {};   // oscillators while correlating
    alignas (64) Lines<float> errorI {}, errorQ {}; // this block's error phasor (correlators / 32)
    alignas (64) Lines<float> ceiling {}, expectedPower {}, lineGain {}, presence {};
    alignas (64) Lines<float> smoothErrI {}, smoothErrQ {}; // 1 s smoothed error phasor
    alignas (64) Lines<float> errorPower {};                // 300 ms smoothed |E|²
    alignas (64) Lines<float> ampErrorSq {};                // 300 ms smoothed squared amplitude error
    // The line in the input and in the output (input minus what was subtracted), narrow band,
    // and their powers.
    alignas (64) Lines<float> lineInI {}, lineInQ {}, lineOutI {}, lineOutQ {}, lineInPower {}, lineOutPower {};
    // The hum the line would subtract before its own safety gain (at the start and end of the
    // block), and that hum's correlation with the line's input and its power: a line whose hum
    // does not match the input steps aside instead of adding hum.
    alignas (64) Lines<float> candidateStartA {}, candidateStartB {}, candidateEndA {}, candidateEndB {};
    alignas (64) Lines<float> candidateCross {}, candidatePower {};
    alignas (64) Lines<float> refI {}, refQ {};          // reference phasor after alignment
    alignas (64) Lines<double> acqI {}, acqQ {};         // acquisition accumulators
    alignas (64) Lines<double> windowI {}, windowQ {};   // phase-window error accumulators
    alignas (64) Lines<float> windowPower {};            // smoothed window error power
    alignas (64) Lines<double> crossRe {}, crossIm {};   // cross terms of the last window
    alignas (64) Lines<double> scratchC {}, scratchS {}; // powers of a unit phasor
    alignas (64) Lines<double> scratchC2 {}, scratchS2 {};

    // Hum of the current block, synthesised at its start; the block's input and error.
    alignas (64) std::array<float, blockSize> modelHum {}, appliedHum {}, blockInput {}, blockError {};
    // Derivative of the model hum with respect to the fundamental's phase, for the phase detector.
    alignas (64) std::array<float, blockSize> phaseDerivative {};
    alignas (64) std::array<std::array<float, lineGroup>, blockSize> modelLanes {}, appliedLanes {}, derivativeLanes {};

    // Fundamental.
    double fundamental = 0.0, nominal = 0.0; // Hz
    double phase = 0.0, step = 0.0;          // radians at the block start, radians per sample
    double wrappedPhase = 0.0;               // the same phase within [0, 2π), for the oscillators
    double elapsed = 0.0;                    // seconds since load
    double adaptingSeconds = 0.0;            // since load or the last realignment, for the LMS time constant
    float errorAverageWeight = 0.0f;         // weight gathered by the amplitude-error averages since they restarted
    int sampleInBlock = 0;
    float blockStrengthSum = 0.0f; // strengths of the block's samples, for what was subtracted
    double presenceSeconds = 0.0;  // how long the line bands have measured since a load or realignment
    int harmonicGcd = 1;

    // Presence gate.
    float smoothedInputEnergy = 0.0f, smoothedHumEnergy = 0.0f;
    float gateGain = 1.0f, gateTarget = 1.0f, gateRamp = 0.0f; // gain at the block start, target, per-sample step

    bool amplitudesKnown = false, acquisitionPending = false, phaseWindowMode = false;
    float acquisitionWeight = 0.0f;
    double acquisitionWeightSum = 0.0;

    int windowBlock = 0;
    double windowWeightSum = 0.0;
    bool hadPreviousWindow = false;
    double scale = 0.0, windowRegulariser = 1e-30;
    double p00 = 0.0, p01 = 0.0, p11 = 0.0; // tracker covariance (phase rad, angular frequency rad/s)
    double windowPhase = 0.0, windowVariance = 0.0;
    bool windowAvailable = false, scalePending = false;
    double savedNormaliser = 0.0, windowScale = 0.0;
    int rejectedWindows = 0;         // phase windows in a row the tracker's gate turned away
    double rejectedInnovation = 0.0; // the last one's innovation
    int realignments = 0;
};
