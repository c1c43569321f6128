// Built with the editor library's include paths: the processor's header and what it tells of a
// learn are visible, without any engine header.
#include "editor/SpectrumGeometry.h"
#include "plugin/CalmoraAudioProcessor.h"

int boundaryProbe (const CalmoraAudioProcessor& processor)
{
    return processor.getLearnStatus().result + DisplaySpectra::numPoints;
}
