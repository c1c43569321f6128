// The whole editor under random hands: thousands of mouse and key events at random places,
// delivered through the window's peer as a user's are, while audio runs on its own thread and
// learns come and go; dialogs and menus open and close, the window changes size and closes and
// opens again. Nothing crashes or asserts, every parameter stays in its range, the host sees
// every gesture end, and the history still replays to the state the events left.
//
// The seed comes from RQ5_STRESS_SEED when it is set, otherwise from the clock; it is printed,
// so that a failing run can be replayed.

#include "StressTestSupport.h"

#include "support/AssertionCounter.h"
#include "support/VirtualDisplay.h"

#include <cmath>

using namespace editor_testing;

namespace
{
constexpr int sessions = 6;
// Actions per window (one to a dozen events each): fewer under the address sanitizer, where the
// window's painting alone takes most of the time.
#if defined(__SANITIZE_ADDRESS__)
constexpr int actionsPerSession = 110;
#else
constexpr int actionsPerSession = 400;
#endif
constexpr long blocksPerEvent = 2;

juce::int64 stressSeed()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("RQ5_STRESS_SEED", {});
    return text.isNotEmpty() ? text.getLargeIntValue() : juce::Time::currentTimeMillis();
}

int heightForWidth (int width)
{
    using Editor = CalmoraAudioProcessorEditor;
    return (width * Editor::designHeight + Editor::designWidth / 2) / Editor::designWidth;
}

int randomWidth (juce::Random& random)
{
    using Editor = CalmoraAudioProcessorEditor;
    return Editor::minWidth + random.nextInt (Editor::maxWidth - Editor::minWidth + 1);
}

// The online services without the network: the feedback form's messages wait for the test to
// answer them (also after their window closed, as a slow server's reply does), help pages are
// only counted, and the help menu is the real one, counted.
struct OfflineServices
{
    EditorServices::Options options()
    {
        EditorServices::Options o;
        o.feedbackSender = [this] (const juce::String&, const juce::String&, std::function<void (orvo::help::Result)> onDone)
        {
            ++sent;
            pending.push_back (std::move (onDone));
        };
        o.openInBrowser = [this] (const juce::String&) { ++pagesOpened; };
        o.showMenu = [this] (const juce::PopupMenu& menu, juce::Component& anchor, juce::Rectangle<int> area,
                             std::function<void (int)> onChosen)
        {
            ++menusShown;
            auto shown = menu;
            shown.setLookAndFeel (&anchor.getLookAndFeel());
            shown.showMenuAsync (EditorServices::helpMenuOptions (anchor, area), std::move (onChosen));
        };
        return o;
    }

    // The server answers one waiting message, accepted or refused.
    void answerOne (juce::Random& random)
    {
        if (pending.empty())
            return;
        const auto which = pending.begin() + random.nextInt ((int) pending.size());
        auto onDone = std::move (*which);
        pending.erase (which);
        const bool ok = random.nextBool();
        onDone (orvo::help::Result { ok, ok ? "received" : "connection" });
    }

    std::vector<std::function<void (orvo::help::Result)>> pending;
    int sent = 0, pagesOpened = 0, menusShown = 0;
};

// Every parameter finite and within its range, as the processor holds it (the raw value, which
// the normalised one would hide by clamping).
::testing::AssertionResult parametersInRange (CalmoraAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const float normalised = parameter->getValue();
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            return ::testing::AssertionFailure() << parameter->getName (64) << " at normalised " << normalised;
        if (ranged == nullptr)
            continue;
        const auto& range = ranged->getNormalisableRange();
        if (auto* raw = processor.getParameterTree().getRawParameterValue (ranged->paramID))
        {
            const float plain = raw->load();
            if (! std::isfinite (plain) || plain < range.start || plain > range.end)
                return ::testing::AssertionFailure()
                       << ranged->paramID << " = " << plain << " outside " << range.start << ".." << range.end;
        }
    }
    return ::testing::AssertionSuccess();
}

// Every showing component in and under `root`.
void collectShowing (juce::Component& root, juce::Array<juce::Component*>& into)
{
    for (auto* child : root.getChildren())
        if (child->isShowing())
        {
            into.add (child);
            collectShowing (*child, into);
        }
}

