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

    // The host sized its window from the view: the product's editor at its design's aspect
    // ratio within its width limits, not the framework's generic parameter list.
    EXPECT_GE (editor->getWidth(), 756);
    EXPECT_LE (editor->getWidth(), 1280);
    EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 945.0 / 560.0, 0.005);

    // Audio went on while the window was open.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return blocksProcessed.load() > blocksWhenOpened + 20; }));

    editor.reset();
    pumpMessagesFor (50);
    EXPECT_EQ (plugin.getActiveEditor(), nullptr);
}

// The editor keeps its width in the user's settings file (~/.config/ORVO AUDIO on Linux); these
// tests point the home folder at a scratch folder so the user's own file is never touched.
juce::File scratchHomeFolder()
{
    struct ScratchHome
    {
        ScratchHome()
        {
            folder.createDirectory();
            setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        }
        ~ScratchHome() { folder.deleteRecursively(); }

        const juce::File folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getChildFile ("rq5-host-home-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    };
    static const ScratchHome home;
    return home.folder;
}
} // namespace

class Vst3Editor : public HostedPlugin
{
protected:
    void SetUp() override
    {
        if (hasDisplay())
            configFolder = scratchHomeFolder().getChildFile (".config");
        HostedPlugin::SetUp();
    }

    juce::File configFolder;
};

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

TEST_F (Vst3Editor, OpensAtEachWidthTheUserLeftItAtAndStoresTheWidthInTheUsersSettings)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no X display (DISPLAY is not set); run under xvfb-run";
    ignoreXErrorsLikeADaw();
    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, 48000.0, 512, 2));

    const auto settingsFile = configFolder.getChildFile ("ORVO AUDIO").getChildFile ("RQ-5.ui.settings");
    for (const int width : { 756, 945, 1280 })
    {
        // What the user left the window at last time.
        juce::XmlElement stored ("PROPERTIES");
        auto* value = stored.createNewChildElement ("VALUE");
        value->setAttribute ("name", "editorWidth");
        value->setAttribute ("val", width);
        settingsFile.getParentDirectory().createDirectory();
        ASSERT_TRUE (stored.writeTo (settingsFile));

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        pumpMessagesFor (200);
        EXPECT_EQ (editor->getWidth(), width);
        EXPECT_EQ (editor->getHeight(), (width * 560 + 472) / 945);
        editor.reset();
        pumpMessagesFor (50);
    }

    // The user drags the window to another width; it is stored when the window closes.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    pumpMessagesFor (100);
    editor->setSize (1000, (1000 * 560 + 472) / 945);
    pumpMessagesFor (200);
    editor.reset();
    pumpMessagesFor (50);

    const auto xml = juce::parseXML (settingsFile);
    ASSERT_NE (xml, nullptr);
    auto* stored = xml->getChildByAttribute ("name", "editorWidth");
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getIntAttribute ("val"), 1000);
}
