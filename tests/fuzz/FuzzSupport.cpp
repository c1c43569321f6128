#include "FuzzSupport.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fuzz
{
namespace
{
class SilentLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

struct ScratchFolder
{
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("rq5-fuzz-" + juce::String ((int) ::getpid())))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace

void initialiseJuce()
{
    // Never shut down: the framework's own statics go before a static of ours made after them,
    // and shutting down after them frees their memory twice.
    static SilentLogger logger;
    static const auto* initialiser = []
    {
        juce::Logger::setCurrentLogger (&logger);
        return new juce::ScopedJuceInitialiser_GUI();
    }();
    juce::ignoreUnused (initialiser);
}

juce::File scratchFileWith (const uint8_t* data, size_t size, const juce::String& name)
{
    static ScratchFolder scratch;
    auto file = scratch.folder.getChildFile (name);
    if (! file.replaceWithData (data, size))
        fail ("cannot write the scratch file");
    return file;
}

void fail (const char* what)
{
    std::fprintf (stderr, "fuzz target: %s\n", what);
    std::abort();
}
} // namespace fuzz