// A user at random: events through a window's peer, which finds the component under the point,
// sends the clicks, double-clicks and drags it makes of the presses and moves, and gives keys to
// the focused component (or the window). Times run on a clock of its own, a little ahead of
// each event, sometimes close enough for a double-click.
class RandomUser
{
public:
    explicit RandomUser (juce::Random& randomToUse) : random (randomToUse) {}

    // One action on `window` (a window on the desktop). Events stop when the window goes.
    void act (juce::Component& window)
    {
        juce::Component::SafePointer<juce::Component> target (&window);
        time += random.nextInt (700);
        switch (random.nextInt (20))
        {
            case 0:
            case 1:
            case 2: move (target, pointIn (window)); break;
            case 3:
            case 4:
            case 5:
            case 6: click (target, pointIn (window), buttons()); break;
            case 7: doubleClick (target, pointIn (window)); break;
            case 8:
            case 9:
            case 10: drag (target, pointIn (window), buttons()); break;
            case 11:
            case 12: wheel (target, pointIn (window)); break;
            default: key (target); break;
        }
    }

    // Chooses the menu's item `index` (from 1) with the keyboard.
    void choose (juce::Component& menu, int index)
    {
        juce::Component::SafePointer<juce::Component> target (&menu);
        for (int step = 0; step < index; ++step)
            key (target, juce::KeyPress (juce::KeyPress::downKey));
        key (target, juce::KeyPress (juce::KeyPress::returnKey));
    }

    // Types `count` letters into whatever has the keyboard focus on `window`.
    void type (juce::Component& window, int count)
    {
        juce::Component::SafePointer<juce::Component> target (&window);
        for (int i = 0; i < count; ++i)
        {
            const auto letter = (juce::juce_wchar) ('a' + random.nextInt (26));
            key (target, juce::KeyPress ((int) letter, {}, letter));
        }
    }

    // One action on a menu's window: often a walk down its items and a choice, as a user who
    // knows the menu makes (a click on an item only counts a quarter second after the menu opened).
    void actOnMenu (juce::Component& window)
    {
        using K = juce::KeyPress;
        juce::Component::SafePointer<juce::Component> target (&window);
        const int how = random.nextInt (8);
        if (how >= 4)
            return act (window);
        if (how == 0)
            return key (target, K (K::escapeKey));
        for (int step = random.nextInt (4); step > 0; --step)
            key (target, K (random.nextInt (4) == 0 ? K::upKey : K::downKey));
        key (target, K (K::returnKey));
    }

    // Presses the left button over `window` and moves it, without a release: the window may close
    // in the middle of the drag.
    void beginDrag (juce::Component& window)
    {
        juce::Component::SafePointer<juce::Component> target (&window);
        const auto from = pointIn (window);
        press (target, from, juce::ModifierKeys::leftButtonModifier);
        for (int step = 0; step < 4; ++step)
            mouse (target, from.translated ((float) random.nextInt ({ -40, 40 }), (float) random.nextInt ({ -40, 40 })),
                   juce::ModifierKeys::leftButtonModifier);
    }

    // A click somewhere in `area` (in the window's coordinates), after Escape has closed what
    // was open over it (a menu or a dialog) unless told otherwise.
    void clickIn (juce::Component& window, juce::Rectangle<float> area, bool escapeFirst = true)
    {
        juce::Component::SafePointer<juce::Component> target (&window);
        if (escapeFirst)
        {
            key (target, juce::KeyPress (juce::KeyPress::escapeKey));
            rq5test::pumpMessages();
        }
        time += 500;
        click (target,
               { area.getX() + random.nextFloat() * area.getWidth(), area.getY() + random.nextFloat() * area.getHeight() },
               juce::ModifierKeys::leftButtonModifier);
    }

    // A point anywhere on the window, or in a control or other component on it (so that small
    // ones are hit often enough), in the window's coordinates.
    juce::Point<float> pointIn (juce::Component& window)
    {
        const auto anywhere = [&] {
            return juce::Point<float> (random.nextFloat() * (float) window.getWidth(),
                                       random.nextFloat() * (float) window.getHeight());
        };
        if (random.nextBool())
            return anywhere();
        // With a dialog open, a user mostly goes on with it.
        juce::Array<juce::Component*> showing;
        collectShowing (window, showing);
        for (auto* component : showing)
            if (component->getProperties().contains (orvo::ui::overlayDialogProperty) && random.nextInt (4) != 0)
            {
                showing.clearQuick();
                collectShowing (*component, showing);
                break;
            }
        if (showing.isEmpty())
            return anywhere();
        auto* component = showing[random.nextInt (showing.size())];
        auto area = window.getLocalArea (component, component->getLocalBounds().toFloat());
        // The header's help button is drawn by the header itself.
        if (auto* header = dynamic_cast<HeaderComponent*> (component); header != nullptr && random.nextBool())
            area = window.getLocalArea (header, header->getHelpArea());
        return { area.getX() + random.nextFloat() * area.getWidth(), area.getY() + random.nextFloat() * area.getHeight() };
    }

