// The editor without a mouse: the accessibility tree a screen reader walks (every control with
// its role, title, value and actions), the Tab order, the keyboard-only learn, knob turn and
// switches through the window's peer as a user's keys arrive, and a knob's key steps.

#include "HeaderTestSupport.h"
#include "support/EngineAccess.h"
#include "support/TestSignals.h"
#include "support/VirtualDisplay.h"

#include <map>

using namespace editor_testing;

namespace
{
using testing_support::haveDisplay;
using testing_support::ignoreXErrors;

constexpr double rate = 48000.0;
// At 48 kHz a block of 528 samples lasts 11 ms, so three blocks make up the 33 ms that tick() adds
// to the clock. playNoise() relies on this match: change one of the two constants and audio time
// and timer time drift apart.
constexpr int blockSize = 528;

// One element of the tree as a screen reader sees it.
struct Element
{
    juce::AccessibilityRole role = juce::AccessibilityRole::unspecified;
    juce::String value; // empty: no value interface
    // Actions the element offers, as listed by its handler. The tests read the list and don't
    // perform the actions through it; keys do that elsewhere.
    bool press = false, toggle = false, showMenu = false;
    bool checkable = false, checked = false;
};

// Fixture with a real window, so that keys travel through the peer as a user's would. SetUp()
// prepares the processor but not the editor: a test first puts the project into the state it wants
// and then calls open(), after which tick(), press() and the focus helpers may be used, as they
// need the editor and its peer.
class KeyboardOnly : public ::testing::Test
{
protected:
    // GTEST_SKIP returns from SetUp() and the test body is not run, so without a display nothing
    // below it happens and no editor is made. TearDown() still runs in that case.
    void SetUp() override
    {
        if (! haveDisplay())
            GTEST_SKIP() << "no X display (DISPLAY is not set); run under xvfb-run";
        ignoreXErrors();
        processor().setNonRealtime (true);
        // The undo history takes its time from nowMs, which moves on in tick() alone. Steps that
        // depend on time therefore come out the same on a slow machine as on a fast one.
        processor().getParameterUndo().setClock ([this] { return nowMs; });
        harness.setParameter ("rsOn", 1.0f);
    }

    void TearDown() override
    {
        // Null when SetUp() skipped the test, since open() was never reached.
        if (editor != nullptr)
            editor->removeFromDesktop();
    }

    CalmoraAudioProcessor& processor() { return *harness.processor; }

    // The peer exists from addToDesktop() on, so it is fetched after that and not straight after
    // the editor is made. One tick brings the editor up to date with the processor before the
    // focus is given to it.
    void open()
    {
        editor = openEditor (processor(), settings);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        tick();
        // As after a click on the background: the editor has the keyboard, no control has.
        editor->grabKeyboardFocus();
        rq5test::pumpMessages();
        // Set outright instead of through noteFocus(): the display may not have given the window
        // the focus yet, and keepFocus() needs a component to put it back on.
        keyboardWith = editor.get();
    }

    // Test programs run side by side on one virtual display. Another one's window taking the
    // display's focus drops this window's focused component, and taking it back can bring back
    // a component focused earlier, as for a real window losing and regaining the focus. The
    // user's window keeps the focus throughout: whatever the display did meanwhile, the focus is
    // put back on the component the last key or click left it on (a menu window keeps it).
    void noteFocus()
    {
        // With nothing focused, or something outside the editor, the last known component is kept:
        // that is a focus taken away, not one the user moved. isParentOf() looks through all
        // levels, so a control nested in a panel counts as well.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused != nullptr && (focused == editor.get() || editor->isParentOf (focused)))
            keyboardWith = focused;
    }
    void keepFocus()
    {
        // A request for the focus is answered by the display through the message loop, hence the
        // pump after each try. After 100 tries the loop gives up, so a display that refuses can't
        // hang the test.
        for (int i = 0; i < 100 && ! peer->isFocused(); ++i)
        {
            peer->grabFocus();
            rq5test::pumpMessages();
        }
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        const bool inEditor = focused != nullptr && (focused == editor.get() || editor->isParentOf (focused));
        // Restores the focus when nothing has it or when the wrong part of the editor has it. A
        // focused component outside the editor, such as an open menu, is left alone. If the
        // remembered component has been deleted, the safe pointer is null and nothing is done.
        if (keyboardWith != nullptr && focused != keyboardWith.getComponent() && (focused == nullptr || inEditor))
            keyboardWith->grabKeyboardFocus();
    }
    juce::String focusedTitle()
    {
        // Another program may have taken the focus since the last key, so it is put right before
        // it is read; otherwise the title could be that of nothing at all.
        keepFocus();
        return titleOf (juce::Component::getCurrentlyFocusedComponent());
    }

    // One message-thread tick of both timers, 33 ms later.
    void tick()
    {
        // The clock goes first so that both timers see the new time. The processor's timer comes
        // before the editor's, so a change is committed before the editor looks at the processor.
        nowMs += 33;
        processor().timerCallback();
        editor->tick();
    }

    // A key pressed and released as the window delivers it: to the focused component and then
    // up its parents. Returns whether something used it.
    bool press (const juce::KeyPress& key)
    {
        // The order matters. The focus is put right before the key, so that the key reaches the
        // intended control. noteFocus() follows at once, before messages are pumped, so that a
        // move made by the key is recorded before the display can disturb it: with Tab on "Help",
        // "Settings A" is noted, and the last keepFocus() holds it there. The release comes before
        // the pump, and the tick commits what the key changed, so separate presses can become
        // separate undo steps.
        keepFocus();
        const bool used = peer->handleKeyPress (key);
        noteFocus();
        peer->handleKeyUpOrDown (false);
        rq5test::pumpMessages();
        tick();
        keepFocus();
        return used;
    }
    // Text character 0 matches any text when key presses are compared, so a shortcut such as
    // Ctrl+Z is recognised by its key code and modifiers.
    bool press (int keyCode, juce::ModifierKeys mods = {}) { return press (juce::KeyPress (keyCode, mods, 0)); }

