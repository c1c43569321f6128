// The editor's online services on a bare canvas: the notice it hosts, the help menu and what its
// items do, and the feedback form's slot.

#include "ServicesTestSupport.h"

#include "services/EditorServices.h"

#include <gtest/gtest.h>

using namespace services_test;
using orvo::update::UpdateCore;

namespace
{
// The services only hold on to the editor's processor; any processor will do.
class IdleProcessor : public juce::AudioProcessor
{
public:
    // AudioProcessor declares these as pure virtual, so the class needs each of them before it can
    // be created. They answer with neutral values and keep no state.
    const juce::String getName() const override { return "RQ-5"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// A plain copy of the fields the tests compare, so that they can be checked after the menu handed
// to showMenu is gone.
struct MenuLine
{
    int id;
    juce::String text;
    bool enabled, separator;
};

// The iterator starts before the first item, so next() comes before getItem(). Separators are
// listed like other items, which is why they count in the expected sizes, and submenus are not
// entered.
std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        lines.push_back ({ item.itemID, item.text, item.isEnabled, item.isSeparator });
    }
    return lines;
}

class EditorServicesTest : public ::testing::Test
{
protected:
    // The canvas has its size before a test builds the services on it, and the expected position
    // of the notice is worked out from these 945 pixels.
    EditorServicesTest()
    {
        canvas.setBounds (0, 0, 945, 560);
        stateFolder.createDirectory();
    }

    // The services are locals of the test body and so are already gone when their state folder is
    // deleted.
    ~EditorServicesTest() override { stateFolder.deleteRecursively(); }

    // A core whose one request answers `reply` at once, on the calling thread.
    std::shared_ptr<UpdateCore> coreAnswering (const juce::String& reply)
    {
        // The core is real; only its transport and its launcher are replaced, so no request leaves
        // the process and no thread is started.
        UpdateCore::Config config;
        config.productName = "RQ-5";
        config.currentVersion = "2.0.0";
        config.stateFile = stateFolder.getChildFile ("RQ-5.update.json");
        config.baseUrl = "https://service.example.invalid";
        // Gives the same body with status 200 whatever is asked, and counts the calls. It captures
        // the fixture, so the core must not be used after the fixture is gone.
        config.transport = [this, reply] (const orvo::update::api::Request&)
        {
            ++requests;
            return orvo::net::Result { orvo::net::Result::ok, 200, reply };
        };
        // Runs the job before returning, so the reply has been handled by the time the launching
        // call comes back and the tests need no waiting. The true reports that the job was
        // started.
        config.launcher = [] (std::function<void()> job)
        {
            job();
            return true;
        };
        return std::make_shared<UpdateCore> (config);
    }

    // The default reply has no fields at all, which leaves the notice hidden. Tests about the menu
    // or the form use it to keep the notice out of the way.
    EditorServices::Options options (const juce::String& reply = "{}")
    {
        EditorServices::Options o;
        o.updateCore = coreAnswering (reply);
        // Records the message and drops the completion, so a form that sends through this never
        // hears back.
        o.feedbackSender = [this] (const juce::String&, const juce::String& message, std::function<void (orvo::help::Result)>)
        { sentMessages.add (message); };
        o.openInBrowser = [this] (const juce::String& url) { openedPages.add (url); };
        // Stands in for the popup: it records what would be shown and where, and keeps the
        // callback. A test then plays the user's choice by calling chooseFromMenu with an item id,
        // at a moment it picks.
        o.showMenu = [this] (const juce::PopupMenu& menu, juce::Component& anchor, juce::Rectangle<int> area,
                             std::function<void (int)> onChosen)
        {
            shownMenu = linesOf (menu);
            menuAnchor = &anchor;
            menuArea = area;
            chooseFromMenu = std::move (onChosen);
        };
        return o;
    }