    int eventsSent = 0;

private:
    juce::ModifierKeys buttons()
    {
        int flags = random.nextInt (8) == 0 ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
        if (random.nextInt (6) == 0)
            flags |= juce::ModifierKeys::ctrlModifier;
        if (random.nextInt (6) == 0)
            flags |= juce::ModifierKeys::shiftModifier;
        if (random.nextInt (10) == 0)
            flags |= juce::ModifierKeys::altModifier;
        return juce::ModifierKeys (flags);
    }

    void mouse (juce::Component::SafePointer<juce::Component>& window, juce::Point<float> at, juce::ModifierKeys mods)
    {
        if (window == nullptr)
            return;
        if (auto* peer = window->getPeer())
        {
            pointAt (*window, at);
            time += 1 + random.nextInt (30);
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
            ++eventsSent;
        }
    }

    void move (juce::Component::SafePointer<juce::Component>& window, juce::Point<float> to)
    {
        mouse (window, to,
               juce::ModifierKeys (juce::ModifierKeys::currentModifiers.getRawFlags()
                                   & ~juce::ModifierKeys::allMouseButtonModifiers));
    }

    // The display's pointer goes where the event happens: the framework asks it where the mouse
    // is (whether it is still over a button whose focus moves, for one).
    static void pointAt (juce::Component& window, juce::Point<float> at)
    {
        juce::Desktop::setMousePosition (window.localPointToGlobal (at.roundToInt()));
    }

    // The pointer moves there first, as a real one does: a press goes to the component the last
    // event left under the pointer.
    void press (juce::Component::SafePointer<juce::Component>& window, juce::Point<float> at, juce::ModifierKeys mods)
    {
        move (window, at);
        mouse (window, at, mods);
    }

    void click (juce::Component::SafePointer<juce::Component>& window, juce::Point<float> at, juce::ModifierKeys mods)
    {
        press (window, at, mods);
        mouse (window, at, mods.withoutMouseButtons());
    }

    void doubleClick (juce::Component::SafePointer<juce::Component>& window, juce::Point<float> at)
    {
        click (window, at, juce::ModifierKeys::leftButtonModifier);
        click (window, at, juce::ModifierKeys::leftButtonModifier);
    }

    void drag (juce::Component::SafePointer<juce::Component>& window, juce::Point<float> from, juce::ModifierKeys mods)
    {
        press (window, from, mods);
        const juce::Point<float> by ((float) random.nextInt ({ -300, 300 }), (float) random.nextInt ({ -300, 300 }));
        const int steps = 2 + random.nextInt (10);
        for (int step = 1; step <= steps; ++step)
            mouse (window, from + by * ((float) step / (float) steps), mods);
        mouse (window, from + by, mods.withoutMouseButtons());
    }

