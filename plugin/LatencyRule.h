#pragma once

// How much the processed path lags the input, and how long the dry delay lines must be
// to follow it at any quality of the current sample rate.
namespace LatencyRule
{
// The legacy engine's fixed latency, also the floor of the dry delay capacity.
inline constexpr int legacyLatency = 2560;

// Samples the dry delay lines must hold at this rate: enough for every engine and quality.
int dryDelayCapacity (double sampleRate);

// Latency of the active engine pair: 2560 for the legacy engine; for the second generation
// 1.25 x the FFT size in Low Latency, 1.25 x the low-band engine's (twice as long) in High Quality.
int latencyFor (int dspVersion, bool highQuality, double sampleRate);
} // namespace LatencyRule
