#pragma once

#include "plugin/CalmoraAudioProcessor.h"
#include "plugin/EngineHost.h"

// Tests only: the processor hands out no engine, but a test may look at one, or set it up,
// where the processor's own interface shows too little.
struct ProcessorTestAccess
{
    static EngineHost& engines (CalmoraAudioProcessor& processor) { return *processor.engines; }
};

namespace testing_support
{
inline EngineHost& engineHostOf (CalmoraAudioProcessor& processor)
{
    return ProcessorTestAccess::engines (processor);
}

// The channel's engine of the second generation (0 = left, 1 = right).
inline NoiseReducerV2& engineOf (CalmoraAudioProcessor& processor, int channel)
{
    return engineHostOf (processor).getEngine (channel);
}

// The channel's engine of the first generation.
inline NoiseReducerV1& legacyEngineOf (CalmoraAudioProcessor& processor, int channel)
{
    return engineHostOf (processor).getLegacyEngine (channel);
}
} // namespace testing_support
