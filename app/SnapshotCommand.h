#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace rq5
{
// "rq5 snapshot": builds the processor and its editor off-screen, optionally restores a saved
// state, learns from a stretch of a recording and plays it while the editor's timer runs, and
// writes a PNG of the editor at the given width. Lives apart from the renderer's commands
// because it links the editor.
int runSnapshot (const juce::StringArray& args, std::ostream& out, std::ostream& err);

extern const char* const snapshotUsage;
} // namespace rq5
