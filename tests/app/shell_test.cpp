/*
 * Tests what the main window's callbacks decide when it is asked to close and when its page is
 * about to change. The tests drive a fake toolkit that calls back through a MainWindowEvents, so a
 * callback set after the toolkit is built still takes effect. Closing takes a Yes in the message
 * box and then the agreement of an optional second callback. Leaving the sign-in page while signed
 * out is refused at first, and a worker thread makes the switch later, so those tests wait for
 * threads before they check the final page.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/app_texts.h"
#include "app/main_window_events.h"
#include "app/shell.h"
#include "fakes/toolkit/fake_toolkit.h"

namespace nivra {
namespace {

TEST(CloseConfirmation, OnlyYesClosesTheWindow) {
    struct Case {
        const char* name;
        std::optional<MessageBoxAnswer> answer;  // none: the box is dismissed
        std::optional<bool> quitConfirmed;       // none: no module asks anything more
        bool closes;
    };
    const Case cases[] = {
        {"yes", MessageBoxAnswer::Yes, std::nullopt, true},
        {"no", MessageBoxAnswer::No, std::nullopt, false},
        {"dismissed", std::nullopt, std::nullopt, false},
        {"yes, then a module keeps it open", MessageBoxAnswer::Yes, false, false},
        {"yes, and the module agrees", MessageBoxAnswer::Yes, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowEvents events;
        FakeToolkit toolkit(events);
        int quitAsked = 0;
        // Without a value the callback stays unset, which is a different case from a callback that
        // returns false: confirmClose has to accept an unset one and let Yes decide alone.
        if (c.quitConfirmed) {
            events.quitConfirmed = [&] {
                ++quitAsked;
                return *c.quitConfirmed;
            };
        }
        // Reads events.quitConfirmed when the close is requested, not when the lambda is made.
        events.mayClose = [&] { return confirmClose(toolkit, events.quitConfirmed); };
        toolkit.loadWindow(Window::Main);
        // With no answer queued, the fake box counts as dismissed, and the window must stay open
        // just as for No.
        if (c.answer) {
            toolkit.nextMessageBoxAnswer(*c.answer);
        }
        EXPECT_EQ(toolkit.requestClose(), c.closes);
        EXPECT_EQ(toolkit.mainWindowOpen(), !c.closes);
        EXPECT_EQ(toolkit.messageBoxes(),
                  std::vector<std::string>{std::string(app_texts::kQuitQuestion)});
        // Nothing more is asked unless the user said Yes.
        EXPECT_EQ(quitAsked, c.quitConfirmed && c.answer == MessageBoxAnswer::Yes ? 1 : 0);
    }
}

class SignInGating : public ::testing::Test {
protected:
    SignInGating() : toolkit(events) {
        events.pageAboutToChange = [this](int index) {
            return onPageAboutToChange(toolkit, state, index);
        };
        // Runs for changes that went through, so a refused change leaves no entry in pagesSeen.
        events.pageChanged = [this] {
            pagesSeen.push_back(toolkit.currentPage());
            // Part of the takeover: the tab control is enabled again.
            toolkit.setDisabled(Control::Tabs, false);
        };
    }

    // Must stand before toolkit: members are initialised in declaration order, and the toolkit is
    // built from events.
    MainWindowEvents events;
    FakeToolkit toolkit;
    AppState state;
    std::vector<int> pagesSeen;
};

TEST_F(SignInGating, FirstLeaveIsRefusedAndReplacedByADelayedSwitchToPageOne) {
    toolkit.clickTab(kEditorPage);  // whichever page the user aims at
    EXPECT_EQ(toolkit.currentPage(), kSignInPage);
    // The refusal itself already sets signedIn. The delayed switch therefore passes the same gate
    // later instead of being refused again.
    EXPECT_TRUE(state.signedIn());
    EXPECT_TRUE(pagesSeen.empty());

    // The switch happens on a worker's schedule, so the page and the log are final only after this
    // wait. It lands on the documents page although the click aimed at the editor.
    ASSERT_TRUE(toolkit.waitForThreads());
    EXPECT_EQ(toolkit.threadsStarted(), 1);
    EXPECT_EQ(toolkit.currentPage(), kDocumentsPage);
    EXPECT_EQ(pagesSeen, std::vector<int>{kDocumentsPage});
    EXPECT_FALSE(toolkit.disabled(Control::Tabs));

    // The worker disabled the tab control, waited 1500 ms off the UI thread, then switched.
    const std::vector<std::string> log = toolkit.log();
    const std::vector<std::string> expected = {"setDisabled 高级选择夹 1", "delay 1500",
                                               "setCurrentPage 1", "setDisabled 高级选择夹 0"};
    std::vector<std::string> relevant;
    // Keeps the three kinds of call whose order matters; rfind with position 0 is a starts-with
    // test. The last expected entry, which enables the tabs, comes from the fixture's pageChanged
    // handler.
    for (const std::string& line : log) {
        if (line.rfind("setDisabled", 0) == 0 || line.rfind("delay", 0) == 0 ||
            line.rfind("setCurrentPage", 0) == 0) {
            relevant.push_back(line);
        }
    }
    EXPECT_EQ(relevant, expected);
    ASSERT_EQ(toolkit.delays().size(), 1U);
    EXPECT_FALSE(toolkit.delays()[0].onUiThread);
}

TEST_F(SignInGating, ASwitchMadeByTheProgramIsGatedTooButOnlyOnce) {
    toolkit.setCurrentPage(kDocumentsPage);  // as the sign-in watcher does
    EXPECT_EQ(toolkit.currentPage(), kSignInPage);
    // While the switch is pending the program may select pages at once.
    toolkit.setCurrentPage(kEditorPage);
    EXPECT_EQ(toolkit.currentPage(), kEditorPage);
    ASSERT_TRUE(toolkit.waitForThreads());
    EXPECT_EQ(toolkit.threadsStarted(), 1);
    EXPECT_EQ(toolkit.currentPage(), kDocumentsPage);
    // The refused first call left no entry. The editor page was shown at once, and the pending
    // switch then replaced it with the documents page.
    EXPECT_EQ(pagesSeen, (std::vector<int>{kEditorPage, kDocumentsPage}));
}

TEST_F(SignInGating, SignedInOrAwayFromTheSignInPageChangesFreely) {
    state.setSignedIn(true);
    toolkit.clickTab(kEditorPage);
    toolkit.clickTab(kSignInPage);
    state.setSignedIn(false);          // signed out again (a failed takeover, a sign-out)
    toolkit.clickTab(kDocumentsPage);  // so leaving page 0 is gated again
    // Still two entries, because the third click was refused; its page arrives after the wait.
    EXPECT_EQ(pagesSeen, (std::vector<int>{kEditorPage, kSignInPage}));
    ASSERT_TRUE(toolkit.waitForThreads());
    EXPECT_EQ(pagesSeen, (std::vector<int>{kEditorPage, kSignInPage, kDocumentsPage}));
}

}  // namespace
}  // namespace nivra