    // Both are members, so they outlive the services that a test body builds on them.
    IdleProcessor processor;
    juce::Component canvas;
    // The random part gives each fixture a folder of its own, so a state file from another test or
    // a parallel run is not read by mistake.
    juce::File stateFolder =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("rq5-services-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    int requests = 0;
    juce::StringArray sentMessages, openedPages;
    std::vector<MenuLine> shownMenu;
    // Used only to compare addresses; the button belongs to the test body and is gone before the
    // fixture is.
    juce::Component* menuAnchor = nullptr;
    juce::Rectangle<int> menuArea;
    std::function<void (int)> chooseFromMenu;
};
} // namespace

TEST_F (EditorServicesTest, HostsTheNoticeInTheCanvasCornerInTheEditorsColours)
{
    // The reply offers 2.1.0 while the core was told it runs 2.0.0, so there is something to
    // announce.
    EditorServices services (
        canvas, processor,
        options (R"({"status":"ok","product":"RQ-5","latest_version":"2.1.0","page_url":"https://service.example.invalid/dl"})"));
    auto& notice = services.getUpdateNotice();

    EXPECT_EQ (requests, 1);
    EXPECT_EQ (notice.getParentComponent(), &canvas);
    EXPECT_TRUE (notice.isVisible());
    EXPECT_EQ (notice.getBannerText(), "Update available - v2.1.0");
    // The notice is 220 wide and keeps 8 pixels from the right and top edges, so its left edge is
    // at 945 - 8 - 220 = 717.
    EXPECT_EQ (notice.getBounds(), juce::Rectangle<int> (945 - 8 - 220, 8, 220, 44));

    using Notice = orvo::update::UpdateNotice;
    // The values are ARGB with alpha in the top byte. F5 is 245 of 255, an almost solid
    // background, and 8C is 140 of 255, a border a little over half opaque; the text and the cross
    // are fully opaque.
    EXPECT_EQ (notice.findColour (Notice::backgroundColourId).getARGB(), 0xF5191A1Eu);
    EXPECT_EQ (notice.findColour (Notice::borderColourId).getARGB(), 0x8CE8C87Au);
    EXPECT_EQ (notice.findColour (Notice::textColourId).getARGB(), 0xFFE6E8EAu);
    EXPECT_EQ (notice.findColour (Notice::closeCrossColourId).getARGB(), 0xFFA5A3A8u);
}

TEST_F (EditorServicesTest, TheNoticeGoesWithTheServices)
{
    {
        EditorServices services (canvas, processor, options());
        // The notice is a child of the canvas even while hidden, so it counts here although it
        // does not show.
        EXPECT_EQ (canvas.getNumChildComponents(), 1);
        EXPECT_FALSE (services.getUpdateNotice().isVisible()) << "an invalid reply shows nothing";
    }
    // The canvas outlives the services, so a child left behind would show up in this count.
    EXPECT_EQ (canvas.getNumChildComponents(), 0);
}

TEST_F (EditorServicesTest, TheHelpMenuListsItsItemsAndTheVersionLine)
{
    EditorServices services (canvas, processor, options());
    juce::Component helpButton;
    services.showHelpMenu (helpButton, { 2, 3, 16, 16 });

    // Three choices, the separator and the version line.
    ASSERT_EQ (shownMenu.size(), 5u);
    EXPECT_EQ (shownMenu[0].text, "Send feedback...");
    EXPECT_EQ (shownMenu[0].id, 1);
    EXPECT_EQ (shownMenu[1].text, "Manual");
    EXPECT_EQ (shownMenu[1].id, 2);
    EXPECT_EQ (shownMenu[2].text, "Support");
    EXPECT_EQ (shownMenu[2].id, 3);
    EXPECT_TRUE (shownMenu[3].separator);
    EXPECT_EQ (shownMenu[4].text, "RQ-5 v2.0.0");
    // Disabled, so the version line can be read but not chosen.
    EXPECT_FALSE (shownMenu[4].enabled);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE (shownMenu[i].enabled) << shownMenu[i].text;

    EXPECT_EQ (menuAnchor, &helpButton);
    EXPECT_EQ (menuArea, juce::Rectangle<int> (2, 3, 16, 16));
}

TEST_F (EditorServicesTest, ManualAndSupportOpenTheirPagesOnTheService)
{
    EditorServices services (canvas, processor, options());
    juce::Component helpButton;

    // 2 and 3 are Manual and Support. 0 is what JUCE reports when a menu is dismissed without a
    // choice, and 4 and 99 belong to no item, so these three must open nothing.
    for (int item : { 2, 3, 4, 0, 99 })
    {
        // Each choice comes from a menu shown for it, so the callback is the one the services
        // handed over for that showing.
        services.showHelpMenu (helpButton);
        chooseFromMenu (item);
    }
    const auto base = services.getBaseUrl();
    // The whole list is compared, so the order counts and an extra page opened by one of the other
    // ids would fail here too.
    EXPECT_EQ (openedPages, juce::StringArray (base + "/downloads/RQ-5_Manual_EN.pdf", base + "/contact"));
    EXPECT_EQ (services.getFeedbackDialog(), nullptr);
}

TEST_F (EditorServicesTest, SendFeedbackOpensOneFormOverTheWholeCanvas)
{
    EditorServices services (canvas, processor, options());
    services.handleMenuResult (EditorServices::sendFeedbackItem);
    auto* dialog = services.getFeedbackDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getParentComponent(), &canvas);
    EXPECT_EQ (dialog->getBounds(), canvas.getLocalBounds());
    // JUCE draws the last child on top. With the notice at index 0 and the form at index 1, the
    // count is 2 and the form is expected at 2 - 1 = 1.
    EXPECT_EQ (canvas.getIndexOfChildComponent (dialog), canvas.getNumChildComponents() - 1) << "in front of the canvas";

    services.handleMenuResult (EditorServices::sendFeedbackItem);
    // The same address means that the open form was kept, along with whatever the user had typed
    // into it.
    EXPECT_EQ (services.getFeedbackDialog(), dialog) << "choosing it again while open does nothing";

    // No messages are pumped after the resize, so the form has to follow within the setBounds
    // call.
    canvas.setBounds (0, 0, 600, 400);
    EXPECT_EQ (dialog->getBounds(), canvas.getLocalBounds());

    // The form's own sender is the one the editor was given.
    dialog->getTextEditor().setText ("hello", true);
    // The text change is reported asynchronously and nothing is pumped here, so send() has to read
    // the editor's text itself.
    dialog->send();
    EXPECT_EQ (sentMessages, juce::StringArray ("hello"));
}

TEST_F (EditorServicesTest, CancelClosesTheFormOnTheNextTurnOfTheMessageLoop)
{
    EditorServices services (canvas, processor, options());
    services.openFeedbackDialog();
    ASSERT_NE (services.getFeedbackDialog(), nullptr);

    // The button belongs to the form. Deleting the form inside this call would destroy the button,
    // and the callback with it, while it is still running.
    services.getFeedbackDialog()->getCancelButton().onClick();
    EXPECT_NE (services.getFeedbackDialog(), nullptr) << "not from inside its own callback";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return services.getFeedbackDialog() == nullptr; }));

    services.openFeedbackDialog();
    // The slot has to be empty after the deferred close, or this second opening would be ignored
    // like a second choice while the form is open.
    EXPECT_NE (services.getFeedbackDialog(), nullptr) << "it can be opened again";
}

