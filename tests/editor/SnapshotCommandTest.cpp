// rq5 snapshot draws the editor into a PNG of the requested width, and refuses bad options
// without writing anything.

#include "app/SnapshotCommand.h"
#include "HeaderTestSupport.h"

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
        { "--width", "945" },                                                   // no --out
        { "--out", "X", "--width", "2000" },                                    // too wide
        { "--out", "X", "--width", "800.5" },                                   // not whole
        { "--out", "X", "--learn-range", "0:5" },                               // nothing to learn from
        { "--out", "X", "--press-learn", "1" },                                 // nothing played
        { "--out", "X", "--play", "/nonexistent/r.wav", "--press-learn", "x" }, // not a time
        { "--out", "X", "--play", "/nonexistent/recording.wav" },               // unreadable
        { "--out", "X", "--state", "/nonexistent/state.bin" },                  // unreadable
        { "--out", "X", "--colour", "red" },                                    // unknown
        { "--out", "X", "--dialog", "settings" },                               // no such dialog
        { "--out", "X", "--update-notice", "2.0" },                             // not newer than this version
        { "--out", "X", "--update-notice", "2.x" },                             // not a version
        { "--out", "X", "--set", "eq9Gain=3" },                                 // no such parameter
        { "--out", "X", "--set", "eq2Gain=40" },                                // out of range
        { "--out", "X", "--band", "5" },                                        // no such EQ band
        { "--out", "X", "--cards", "dim" },                                     // not a card look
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

// A project on the legacy engine shows the offer to switch; with the confirmation open, the
// editor is dimmed behind the dialog's panel.
TEST (SnapshotCommand, ALegacyProjectShowsTheSwitchButtonAndItsConfirmation)
{
    juce::TemporaryFile state (".bin");
    const auto data = editor_testing::legacyProjectState();
    ASSERT_TRUE (state.getFile().replaceWithData (data.getData(), data.getSize()));

    SnapshotRun plain, withDialog;
    ASSERT_EQ (plain.run ({ "--out", plain.png.getFile().getFullPathName(), "--state", state.getFile().getFullPathName() }), 0)
        << plain.err.str();
    ASSERT_EQ (withDialog.run ({ "--out", withDialog.png.getFile().getFullPathName(), "--state",
                                 state.getFile().getFullPathName(), "--dialog", "switch" }),
               0)
        << withDialog.err.str();
    const auto editor = juce::ImageFileFormat::loadFrom (plain.png.getFile());
    const auto dimmed = juce::ImageFileFormat::loadFrom (withDialog.png.getFile());
    ASSERT_TRUE (editor.isValid() && dimmed.isValid());

    // The switch button (691, 454, 140 × 26 at this width): the off pill's shading runs from
    // 0x162131 at its top to 0x0C131D at its bottom.
    const auto middle = editor.getPixelAt (696, 467);
    EXPECT_NEAR (middle.getRed(), 0x11, 4);
    EXPECT_NEAR (middle.getGreen(), 0x1A, 4);
    EXPECT_NEAR (middle.getBlue(), 0x27, 4);
    EXPECT_GT (editor.getPixelAt (696, 457).getBlue(), editor.getPixelAt (696, 477).getBlue() + 5);

    // Outside the panel the editor shows through 0xCC000000: a fifth of its light.
    // (690, 250) is just right of the panel, which is 420 wide and centred.
    for (const auto& point :
         { juce::Point<int> (5, 5), juce::Point<int> (100, 300), juce::Point<int> (900, 540), juce::Point<int> (690, 250) })
    {
        const auto under = editor.getPixelAt (point.x, point.y), over = dimmed.getPixelAt (point.x, point.y);
        EXPECT_NEAR (over.getRed(), under.getRed() * 51 / 255, 2) << point.toString();
        EXPECT_NEAR (over.getGreen(), under.getGreen() * 51 / 255, 2) << point.toString();
        EXPECT_NEAR (over.getBlue(), under.getBlue() * 51 / 255, 2) << point.toString();
    }

    // The panel's own colour right of the title.
    const auto panel = dimmed.getPixelAt (640, 222);
    EXPECT_NEAR (panel.getRed(), 0x19, 2);
    EXPECT_NEAR (panel.getGreen(), 0x1A, 2);
    EXPECT_NEAR (panel.getBlue(), 0x1E, 2);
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

TEST (SnapshotCommand, ShowsTheUpdateBannerInTheHeaderLeftOfItsButtonsOnly)
{
    const auto plain = snapshotWith ({});
    const auto withBanner = snapshotWith ({ "--update-notice", "2.1.0" });
    ASSERT_TRUE (plain.isValid() && withBanner.isValid());

    // 8 units left of the A/B buttons' groove (which starts at 610) and below the top.
    const auto banner = juce::Rectangle<int> (610 - 8 - 220, 8, 220, 44);
    const auto [inside, outside] = differingPixels (plain, withBanner, banner);
    EXPECT_EQ (outside, 0);
    EXPECT_GT (inside, banner.getWidth() * banner.getHeight() / 2) << "the banner's body is filled";
}

// Lit cards are drawn as with the mouse over them; the cards fade back otherwise, from the first
// tick on. Nothing outside the two cards changes.
TEST (SnapshotCommand, DrawsTheModuleCardsLitOnRequest)
{
    const auto plain = snapshotWith ({});
    const auto lit = snapshotWith ({ "--cards", "lit" });
    ASSERT_TRUE (plain.isValid() && lit.isValid());

    const auto cards = juce::Rectangle<int> (185, 385, 575, 145);
    const auto [inside, outside] = differingPixels (plain, lit, cards);
    EXPECT_EQ (outside, 0);
    EXPECT_GT (inside, cards.getWidth() * cards.getHeight() / 4);
    // The NOISE title's panel, left of its text, is more opaque (brighter) when lit.
    EXPECT_GT (lit.getPixelAt (300, 470).getBrightness(), plain.getPixelAt (300, 470).getBrightness());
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