    void wheel (juce::Component::SafePointer<juce::Component>& window, juce::Point<float> at)
    {
        if (window == nullptr)
            return;
        if (auto* peer = window->getPeer())
        {
            pointAt (*window, at);
            juce::MouseWheelDetails details;
            details.deltaX = random.nextInt (4) == 0 ? (random.nextFloat() - 0.5f) : 0.0f;
            details.deltaY = (random.nextFloat() - 0.5f) * (random.nextBool() ? 0.5f : 2.0f);
            details.isReversed = random.nextInt (4) == 0;
            details.isSmooth = random.nextBool();
            details.isInertial = false;
            peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at, ++time, details);
            ++eventsSent;
        }
    }

    void key (juce::Component::SafePointer<juce::Component>& window, const juce::KeyPress& press)
    {
        if (window == nullptr)
            return;
        if (auto* peer = window->getPeer())
        {
            peer->handleKeyPress (press);
            ++eventsSent;
        }
    }

    // Navigation and editing keys, the history shortcuts, letters.
    void key (juce::Component::SafePointer<juce::Component>& window)
    {
        using K = juce::KeyPress;
        using M = juce::ModifierKeys;
        static const int plain[] = { K::upKey,   K::downKey, K::leftKey,   K::rightKey,  K::pageUpKey, K::pageDownKey,
                                     K::homeKey, K::endKey,  K::returnKey, K::escapeKey, K::spaceKey,  K::tabKey };
        static const K shortcuts[] = { K (K::tabKey, M (M::shiftModifier), 0), K ('z', M (M::ctrlModifier), 0),
                                       K ('y', M (M::ctrlModifier), 0), K ('z', M (M::ctrlModifier | M::shiftModifier), 0) };
        switch (random.nextInt (3))
        {
            case 0:
                if (window != nullptr)
                    type (*window, 1);
                break;
            case 1: key (window, shortcuts[random.nextInt ((int) std::size (shortcuts))]); break;
            default: key (window, K (plain[random.nextInt ((int) std::size (plain))])); break;
        }
    }

    juce::Random& random;
    juce::int64 time = juce::Time::currentTimeMillis();
};

// The windows a user can reach besides the editor: its popup menus (and tooltips).
juce::Array<juce::Component*> otherWindows (juce::Component& editor)
{
    juce::Array<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != &editor && window->isShowing() && window->getPeer() != nullptr)
            windows.add (window);
    return windows;
}