    // The bracketed texts stand in for a title, so that a failed comparison tells whether nothing
    // was focused or the focused component had no accessibility handler. JUCE gives no handler to
    // a component that is not accessible or not in a window.
    static juce::String titleOf (juce::Component* component)
    {
        if (component == nullptr)
            return "(nothing)";
        if (auto* handler = component->getAccessibilityHandler())
            return handler->getTitle();
        return "(no handler)";
    }

    // Tab until the control titled `title` has the keyboard (at most one round).
    void tabTo (const juce::String& title)
    {
        // 40 presses are more than the 28 stops in the Tab order test, so one full round fits. No
        // key is pressed if the control already has the focus. Passing an EQ handle on the way
        // selects its band and so changes what the band panel shows; tests that work in the panel
        // have to choose their route with that in mind.
        for (int i = 0; i < 40 && focusedTitle() != title; ++i)
            press (juce::KeyPress::tabKey);
        ASSERT_EQ (focusedTitle(), title);
    }

    // Every element below `handler`, by title (groups too, with their members after them).
    static void collect (juce::AccessibilityHandler& handler, std::map<juce::String, Element>& found,
                         std::vector<juce::String>& untitled)
    {
        // Walks the tree depth first, parents before their children. The handler passed in is not
        // recorded itself, so a test checks the root on its own. Should a title occur twice, the
        // element met last is the one kept.
        for (auto* child : handler.getChildren())
        {
            Element e;
            e.role = child->getRole();
            // An element without a value interface keeps the empty string, which the first test
            // uses to tell that a slider or box has no value.
            if (auto* value = child->getValueInterface())
                e.value = value->getCurrentValueAsString();
            const auto& actions = child->getActions();
            e.press = actions.contains (juce::AccessibilityActionType::press);
            e.toggle = actions.contains (juce::AccessibilityActionType::toggle);
            e.showMenu = actions.contains (juce::AccessibilityActionType::showMenu);
            const auto state = child->getCurrentState();
            e.checkable = state.isCheckable();
            e.checked = state.isChecked();

            const auto title = child->getTitle();
            // An element without a title can't be a key of the map, so it is listed by its role
            // number and component type, enough to find it from the failure message.
            if (title.isEmpty())
                untitled.push_back (juce::String ((int) child->getRole()) + " " + typeid (child->getComponent()).name());
            else
                found[title] = e;
            collect (*child, found, untitled);
        }
    }

    // Plays noise through the processor for `seconds`, ticking both timers every 33 ms.
    void playNoise (double seconds)
    {
        // Plays whole blocks and drops the rest: 2 s are 96000 samples, which makes 181 blocks and
        // 60 ticks. The block counter is not reset between calls, so the rhythm of one tick per
        // three blocks carries on from one call to the next, and the seed goes up so that
        // successive calls get different noise.
        const int length = (int) (seconds * rate);
        const auto input = testing_support::gaussianNoise (2, length, 0.01f, seed++);
        for (int start = 0; start + blockSize <= length; start += blockSize)
        {
            juce::AudioBuffer<float> block (2, blockSize);
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, input, channel, start, blockSize);
            harness.processBlock (block);
            if (++blocks % 3 == 0)
                tick();
        }
    }

    // Counts by undoing back to the start and then redoing the same number of steps, which returns
    // the project to where the caller had it. Steps already undone before the call are not counted
    // and stay undone. As everything is really undone and redone, this also passes through any
    // learned profile.
    int undoSteps()
    {
        int steps = 0;
        while (processor().undoOrRedo (true))
            ++steps;
        for (int i = 0; i < steps; ++i)
            processor().undoOrRedo (false);
        return steps;
    }

    float plain (const char* id) { return plainValue (processor(), id); }

    // Declared before the editor, so destroyed after it: the editor refers to the processor and
    // the settings and must go first.
    testing_support::ProcessorHarness harness { 2, rate, blockSize };
    ScratchSettings settings;
    std::unique_ptr<CalmoraAudioProcessorEditor> editor;
    juce::ComponentPeer* peer = nullptr;
    // A safe pointer, because the remembered control belongs to the editor and may be deleted
    // while it is still remembered.
    juce::Component::SafePointer<juce::Component> keyboardWith;
    juce::uint32 nowMs = 100000, seed = 7;
    int blocks = 0;
};

using Role = juce::AccessibilityRole;
} // namespace

