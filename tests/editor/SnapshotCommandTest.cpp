// rq5 snapshot draws the editor into a PNG of the requested width, and refuses bad options
// without writing anything.

#include "app/SnapshotCommand.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <sstream>

namespace
{
struct SnapshotRun
{
    int run (juce::StringArray args)
    {
        args.insert (0, "snapshot");
        return rq5::runSnapshot (args, out, err);
    }

    juce::TemporaryFile png { ".png" };
    std::ostringstream out, err;
};

TEST (SnapshotCommand, WritesAPictureOfTheEditorAtTheRequestedWidth)
{
    for (const int width : { 756, 1280 })
    {
        SnapshotRun snapshot;
        ASSERT_EQ (snapshot.run ({ "--out", snapshot.png.getFile().getFullPathName(), "--width", juce::String (width) }), 0)
            << snapshot.err.str();
        const auto image = juce::ImageFileFormat::loadFrom (snapshot.png.getFile());
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), width);
        EXPECT_EQ (image.getHeight(), (width * 560 + 472) / 945);
        // The opaque backdrop covers the window: a dark, not transparent, picture (probed between
        // the EQ scale's +6 dB line and its 0 dB line).
        const auto centre = image.getPixelAt (width / 2, image.getHeight() * 2 / 5);
        EXPECT_EQ (centre.getAlpha(), 255);
        EXPECT_LT (centre.getBrightness(), 0.1f);
    }
}

TEST (SnapshotCommand, RefusesBadOptionsWithoutWriting)
{
    const std::vector<juce::StringArray> refused {
        { "--width", "945" },                                     // no --out
        { "--out", "X", "--width", "2000" },                      // too wide
        { "--out", "X", "--width", "800.5" },                     // not whole
        { "--out", "X", "--learn-range", "0:5" },                 // nothing to learn from
        { "--out", "X", "--play", "/nonexistent/recording.wav" }, // unreadable
        { "--out", "X", "--state", "/nonexistent/state.bin" },    // unreadable
        { "--out", "X", "--colour", "red" },                      // unknown
        { "--out", "X", "--set", "eq9Gain=3" },                   // no such parameter
        { "--out", "X", "--set", "eq2Gain=40" },                  // out of range
        { "--out", "X", "--band", "5" },                          // no such EQ band
    };
    for (auto args : refused)
    {
        SnapshotRun snapshot;
        snapshot.png.getFile().deleteFile();
        args.set (args.indexOf ("X"), snapshot.png.getFile().getFullPathName());
        EXPECT_NE (snapshot.run (args), 0) << args.joinIntoString (" ");
        EXPECT_TRUE (snapshot.err.str().rfind ("rq5: ", 0) == 0) << snapshot.err.str();
        EXPECT_FALSE (snapshot.png.getFile().exists()) << args.joinIntoString (" ");
    }
}
} // namespace
