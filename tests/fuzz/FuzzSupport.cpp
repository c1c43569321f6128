#include "FuzzSupport.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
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
    // Torn down at exit, after every static of the targets made later. The framework's list of
    // objects to delete at shutdown is made first, so that it outlives this: made later (by the
    // first such object of some input), it would be gone before the shutdown deletes through it.
    struct Framework
    {
        Framework()
        {
            struct Probe : juce::DeletedAtShutdown
            {};
            delete new Probe();
            juce::Logger::setCurrentLogger (&logger);
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }
        ~Framework()
        {
            gui.reset();
            juce::Logger::setCurrentLogger (nullptr);
        }

        SilentLogger logger;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };
    static Framework framework;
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