// The parameters set before open() decide the values in the table: amount 0.7 must read "70 %" and
// the enabled noise module "On". Rows with nullptr leave the value open but still check role and
// actions.
TEST_F (KeyboardOnly, AScreenReaderFindsEveryControlWithItsRoleTitleValueAndActions)
{
    // Two steps and one undone: both history buttons are enabled, so they are in the tree.
    harness.setParameter ("calmoAmount", 0.7f);
    harness.setParameter ("nrEnabled", 1.0f);
    dragTo (processor(), "outputGain", -3.0f);
    dragTo (processor(), "outputGain", -6.0f);
    ASSERT_TRUE (processor().undoOrRedo (true));
    open();
    // Bands count from 0 here and from 1 in the titles, so band 1 is "EQ band 2" and the panel's
    // group is "BAND 2". Without a selected band the panel's rows could not be looked for.
    editor->getEqCurve().selectBand (1);
    tick();

    auto* root = editor->getAccessibilityHandler();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTitle(), "RQ-5");
    std::map<juce::String, Element> found;
    std::vector<juce::String> untitled;
    collect (*root, found, untitled);

    struct Expected
    {
        const char* title;
        Role role;
        const char* value; // nullptr: any (or none)
        bool press, toggle, showMenu;
    };
    const Expected expected[] = {
        { "Help", Role::button, nullptr, true, false, true },
        { "Settings A", Role::button, nullptr, true, true, false },
        { "Settings B", Role::button, nullptr, true, true, false },
        { "Copy A to B", Role::button, nullptr, true, false, false },
        { "Undo", Role::button, nullptr, true, false, false },
        { "Redo", Role::button, nullptr, true, false, false },
        { "Quality", Role::comboBox, "High Quality", true, false, true },
        { "Resonance low", Role::slider, "200 Hz", false, false, false },
        { "Resonance high", Role::slider, "8.00 kHz", false, false, false },
        { "Spectrum range", Role::slider, "8 dB to -90 dB", false, false, false },
        { "NOISE", Role::group, nullptr, false, false, false },
        { "Noise on/off", Role::toggleButton, "On", true, true, false },
        { "Noise delta", Role::toggleButton, "Off", true, true, false },
        { "LEARN", Role::button, "No profile", true, false, false },
        { "Source", Role::comboBox, nullptr, true, false, true },
        { "AMOUNT", Role::slider, "70 %", false, false, false },
        { "RESONANCE", Role::group, nullptr, false, false, false },
        { "Resonance on/off", Role::toggleButton, "On", true, true, false },
        { "Resonance delta", Role::toggleButton, "Off", true, true, false },
        { "DEPTH", Role::slider, "12.0 dB", false, false, false },
        { "FOCUS", Role::slider, "50 %", false, false, false },
        { "SHARPNESS", Role::slider, "0 %", false, false, false },
        { "EQ band 1", Role::slider, "100 Hz, +0.0 dB, Q 0.71, off", true, true, false },
        { "EQ band 2", Role::slider, "1.00 kHz, +0.0 dB, Q 1.00, off", true, true, false },
        { "EQ band 3", Role::slider, nullptr, true, true, false },
        { "EQ band 4", Role::slider, nullptr, true, true, false },
        { "BAND 2", Role::group, nullptr, false, false, false },
        { "EQ band on/off", Role::toggleButton, "Off", true, true, false },
        { "Frequency", Role::slider, "1.00 kHz", false, false, false },
        { "Gain", Role::slider, "+0.0 dB", false, false, false },
        { "Q", Role::slider, "1.00", false, false, false },
    };

    for (const auto& want : expected)
    {
        SCOPED_TRACE (want.title);
        const auto at = found.find (want.title);
        ASSERT_NE (at, found.end()) << "missing from the accessibility tree";
        const auto& e = at->second;
        EXPECT_EQ ((int) e.role, (int) want.role);
        if (want.value != nullptr)
        {
            EXPECT_EQ (e.value, want.value);
        }
        // Applies also to rows whose value is left open, such as "EQ band 3" and "Source": what
        // they say is not fixed, but they must say something.
        if (want.role == Role::slider || want.role == Role::comboBox)
        {
            EXPECT_TRUE (e.value.isNotEmpty()) << "no value";
        }
        // Compared for equality, not just for presence: an action offered beyond those in the
        // table fails too, since a screen reader would announce it.
        EXPECT_EQ (e.press, want.press);
        EXPECT_EQ (e.toggle, want.toggle);
        EXPECT_EQ (e.showMenu, want.showMenu);
        if (want.role == Role::toggleButton)
        {
            EXPECT_TRUE (e.checkable);
        }
    }
    EXPECT_TRUE (found.at ("Settings A").checked) << "the active slot reads as checked";
    EXPECT_FALSE (found.at ("Settings B").checked);
    EXPECT_TRUE (found.at ("Noise on/off").checked);
    EXPECT_EQ (found.count ("Filter type"), 0u) << "band 2 is always a peak";

    // Nothing else: no untitled element, and no decoration or container posing as one.
    EXPECT_TRUE (untitled.empty()) << juce::StringArray (untitled.data(), (int) untitled.size()).joinIntoString ("\n");
    for (const auto& [title, e] : found)
        EXPECT_NE ((int) e.role, (int) Role::unspecified) << title;
}

TEST_F (KeyboardOnly, TheLegacyCardsSwitchButtonIsInTheTreeAndTheBoxesTheLegacyEngineHidesAreNot)
{
    // The project is restored before open(), so the editor is built with the legacy engine already
    // active.
    restoreLegacyProject (processor());
    open();
    std::map<juce::String, Element> found;
    std::vector<juce::String> untitled;
    collect (*editor->getAccessibilityHandler(), found, untitled);

    // Asserted, not expected, because at() on a missing title throws, and the test would end with
    // an exception instead of a readable failure.
    ASSERT_EQ (found.count ("Legacy engine"), 1u);
    EXPECT_EQ ((int) found.at ("Legacy engine").role, (int) Role::group);
    ASSERT_EQ (found.count ("SWITCH TO v2"), 1u);
    EXPECT_TRUE (found.at ("SWITCH TO v2").press);
    EXPECT_EQ (found.count ("Source"), 0u);
    EXPECT_EQ (found.count ("Quality"), 0u);
    EXPECT_EQ (found.count ("FOCUS"), 0u) << "a disabled knob is not offered";
    // Checks the unit alone, as this test does not set the amount in the restored project.
    EXPECT_TRUE (found.at ("AMOUNT").value.endsWith (" %"));
    EXPECT_TRUE (untitled.empty()) << juce::StringArray (untitled.data(), (int) untitled.size()).joinIntoString ("\n");
}

