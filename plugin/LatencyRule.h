#pragma once

// How long the dry delay lines must be to follow the processed path at any quality of the
// current sample rate. The latency itself is the active engine's (the legacy engine's is fixed).
namespace LatencyRule
{
// The legacy engine's fixed latency, also the floor of the dry delay capacity.
inline constexpr int legacyLatency = 2560;

// Samples the dry delay lines must hold at this rate: enough for every engine and quality.
int dryDelayCapacity (double sampleRate);

} // namespace LatencyRule
