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
        // The opaque backdrop covers the window: a dark, not transparent, picture.
        const auto centre = image.getPixelAt (width / 2, image.getHeight() / 3);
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
        { "--out", "X", "--dialog", "settings" },                 // no such dialog
        { "--out", "X", "--update-notice", "2.0" },               // not newer than this version
        { "--out", "X", "--update-notice", "2.x" },               // not a version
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

juce::Image snapshotWith (const juce::StringArray& extra)
{
    SnapshotRun snapshot;
    juce::StringArray args;
    args.add ("--out");
    args.add (snapshot.png.getFile().getFullPathName());
    args.addArray (extra);
    EXPECT_EQ (snapshot.run (args), 0) << snapshot.err.str();
    return juce::ImageFileFormat::loadFrom (snapshot.png.getFile());
}

// How many pixels of `area` differ between two pictures, and how many outside it.
std::pair<int, int> differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int inside = 0, outside = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++(area.contains (x, y) ? inside : outside);
    return { inside, outside };
}

TEST (SnapshotCommand, ShowsTheUpdateBannerInTheTopRightCornerOnly)
{
    const auto plain = snapshotWith ({});
    const auto withBanner = snapshotWith ({ "--update-notice", "2.1.0" });
    ASSERT_TRUE (plain.isValid() && withBanner.isValid());

    const auto banner = juce::Rectangle<int> (945 - 8 - 220, 8, 220, 44);
    const auto [inside, outside] = differingPixels (plain, withBanner, banner);
    EXPECT_EQ (outside, 0);
    EXPECT_GT (inside, banner.getWidth() * banner.getHeight() / 2) << "the banner's body is filled";
}

TEST (SnapshotCommand, ShowsTheFeedbackFormOverTheDimmedEditor)
{
    const auto plain = snapshotWith ({});
    const auto withForm = snapshotWith ({ "--dialog", "feedback" });
    ASSERT_TRUE (plain.isValid() && withForm.isValid());

    // The backdrop darkens the editor around the form (the host's corner resizer lies outside
    // the canvas, so it is not dimmed).
    for (const auto corner : { juce::Point<int> (3, 3), juce::Point<int> (3, 556), juce::Point<int> (900, 300) })
        EXPECT_LT (withForm.getPixelAt (corner.x, corner.y).getBrightness(),
                   plain.getPixelAt (corner.x, corner.y).getBrightness() * 0.5f + 0.01f);
    // Inside the panel, left of the message field: the panel's dark grey under its gradient
    // (0x191A1E brightened at the top-left, darkened at the bottom-right).
    const auto panel = withForm.getPixelAt ((945 - 460) / 2 + 10, 560 / 2);
    for (const auto channel : { panel.getRed(), panel.getGreen(), panel.getBlue() })
    {
        EXPECT_GE (channel, 0x14);
        EXPECT_LE (channel, 0x2C);
    }
}
} // namespace