TEST_F (KeyboardOnly, TabVisitsTheControlsInReadingOrderAndShiftTabGoesBack)
{
    dragTo (processor(), "outputGain", -3.0f); // undo enabled, redo not (so not a stop)
    open();
    keepFocus();
    // The round has to start from the editor itself. If a control already had the focus, the first
    // Tab would go to the one after it and the whole list would be shifted.
    ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), editor.get());

    // Reaching an EQ handle selects its band, so the band panel (band 4's, the last handle
    // passed) follows the cards.
    const juce::StringArray order { "Help",
                                    "Settings A",
                                    "Settings B",
                                    "Copy A to B",
                                    "Undo",
                                    "Quality",
                                    "EQ band 1",
                                    "EQ band 2",
                                    "EQ band 3",
                                    "EQ band 4",
                                    "Resonance low",
                                    "Resonance high",
                                    "Spectrum range",
                                    "Noise on/off",
                                    "Noise delta",
                                    "LEARN",
                                    "Source",
                                    "AMOUNT",
                                    "Resonance on/off",
                                    "Resonance delta",
                                    "DEPTH",
                                    "FOCUS",
                                    "SHARPNESS",
                                    "EQ band on/off",
                                    "Frequency",
                                    "Gain",
                                    "Q",
                                    "Filter type" };
    juce::StringArray visited;
    // One press more than there are stops, 29 for 28, so that the last one shows the way round
    // from "Filter type" to "Help".
    for (int i = 0; i < order.size() + 1; ++i)
    {
        EXPECT_TRUE (press (juce::KeyPress::tabKey));
        visited.add (focusedTitle());
    }
    EXPECT_EQ (visited.joinIntoString (" | "), (order.joinIntoString (" | ") + " | Help")) << "wraps round to the start";

    juce::StringArray back;
    // The focus stands on "Help" after the round, so the first Shift+Tab wraps backwards. Three
    // presses stay within the panel's rows and don't reach an EQ handle, so band 4 remains
    // selected and its "Filter type" row remains in place.
    for (int i = 0; i < 3; ++i)
    {
        press (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
        back.add (focusedTitle());
    }
    EXPECT_EQ (back.joinIntoString (" | "), "Filter type | Q | Gain");
}

