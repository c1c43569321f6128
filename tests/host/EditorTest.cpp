// The editor window opened and closed by the host while audio keeps running. Embedding the
// plug-in's view needs an X display: run under xvfb-run where there is none.

#include "HostTestSupport.h"

#include <atomic>
#include <thread>

#include <dlfcn.h>

using namespace rq5host;

namespace
{
bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

std::atomic<int> xErrors { 0 };

// JUCE installs an X error handler only in its GUI applications, as every DAW has one; a
// console host keeps Xlib's default, which ends the process on the first error. On a bare
// virtual display (no window manager) window-manager atoms do not exist yet and setting
// such properties fails harmlessly, so this host counts and ignores X errors as a DAW does.
void ignoreXErrorsLikeADaw()
{
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    static void* const xlib = dlopen ("libX11.so.6", RTLD_LAZY);
    if (xlib == nullptr)
        return;
    if (auto set = reinterpret_cast<SetErrorHandler> (dlsym (xlib, "XSetErrorHandler")))
        set (
            [] (void*, void*)
            {
                ++xErrors;
                return 0;
            });
}

// Opens the editor in a top-level window as a host does, lets it run, and closes it.
void openAndCloseEditor (juce::AudioPluginInstance& plugin, const std::atomic<int>& blocksProcessed)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (plugin.getActiveEditor(), editor.get());

    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    const int blocksWhenOpened = blocksProcessed.load();
    pumpMessagesFor (300);

    // The host sized its window from the view: a real editor, not the 10×10 placeholder.
    EXPECT_GT (editor->getWidth(), 10);
    EXPECT_GT (editor->getHeight(), 10);

    // Audio went on while the window was open.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return blocksProcessed.load() > blocksWhenOpened + 20; }));

    editor.reset();
    pumpMessagesFor (50);
    EXPECT_EQ (plugin.getActiveEditor(), nullptr);
}
} // namespace

using Vst3Editor = HostedPlugin;

TEST_F (Vst3Editor, OpensAndClosesWhileAudioRuns)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no X display (DISPLAY is not set); run under xvfb-run";
    ignoreXErrorsLikeADaw();

    constexpr int blockSize = 512;
    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, 48000.0, blockSize, 2));
    const int latency = waitForLatency (*plugin, expectedLatency (48000.0, true), blockSize);
    ASSERT_EQ (latency, expectedLatency (48000.0, true));

    // Paced audio on its own thread; the rendered stream is checked once it stops.
    const auto input = noise (2, 48000 * 30, 14);
    auto output = input;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio (
        [&]
        {
            juce::MidiBuffer midi;
            for (int position = 0; ! stop && position + blockSize <= output.getNumSamples(); position += blockSize)
            {
                juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, position, blockSize);
                plugin->processBlock (block, midi);
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    openAndCloseEditor (*plugin, blocks);
    openAndCloseEditor (*plugin, blocks);

    stop = true;
    audio.join();

    const int processed = blocks.load() * blockSize;
    ASSERT_GT (processed, latency);
    juce::AudioBuffer<float> inputPart (2, processed), outputPart (2, processed);
    for (int channel = 0; channel < 2; ++channel)
    {
        inputPart.copyFrom (channel, 0, input, channel, 0, processed);
        outputPart.copyFrom (channel, 0, output, channel, 0, processed);
    }
    EXPECT_TRUE (isDelayedCopy (outputPart, inputPart, latency, transparentTolerance));
    if (xErrors > 0)
        std::cout << "(ignored " << xErrors.load() << " X errors)\n";
}