TEST (EditorStress, RandomEventsAllOverTheEditorWhileAudioAndLearnsRunLeaveItConsistent)
{
    if (! testing_support::haveDisplay())
        GTEST_SKIP() << "no X display (DISPLAY is not set); run under xvfb-run";
    testing_support::ignoreXErrors();

    const auto seed = stressSeed();
    std::cout << "[          ] seed " << seed << " (RQ5_STRESS_SEED=" << seed << " replays this run)" << std::endl;
    RecordProperty ("seed", juce::String (seed).toStdString());
    SCOPED_TRACE ("RQ5_STRESS_SEED=" + juce::String (seed).toStdString());

    testing_support::AssertionCounter assertions;
    // Outlives the processor it listens to.
    HostGestureCounter gestures;
    testing_support::ProcessorHarness harness;
    auto& processor = *harness.processor;
    processor.addListener (&gestures);
    ScratchSettings settings;
    restoreLegacyProject (processor);
    processor.timerCallback();
    const auto initial = processor.stateFingerprint();

    OfflineServices services;
    AudioThread audio (harness);
    juce::Random random (seed);
    RandomUser user (random);
    int learns = 0, slotChanges = 0, resizes = 0, busyEvents = 0, popupEvents = 0, confirmations = 0, feedbackForms = 0;

    int lastSlot = processor.activeSlot();
    for (int session = 0; session < sessions && ! HasFailure(); ++session)
    {
        SCOPED_TRACE ("window " + std::to_string (session));
        auto editor = std::make_unique<CalmoraAudioProcessorEditor> (processor, settings.opener(), services.options());
        const int width = randomWidth (random);
        editor->setSize (width, heightForWidth (width));
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        rq5test::pumpMessages();
        const int helpAt = random.nextInt (actionsPerSession), switchAt = random.nextInt (actionsPerSession),
                  learnAt = random.nextInt (actionsPerSession);
        const RQ5ConfirmDialog* lastConfirmation = nullptr;
        const orvo::ui::FeedbackDialog* lastFeedbackForm = nullptr;

        for (int action = 0; action < actionsPerSession; ++action)
        {
            audio.waitForBlocks (blocksPerEvent);

            // Once per window, whatever the seed, the user opens the help menu, asks for the
            // engine switch (while the button is there) and presses LEARN.
            const int choice = action == helpAt ? -1 : action == switchAt ? -2 : action == learnAt ? 0 : random.nextInt (100);
            if (choice == -1)
            {
                auto& header = editor->getHeader();
                user.clickIn (*editor, editor->getLocalArea (&header, header.getHelpArea()));
                // Half the time the user goes on to write feedback: the first item, a few
                // letters, Send.
                if (random.nextBool())
                    if (const auto windows = otherWindows (*editor); ! windows.isEmpty())
                    {
                        user.choose (*windows.getLast(), 1);
                        rq5test::pumpMessages();
                        if (auto* form = editor->getServices().getFeedbackDialog())
                        {
                            auto& field = form->getTextEditor();
                            user.clickIn (*editor, editor->getLocalArea (&field, field.getLocalBounds().toFloat()), false);
                            user.type (*editor, 1 + random.nextInt (12));
                            rq5test::pumpMessages();
                            auto& send = form->getSendButton();
                            user.clickIn (*editor, editor->getLocalArea (&send, send.getLocalBounds().toFloat()), false);
                        }
                    }
            }
            else if (choice == -2)
            {
                auto& button = editor->getSwitchButton();
                if (button.isShowing())
                    user.clickIn (*editor, editor->getLocalArea (&button, button.getLocalBounds().toFloat()));
            }
            else if (choice == 0)
            {
                processor.toggleLearn();
                ++learns;
            }
            else if (choice == 1)
            {
                const int newWidth = randomWidth (random);
                editor->setSize (newWidth, heightForWidth (newWidth));
                ++resizes;
            }
            else if (choice == 2)
            {
                services.answerOne (random);
            }
            // A user mostly goes on with a menu that is open.
            else if (const auto windows = otherWindows (*editor); ! windows.isEmpty() && random.nextInt (10) != 0)
            {
                user.actOnMenu (*windows[random.nextInt (windows.size())]);
                ++popupEvents;
            }
            else
            {
                user.act (*editor);
            }

            rq5test::pumpMessages();
            if (random.nextInt (3) == 0)
            {
                processor.timerCallback();
                editor->tick();
            }
            if (processor.isLearnBusy())
                ++busyEvents;
            if (processor.activeSlot() != lastSlot)
                ++slotChanges;
            lastSlot = processor.activeSlot();

            if (auto* dialog = editor->getOverlayDialog(); dialog != nullptr && dialog != lastConfirmation)
                ++confirmations;
            lastConfirmation = editor->getOverlayDialog();
            if (auto* form = editor->getServices().getFeedbackDialog(); form != nullptr && form != lastFeedbackForm)
                ++feedbackForms;
            lastFeedbackForm = editor->getServices().getFeedbackDialog();

            ASSERT_TRUE (parametersInRange (processor)) << "action " << action;
            ASSERT_LE (confirmDialogsOn (editor->getCanvas()), 1) << "action " << action;
        }

        // Sometimes the window closes in the middle of a drag.
        if (random.nextBool())
            user.beginDrag (*editor);
        editor.reset();
        rq5test::pumpMessages();
        EXPECT_EQ (gestures.open(), 0) << "open after the window closed: " << gestures.openParameters (processor);
    }
    if (HasFatalFailure())
        return;

    // Replies to messages of forms that are gone arrive too.
    while (! services.pending.empty())
        services.answerOne (random);
    settleLearns (processor);
    if (HasFatalFailure())
        return;
    rq5test::pumpMessages();
    for (int tick = 0; tick < 5; ++tick)
        processor.timerCallback();
    audio.stop();

    std::cout << "[          ] " << user.eventsSent << " events (" << popupEvents << " actions on menus), " << resizes
              << " resizes, " << confirmations << " engine switch questions, " << services.menusShown << " help menus, "
              << feedbackForms << " feedback forms, " << services.sent << " messages sent, " << services.pagesOpened
              << " help pages, " << slotChanges << " A/B changes, " << learns << " learn presses, " << busyEvents
              << " events during a learn, " << audio.processedBlocks() << " audio blocks, " << gestures.begun << " gestures"
              << std::endl;

    EXPECT_EQ (gestures.open(), 0) << gestures.openParameters (processor);
    EXPECT_EQ (gestures.unpaired, 0);
    EXPECT_EQ (audio.nonFiniteSamples(), 0);
    EXPECT_TRUE (parametersInRange (processor));
    const auto failures = assertions.failures();
    EXPECT_TRUE (failures.isEmpty()) << failures.size() << " assertions failed, the first: " << failures[0];
    if (! testing_support::AssertionCounter::checked)
        std::cout << "[          ] (this build does not check assertions)" << std::endl;

    // The events did reach the help menu, the engine switch question and a running learn.
    EXPECT_GT (confirmations, 0);
    EXPECT_GT (services.menusShown, 0);
    EXPECT_GT (busyEvents, 0);

    expectHistoryReplays (processor, initial);
}
} // namespace