// One history grows through the whole test, so the counts add up: 1 step after the learn, 4 after
// three knob steps, 5 after the switch, and still 5 after the delta. The end takes the same five
// back with Ctrl+Z, so a new step added in the middle changes all the later numbers.
TEST_F (KeyboardOnly, KeysAloneLearnTurnAmountAndSwitchEachAsOneStep)
{
    open();
    ASSERT_FALSE (processor().canUndo());

    // LEARN: Space arms, the noise is learned, Space ends it; one step "Learn".
    tabTo ("LEARN");
    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    playNoise (2.0);
    ASSERT_TRUE (processor().isLearnBusy());
    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    // Ending the learn takes more audio to complete, so noise goes on in pieces of 0.2 s until it
    // is no longer busy, for 4 s at most. The bound turns a learn that never ends into a failure
    // at the assertion below.
    for (int i = 0; i < 20 && processor().isLearnBusy(); ++i)
        playNoise (0.2);
    ASSERT_FALSE (processor().isLearnBusy());
    // Nine more blocks, and so three more ticks, let the timers take up the finished learn before
    // its status and its undo step are read.
    playNoise (0.1);
    ASSERT_TRUE (processor().getLearnStatus().hasProfile);
    EXPECT_EQ (processor().getStepHistory().getUndoDescription(), "Learn");
    EXPECT_EQ (undoSteps(), 1);

    // AMOUNT: three Down presses, three steps of 1 %.
    tabTo ("AMOUNT");
    // Read instead of assumed, so the test holds whatever value the knob starts from.
    const float amount = plain ("calmoAmount");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (press (juce::KeyPress::downKey));
    // Every press() ends with a tick, which commits that press before the next one comes. Without
    // it the three presses could run together and the count below would not be 1 + 3.
    EXPECT_NEAR (plain ("calmoAmount"), amount - 0.03f, 1e-4f);
    EXPECT_EQ (undoSteps(), 4);

    // NOISE power: Space switches it off as one step.
    tabTo ("Noise on/off");
    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    EXPECT_EQ (plain ("nrEnabled"), 0.0f);
    EXPECT_EQ (undoSteps(), 5);

    // DELTA: Space monitors what NOISE removes. Monitoring is not part of the project, so it
    // is no step of the history.
    tabTo ("Noise delta");
    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    // There is one engine per channel and the switch must reach both, so both are looked at.
    EXPECT_TRUE (testing_support::engineOf (processor(), 0).noiseMonitor.load());
    EXPECT_TRUE (testing_support::engineOf (processor(), 1).noiseMonitor.load());
    EXPECT_EQ (undoSteps(), 5);
    // Return works the switch just as Space does, which puts monitoring back to off.
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_FALSE (testing_support::engineOf (processor(), 0).noiseMonitor.load());

    // Ctrl+Z from a focused control still undoes, one step at a time, newest first.
    EXPECT_TRUE (press ('z', juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (plain ("nrEnabled"), 1.0f);
    for (int i = 1; i <= 3; ++i)
    {
        // Takes back the three Down presses: after the first the amount is 0.02 below its start,
        // after the second 0.01, after the third it is the start value again.
        EXPECT_TRUE (press ('z', juce::ModifierKeys::ctrlModifier));
        EXPECT_NEAR (plain ("calmoAmount"), amount - 0.03f + 0.01f * (float) i, 1e-4f);
    }
    EXPECT_TRUE (press ('z', juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (processor().getLearnStatus().hasProfile) << "undoing the learn removes its profile";
    EXPECT_FALSE (processor().canUndo());
}

// The keys go straight to the peer because press() would send a release after each one, and four
// separate presses are not a held key. The focus is already right, as tabTo() ends by checking it.
TEST_F (KeyboardOnly, SpaceHeldDownActsOnce)
{
    open();
    tabTo ("Noise delta");
    // Auto-repeat: presses without a release in between.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey)));
    peer->handleKeyUpOrDown (false);
    // Four is an even number on purpose of the check: were each repeat to toggle, the monitor
    // would be off again at this point. Being on means the repeats were taken but not acted on.
    EXPECT_TRUE (testing_support::engineOf (processor(), 0).noiseMonitor.load()) << "toggled more than once";
}

namespace
{
// A knob's keys, given to the knob itself (no window needed).
class KnobKeys : public ClockedEditorTest
{
protected:
    // Both modules are switched on beforehand because a key on the knob of a module that is off
    // also switches the module on, which would mix a second change into the rows. The tick lets
    // the open editor take up the state before a test sends its keys.
    KnobKeys()
    {
        harness.setParameter ("rsOn", 1.0f);
        harness.setParameter ("nrEnabled", 1.0f);
        editor = openEditor (processor(), settings);
        tick();
    }
};

// One row of the knob table: the start and expected values are in the parameter's own units, not 0
// to 1. The step differs by knob: a key moves AMOUNT by 0.01, DEPTH by 0.2 and SHARPNESS by 2, and
// a page is ten of these, so DEPTH goes from 12 to 10.
struct KnobKey
{
    const char* knob; // caption
    const char* id;
    float start;
    int keyCode;
    juce::ModifierKeys mods;
    float expected;
    // What keyPressed() returns, which is separate from whether the value changes. Up at the top
    // limit is used but makes no step; an unused key, such as Ctrl+Z, is free to go on to the
    // knob's parents, where undo is handled.
    bool used;
    bool step; // an undo step
};

const juce::ModifierKeys none, shift = juce::ModifierKeys::shiftModifier, ctrl = juce::ModifierKeys::ctrlModifier;
using K = juce::KeyPress;

// Steps of a hundredth of the range on the parameter's own grid, ten of them per page.
const KnobKey knobKeys[] = {
    { "AMOUNT", "calmoAmount", 0.5f, K::upKey, none, 0.51f, true, true },
    { "AMOUNT", "calmoAmount", 0.5f, K::rightKey, none, 0.51f, true, true },
    { "AMOUNT", "calmoAmount", 0.5f, K::downKey, none, 0.49f, true, true },
    { "AMOUNT", "calmoAmount", 0.5f, K::leftKey, none, 0.49f, true, true },
    { "AMOUNT", "calmoAmount", 0.5f, K::pageUpKey, none, 0.6f, true, true },
    { "AMOUNT", "calmoAmount", 0.5f, K::pageDownKey, none, 0.4f, true, true },
    { "AMOUNT", "calmoAmount", 0.5f, K::homeKey, none, 0.0f, true, true },
    { "AMOUNT", "calmoAmount", 0.5f, K::endKey, none, 1.0f, true, true },
    { "AMOUNT", "calmoAmount", 0.95f, K::pageUpKey, none, 1.0f, true, true },
    { "AMOUNT", "calmoAmount", 0.3f, K::returnKey, none, 1.0f, true, true },
    { "AMOUNT", "calmoAmount", 1.0f, K::upKey, none, 1.0f, true, false },
    { "AMOUNT", "calmoAmount", 0.0f, K::downKey, none, 0.0f, true, false },
    { "AMOUNT", "calmoAmount", 0.5f, 'z', ctrl, 0.5f, false, false },
    { "AMOUNT", "calmoAmount", 0.5f, K::upKey, ctrl, 0.5f, false, false },
    { "AMOUNT", "calmoAmount", 0.5f, K::spaceKey, none, 0.5f, false, false },
    { "DEPTH", "rsDepth", 12.0f, K::upKey, none, 12.2f, true, true },
    { "DEPTH", "rsDepth", 12.0f, K::pageDownKey, none, 10.0f, true, true },
    { "DEPTH", "rsDepth", 3.0f, K::returnKey, none, 12.0f, true, true },
    { "DEPTH", "rsDepth", 12.0f, K::endKey, none, 24.0f, true, true },
    { "FOCUS", "rsFocus", 50.0f, K::downKey, none, 49.0f, true, true },
    { "FOCUS", "rsFocus", 50.0f, K::homeKey, none, 0.0f, true, true },
    { "SHARPNESS", "rsSharp", 0.0f, K::downKey, none, -2.0f, true, true },
    { "SHARPNESS", "rsSharp", 0.0f, K::pageUpKey, none, 20.0f, true, true },
    { "SHARPNESS", "rsSharp", 0.0f, K::homeKey, none, -100.0f, true, true },
    // Shift is no modifier of the knob's own: the same step.
    { "SHARPNESS", "rsSharp", 0.0f, K::upKey, shift, 2.0f, true, true },
};
} // namespace

TEST_F (KnobKeys, EachKeyMovesItsKnobByItsStepAsOneUndoStep)
{
    auto c = editor->getModuleControls();
    const std::map<juce::String, ReductionKnob*> knobs {
        { "AMOUNT", &c.amountKnob }, { "DEPTH", &c.resonanceKnob }, { "FOCUS", &c.focusKnob }, { "SHARPNESS", &c.sharpnessKnob }
    };
    for (const auto& row : knobKeys)
    {
        SCOPED_TRACE (juce::String (row.knob) + " from " + juce::String (row.start) + ", key "
                      + juce::KeyPress (row.keyCode, row.mods, 0).getTextDescription());
        // at() throws for a caption that is not in the map, so a new row needs its knob added
        // above.
        auto& knob = *knobs.at (row.knob);
        harness.setParameter (row.id, row.start);
        tick();
        // Setting the start value must leave no undo step behind, or the checks below would find
        // that step instead of the key's.
        ASSERT_FALSE (processor().canUndo());

        EXPECT_EQ (knob.keyPressed (juce::KeyPress (row.keyCode, row.mods, 0)), row.used);
        // The step is committed by the timer, so the history is not looked at before this tick.
        tick();
        EXPECT_NEAR (plainValue (processor(), row.id), row.expected, 1e-4f);
        EXPECT_EQ (processor().canUndo(), row.step);
        if (row.step)
        {
            // Undoing proves that the key made one step with the right start value, and it also
            // empties the undo history for the next row.
            ASSERT_TRUE (processor().undoOrRedo (true));
            EXPECT_NEAR (plainValue (processor(), row.id), row.start, 1e-4f) << "after undo";
            EXPECT_FALSE (processor().canUndo()) << "more than one step";
        }
    }
}

TEST_F (KnobKeys, AKeyOnTheKnobOfAModuleThatIsOffSwitchesItOnInTheSameStep)
{
    // Undoes the constructor's setting, so that the knob belongs to a module that is off when the
    // key arrives.
    harness.setParameter ("nrEnabled", 0.0f);
    harness.setParameter ("calmoAmount", 0.5f);
    tick();
    EXPECT_TRUE (editor->getModuleControls().amountKnob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    tick();
    EXPECT_NEAR (plainValue (processor(), "calmoAmount"), 0.51f, 1e-4f);
    EXPECT_EQ (plainValue (processor(), "nrEnabled"), 1.0f);

    // A single undo has to bring back both the amount and the switch. If they were two steps, one
    // of the two checks below would fail and something would be left to undo.
    ASSERT_TRUE (processor().undoOrRedo (true));
    EXPECT_NEAR (plainValue (processor(), "calmoAmount"), 0.5f, 1e-4f);
    EXPECT_EQ (plainValue (processor(), "nrEnabled"), 0.0f);
    EXPECT_FALSE (processor().canUndo());
}

TEST_F (KnobKeys, TheLegacyEnginesDimmedKnobsIgnoreKeys)
{
    processor().setDspVersion (1, false);
    tick();
    auto& focus = editor->getModuleControls().focusKnob;
    // Returning false matters as much as leaving the value alone: a dimmed knob must not swallow a
    // key that a parent could use.
    EXPECT_FALSE (focus.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    tick();
    // The test never sets this parameter, so 50 is the value it had before the key.
    EXPECT_EQ (plainValue (processor(), "rsFocus"), 50.0f);
    EXPECT_FALSE (processor().canUndo());
}

namespace
{
// Bright gold pixels (the focus ring's light gold, also where it is blended with the dark
// background or a fading card) inside `area` of a picture of the editor. The liquids are blue
// or violet and the value texts white: neither counts.
int ringPixels (const juce::Image& picture, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = picture.getPixelAt (x, y);
            const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
            // A gold pixel of (200, 170, 110) passes: red is over 120 and leads blue by 90, green
            // leads blue by 60. White fails because red and blue are equal, blue and violet
            // because blue is the stronger, and a plain red such as (200, 40, 20) because green
            // leads blue by just 20.
            if (r >= 120 && r >= g && r - b >= 50 && g - b >= 25)
                ++count;
        }
    return count;
}
} // namespace

TEST_F (KeyboardOnly, TheFocusRingShowsOnTheFocusedControlOnlyAndNotAfterAClick)
{
    open();
    auto c = editor->getModuleControls();
    const std::pair<const char*, juce::Component*> targets[] = {
        { "AMOUNT", &c.amountKnob },
        { "Noise delta", &c.noiseDelta },
        { "LEARN", &c.learnButton },
        { "Noise on/off", &c.noisePower },
        { "Settings B", &editor->getSlotBButton() },
        { "Quality", &editor->getQualityBox() },
        { "Source", &c.sourceBox },
        { "Spectrum range", &editor->getDbScale() },
    };
    // Draws the editor into an image rather than reading the screen, so windows lying over it
    // don't matter. The ring depends on the focus, which is therefore put right first. At scale 1
    // a pixel of the image is a point of the editor, so the areas below can be used on it
    // unchanged.
    const auto picture = [this]
    {
        keepFocus();
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    };
    const auto areaOf = [this] (juce::Component& component)
    {
        auto area = editor->getLocalArea (&component, component.getLocalBounds());
        // The dB scale's ring is round its strip at the right edge.
        if (&component == &editor->getDbScale())
            area = area.withLeft (area.getRight() - SpectrumDbScale::stripWidth);
        return area;
    };

    // Taken while no control has the focus. Controls may have gold parts of their own, so the
    // tests compare with this picture and don't go by the bare count.
    const auto unfocused = picture();
    for (const auto& [title, component] : targets)
    {
        SCOPED_TRACE (title);
        tabTo (title);
        ASSERT_TRUE (component->hasKeyboardFocus (false));
        const auto area = areaOf (*component);
        const auto shot = picture();
        const int before = ringPixels (unfocused, area), after = ringPixels (shot, area);
        // (width + height) / 2 is a quarter of the area's outline. For a control of 60 by 80 the
        // outline is 280 pixels and 70 new gold ones are asked for, which leaves room for rounded
        // corners and for parts of the ring too faint to count.
        EXPECT_GE (after - before, (area.getWidth() + area.getHeight()) / 2) << "no ring round the focused control";
    }

    // A click takes the keyboard back to the editor, as before: no control keeps a ring.
    auto& knob = c.amountKnob;
    tabTo ("AMOUNT");
    // The peer takes positions in the coordinates of the editor, its own component, so the knob's
    // centre is converted first.
    const auto at = editor->getLocalPoint (&knob, knob.getLocalBounds().getCentre()).toFloat();
    const auto time = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    // No button held any more: this is the release, 1 ms after the press and at the same place, so
    // the two make a click and not a drag.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 1);
    // Needed before the next keepFocus(): AMOUNT is still the remembered component, and the focus
    // would be put back on it, hiding where the click had left it.
    noteFocus();
    rq5test::pumpMessages();
    keepFocus();
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), editor.get());
    // The click switched NOISE on: compare with the same knob focused again.
    const auto area = areaOf (knob);
    // Counted before the knob is focused again. Had the click left a ring, this count would
    // already contain it and the difference below would be near zero.
    const int clicked = ringPixels (picture(), area);
    tabTo ("AMOUNT");
    EXPECT_GE (ringPixels (picture(), area) - clicked, (area.getWidth() + area.getHeight()) / 2) << "a ring after the click";
}

TEST_F (KeyboardOnly, AKeyBurstOnAnEqHandleIsOneStepAndThePanelRowsStepTheirValues)
{
    open();
    tabTo ("EQ band 2");
    EXPECT_EQ (editor->getEqCurve().getSelectedBand(), 1) << "reaching a handle selects its band";
    EXPECT_TRUE (editor->getBandPanel().isVisible());

    const float hz = plain ("eq2Freq"), q = plain ("eq2Q");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_TRUE (press (juce::KeyPress::upKey));
    EXPECT_TRUE (press (juce::KeyPress::upKey));
    EXPECT_TRUE (press (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (press (juce::KeyPress::downKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_TRUE (press (juce::KeyPress::downKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_GT (plain ("eq2Freq"), hz * 1.05f);
    // The two plain Up presses account for all of it at 0.5 dB each, the step that a single Down
    // shows on band 3 further down. Shift+Up therefore adds nothing to the gain.
    EXPECT_NEAR (plain ("eq2Gain"), 1.0f, 1e-4f);
    EXPECT_LT (plain ("eq2Q"), q);
    // Eight presses, each with its own tick, have not closed the burst: a tick alone does not
    // commit it, unlike a knob's key.
    EXPECT_TRUE (editor->getEqHandleKeys().isBurstOpen());
    EXPECT_FALSE (processor().canUndo()) << "the burst is still open";

    // The focus moving on ends the burst: one step takes all of it back.
    press (juce::KeyPress::tabKey);
    EXPECT_FALSE (editor->getEqHandleKeys().isBurstOpen());
    // undoSteps() leaves the step applied, so the burst can still be undone in the next line to
    // compare all three values with their start.
    EXPECT_EQ (undoSteps(), 1);
    ASSERT_TRUE (processor().undoOrRedo (true));
    EXPECT_NEAR (plain ("eq2Freq"), hz, 0.05f);
    EXPECT_NEAR (plain ("eq2Gain"), 0.0f, 1e-4f);
    EXPECT_NEAR (plain ("eq2Q"), q, 1e-3f);

    // A pause ends a burst too.
    tabTo ("EQ band 3");
    EXPECT_TRUE (press (juce::KeyPress::downKey));
    // The pause is measured in real time and not by nowMs, so ticking would not bring it about and
    // the test has to sleep.
    juce::Thread::sleep (EqHandleKeys::burstPauseMs + 200);
    // The pause's timer message arrives when the timer thread gets to it (later on a busy
    // machine); bounded, so a burst that never ends still fails.
    for (int wait = 0; wait < 300 && editor->getEqHandleKeys().isBurstOpen(); ++wait)
    {
        rq5test::pumpMessages();
        juce::Thread::sleep (10);
    }
    tick();
    EXPECT_FALSE (editor->getEqHandleKeys().isBurstOpen());
    // One and not two, because the step on band 2 was undone above and does not count.
    EXPECT_EQ (undoSteps(), 1);
    EXPECT_NEAR (plain ("eq3Gain"), -0.5f, 1e-4f);

    // Return switches the band on, as a double-click does.
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_EQ (plain ("eq3En"), 1.0f);
    EXPECT_EQ (undoSteps(), 2);

    // Space takes the keyboard into the band's panel; its rows take a step per key.
    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    EXPECT_EQ (focusedTitle(), "EQ band on/off");
    // Index 2 is band 3: the panel shows the band whose handle the keyboard came from.
    EXPECT_EQ (editor->getBandPanel().getShownBand(), 2);
    tabTo ("Gain");
    EXPECT_TRUE (press (juce::KeyPress::pageUpKey));
    // A page is ten steps of 0.5 dB, so the gain goes from the -0.5 left by the Down key to 4.5.
    EXPECT_NEAR (plain ("eq3Gain"), 4.5f, 1e-4f);
    tabTo ("Q");
    EXPECT_TRUE (press (juce::KeyPress::endKey));
    EXPECT_NEAR (plain ("eq3Q"), 10.0f, 1e-4f);
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_NEAR (plain ("eq3Q"), 1.0f, 1e-3f);
    // The burst, the band's switch, the gain page, Q to its end and Q back to 1: five steps, so
    // panel rows commit each key by itself instead of collecting a burst.
    EXPECT_EQ (undoSteps(), 5);
    // Back to the panel's switch (forwards would pass band 4's handle and select it).
    for (int i = 0; i < 3; ++i)
        press (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
    ASSERT_EQ (focusedTitle(), "EQ band on/off");
    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    EXPECT_EQ (plain ("eq3En"), 0.0f);
}

TEST_F (KeyboardOnly, TheFilterChoiceOfBandOneTakesLeftRightAndSpace)
{
    open();
    tabTo ("EQ band 1");
    // Space is the way into band 1's panel. Tabbing on from the handle would pass the handles of
    // bands 2 to 4, and the panel would then belong to band 4.
    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    tabTo ("Filter type");
    ASSERT_EQ (editor->getBandPanel().getShownBand(), 0);
    EXPECT_EQ (plain ("eq1Type"), 0.0f);
    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_EQ (plain ("eq1Type"), 1.0f);
    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    // There are two choices, 0 and 1. Right at the last one is used but stays there, while Space
    // below goes round to the first.
    EXPECT_EQ (plain ("eq1Type"), 1.0f);
    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    EXPECT_EQ (plain ("eq1Type"), 0.0f);
    // The first Right and the Space; the Right that changed nothing made no step.
    EXPECT_EQ (undoSteps(), 2);
}

TEST_F (KeyboardOnly, SpaceOpensTheHelpSourceAndQualityMenus)
{
    open();
    int helpShown = 0;
    // Replaces the real menu by a counter, so the test sees the request without a menu window
    // opening and taking the focus.
    editor->setHelpMenuShower ([&helpShown] (juce::Component&, juce::Rectangle<int>) { ++helpShown; });
    tabTo ("Help");
    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    EXPECT_EQ (helpShown, 1);
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_EQ (helpShown, 2);

    // The cast gives both pointers the same type, which the braced list needs.
    for (auto* box : { &editor->getQualityBox(), static_cast<juce::ComboBox*> (&editor->getModuleControls().sourceBox) })
    {
        SCOPED_TRACE (box->getTitle());
        tabTo (box->getTitle());
        EXPECT_TRUE (press (juce::KeyPress::spaceKey));
        EXPECT_TRUE (box->isPopupActive()) << "no menu";
        // The menu must be gone before the focus is returned, as keepFocus() leaves the focus with
        // a menu window. Pumping handles the dismissal, and then the editor is focused and noted,
        // so the search for the next box starts from there.
        juce::PopupMenu::dismissAllActiveMenus();
        rq5test::pumpMessages();
        editor->grabKeyboardFocus();
        noteFocus();
    }
    EXPECT_FALSE (processor().canUndo()) << "opening a menu changes nothing";
}

TEST_F (KnobKeys, TheRangeHandlesMoveBySixthsOfAnOctaveAndKeepTheirDistanceAsOneStepEach)
{
    struct Row
    {
        ResoRangeHandles::Handle handle;
        float low, high;
        int keyCode;
        const char* id;
        float expected;
    };
    using H = ResoRangeHandles;
    // About 1.1225, so a key takes 200 Hz to about 224.5 or 178.2, and a page is six such steps, a
    // full octave, from 200 to 400. The minimum distance cuts a step short: from 1300 Hz one step
    // down would be about 1158, but with the low handle at 1000 and a ratio of about 1.26 it stops
    // near 1260.
    const float sixth = std::pow (2.0f, 1.0f / 6.0f);
    const Row rows[] = {
        { H::low, 200.0f, 8000.0f, K::rightKey, "rsLow", 200.0f * sixth },
        { H::low, 200.0f, 8000.0f, K::upKey, "rsLow", 200.0f * sixth },
        { H::low, 200.0f, 8000.0f, K::leftKey, "rsLow", 200.0f / sixth },
        { H::low, 200.0f, 8000.0f, K::pageUpKey, "rsLow", 400.0f },
        { H::high, 200.0f, 8000.0f, K::pageDownKey, "rsHigh", 4000.0f },
        { H::low, 200.0f, 8000.0f, K::homeKey, "rsLow", 20.0f },
        { H::high, 200.0f, 8000.0f, K::endKey, "rsHigh", 20000.0f },
        // A third of an octave stays between them.
        { H::low, 200.0f, 8000.0f, K::endKey, "rsLow", 8000.0f / ResoRangeHandles::minimumRatio },
        { H::high, 1000.0f, 1300.0f, K::downKey, "rsHigh", 1000.0f * ResoRangeHandles::minimumRatio },
        { H::high, 300.0f, 12000.0f, K::returnKey, "rsHigh", 8000.0f },
    };
    auto& handles = editor->getResoHandles();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + " key " + juce::KeyPress (row.keyCode).getTextDescription());
        harness.setParameter ("rsLow", row.low);
        harness.setParameter ("rsHigh", row.high);
        tick();
        ASSERT_FALSE (processor().canUndo());
        // Each handle has a key stop of its own inside the one component, and the key goes to that
        // stop as if it had the focus.
        EXPECT_TRUE (handles.getKeyStop (row.handle).keyPressed (juce::KeyPress (row.keyCode)));
        tick();
        EXPECT_NEAR (plainValue (processor(), row.id), row.expected, 1.0f); // the parameter's 1 Hz grid
        ASSERT_TRUE (processor().undoOrRedo (true));
        EXPECT_NEAR (plainValue (processor(), "rsLow"), row.low, 0.5f);
        // Both ends are checked after the undo, whichever of them the key moved.
        EXPECT_NEAR (plainValue (processor(), "rsHigh"), row.high, 0.5f);
        EXPECT_FALSE (processor().canUndo());
    }
    // Left unused so that it can reach the editor's undo.
    EXPECT_FALSE (handles.getKeyStop (H::low).keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
}

TEST_F (KnobKeys, TheDbScaleMovesAndZoomsWithinItsLimits)
{
    struct Row
    {
        float top, bottom;
        int keyCode;
        float expectedTop, expectedBottom;
    };
    // An arrow moves both ends by 3 dB and keeps the span; when an end is at its limit the range
    // stays as it is and is not squeezed. A page changes the span by 12 dB, 6 at each end: from 8
    // and -90, zooming in gives 2 and -84, while zooming out would give 14 and -96 and is held at
    // the limits 12 and -90.
    const Row rows[] = {
        { 8.0f, -90.0f, K::upKey, 11.0f, -87.0f },       { 0.0f, -60.0f, K::downKey, -3.0f, -63.0f },
        { 8.0f, -90.0f, K::downKey, 8.0f, -90.0f },      // already at the bottom limit
        { 12.0f, -60.0f, K::upKey, 12.0f, -60.0f },      // already at the top limit
        { 8.0f, -90.0f, K::pageUpKey, 2.0f, -84.0f },    // zoomed in by 12 dB round the middle
        { 8.0f, -90.0f, K::pageDownKey, 12.0f, -90.0f }, // out, to the widest span the limits allow
        { 0.0f, -24.0f, K::pageUpKey, 0.0f, -24.0f },    // the narrowest span
        { -10.0f, -50.0f, K::returnKey, 8.0f, -90.0f },  { -10.0f, -50.0f, K::homeKey, 8.0f, -90.0f },
    };
    auto& scale = editor->getDbScale();
    int changes = 0;
    // The editor's own callback is kept and still called from the counting one, so the editor goes
    // on reacting to changes while they are counted.
    const auto told = scale.onRangeChange;
    scale.onRangeChange = [&changes, told]
    {
        ++changes;
        told();
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.top) + " … " + juce::String (row.bottom) + " key "
                      + juce::KeyPress (row.keyCode).getTextDescription());
        // Writes into the editor's own range, the one the scale's keys act on, to start each row
        // from given limits. The callback is not involved, and the counter is cleared before the
        // key.
        auto& range = const_cast<DisplayDbRange&> (editor->getDisplayRange());
        range = { row.top, row.bottom };
        changes = 0;
        EXPECT_TRUE (scale.keyPressed (juce::KeyPress (row.keyCode)));
        EXPECT_FLOAT_EQ (editor->getDisplayRange().top, row.expectedTop);
        EXPECT_FLOAT_EQ (editor->getDisplayRange().bottom, row.expectedBottom);
        // One notice if either end moved, none if the key ran into a limit, even though the key
        // was used in both cases.
        EXPECT_EQ (changes, row.top != row.expectedTop || row.bottom != row.expectedBottom ? 1 : 0);
    }
    EXPECT_FALSE (scale.keyPressed (juce::KeyPress (K::leftKey)));
    EXPECT_FALSE (processor().canUndo()) << "the display range is no part of the project";
}