TEST_F (EditorServicesTest, AMenuChoiceOrCloseArrivingAfterTheEditorClosedDoesNothing)
{
    auto services = std::make_unique<EditorServices> (canvas, processor, options());
    juce::Component helpButton;
    services->showHelpMenu (helpButton);
    services->openFeedbackDialog();
    // This only asks for the close, which is carried out on a later turn of the message loop. The
    // services are destroyed before that turn comes.
    services->getFeedbackDialog()->close();
    services.reset();

    // The callback lives in the fixture and outlasts the services, as one held by a menu still on
    // screen would. It has to notice that they are gone before it opens a page.
    chooseFromMenu (EditorServices::supportItem);
    // Delivers the close that was still waiting when the services went.
    pumpPendingMessages();
    EXPECT_TRUE (openedPages.isEmpty());
    EXPECT_EQ (canvas.getNumChildComponents(), 0);
}
// The menu scales with the editor: its target is the anchor (whose scale it takes) whether
// it drops from the whole anchor or from an area of it.
TEST (EditorServicesHelpMenu, TakesItsScaleFromTheAnchorAndDropsFromTheArea)
{
    juce::Component editor, anchor;
    editor.setBounds (0, 0, 945, 560);
    editor.addAndMakeVisible (anchor);
    anchor.setBounds (800, 10, 40, 30);
    // Doubles everything inside the editor: the anchor at (800, 10) sized 40 by 30 covers (1600,
    // 20) sized 80 by 60 on the screen.
    editor.setTransform (juce::AffineTransform::scale (2.0f));

    const auto whole = EditorServices::helpMenuOptions (anchor, {});
    EXPECT_EQ (whole.getTargetComponent(), &anchor);
    EXPECT_EQ (whole.getTargetScreenArea(), anchor.getScreenBounds());

    const juce::Rectangle<int> area (5, 20, 30, 10);
    const auto fromArea = EditorServices::helpMenuOptions (anchor, area);
    EXPECT_EQ (fromArea.getTargetComponent(), &anchor);
    // The area is relative to the anchor. (5, 20, 30, 10) becomes (805, 30, 30, 10) in the editor
    // and, doubled, (1610, 60, 60, 20) on the screen.
    EXPECT_EQ (fromArea.getTargetScreenArea(), anchor.localAreaToGlobal (area));
    // Without a parent component the menu opens as a window of its own and is not confined to the
    // editor.
    EXPECT_EQ (fromArea.getParentComponent(), nullptr);
    // The anchor has no transform itself; the factor of 2 comes from the editor above it.
    EXPECT_FLOAT_EQ (juce::Component::getApproximateScaleFactorForComponent (fromArea.getTargetComponent()), 2.0f);
}

