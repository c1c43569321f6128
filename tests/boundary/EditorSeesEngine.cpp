// Built with the editor library's include paths: the editor talks to the processor only, so an
// engine header must not be visible and this file must fail to compile (for that reason: the
// test looks for the missing header in the compiler's message).
#include "editor/SpectrumGeometry.h"
#include "engine/NoiseReducerV2.h"
#include "plugin/CalmoraAudioProcessor.h"

int boundaryProbe (const CalmoraAudioProcessor& processor)
{
    return processor.getLearnStatus().result + NoiseReducerV2::learnDone;
}