TEST (EditorServicesHelpMenu, ListsItsItemsAndTheVersionLineWithOrWithoutTheManual)
{
    struct Line
    {
        int id;
        juce::String text;
        bool enabled, separator;
    };
    const auto linesOf = [] (const juce::PopupMenu& menu)
    {
        std::vector<Line> lines;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            lines.push_back ({ item.itemID, item.text, item.isEnabled, item.isSeparator });
        }
        return lines;
    };

    // Varies only the manual's path, so a difference between the two menus below comes from that
    // alone.
    const auto product = [] (const char* manualPath) {
        return orvo::help::ProductStrings { "RQ-5", "rq5", "2.0.0", manualPath };
    };
    const auto full = linesOf (EditorServices::buildHelpMenu (product ("/manual")));
    ASSERT_EQ (full.size(), 5u);
    EXPECT_EQ (full[0].id, 1);
    EXPECT_EQ (full[0].text, "Send feedback...");
    EXPECT_EQ (full[1].id, 2);
    EXPECT_EQ (full[1].text, "Manual");
    EXPECT_EQ (full[2].id, 3);
    EXPECT_EQ (full[2].text, "Support");
    EXPECT_TRUE (full[3].separator);
    EXPECT_EQ (full[4].text, "RQ-5 v2.0.0");
    EXPECT_FALSE (full[4].enabled);

    const auto withoutManual = linesOf (EditorServices::buildHelpMenu (product ("")));
    ASSERT_EQ (withoutManual.size(), 4u);
    EXPECT_EQ (withoutManual[0].text, "Send feedback...");
    EXPECT_EQ (withoutManual[1].text, "Support");
    // Support moves up to index 1 but keeps id 3. Choices are handled by id, so a missing line
    // must not renumber the ones after it.
    EXPECT_EQ (withoutManual[1].id, 3);
    EXPECT_EQ (withoutManual[3].text, "RQ-5 v2.0.0");
}
