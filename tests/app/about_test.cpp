/*
 * Tests the announcement shown in the About window: how its text is cut out of a page, and how the
 * request for it behaves. The request tests hook aboutCreated, load the window in a fake toolkit
 * and read the edit box. A server that holds back its answer makes the waiting state visible
 * without relying on timing.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/about.h"
#include "app/app_texts.h"
#include "app/held_server.h"
#include "app/main_window_events.h"
#include "fakes/toolkit/fake_toolkit.h"

namespace nivra {
namespace {

const std::string kLabel(app_texts::kMd5Label);

TEST(Announcement, ShowsTheTextBetweenTheEscapedMarkers) {
    struct Case {
        const char* name;
        std::string page;
        std::string box;
    };
    // Without a complete pair of markers the box shows the label alone. The zero byte case passes
    // its length, 30 (13 for the start marker, 3 for the text, 14 for the end marker), because a
    // plain literal would be cut at the zero; the end marker lies behind that byte and is not
    // found.
    const Case cases[] = {
        {"both markers", "x&lt;hashi&gt;abc&lt;/hashi&gt;y", kLabel + "abc"},
        {"start marker only", "&lt;hashi&gt;abc", kLabel},
        {"end marker before start", "&lt;/hashi&gt;&lt;hashi&gt;abc", kLabel},
        {"unescaped tags do not count", "<hashi>abc</hashi>", kLabel},
        {"first pair wins", "&lt;hashi&gt;a&lt;/hashi&gt;&lt;hashi&gt;b&lt;/hashi&gt;",
         kLabel + "a"},
        {"empty page", "", kLabel},
        {"the page ends at a zero byte", std::string("&lt;hashi&gt;a\0b&lt;/hashi&gt;", 30),
         kLabel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(announcementText(c.page), c.box);
    }
}

TEST(Announcement, TheWindowIsNotHeldWhileTheAnswerIsAwaited) {
    test::HeldServer server("<p>&lt;hashi&gt;0123abcd&lt;/hashi&gt;</p>");
    MainWindowEvents events;
    FakeToolkit toolkit(events);
    events.aboutCreated = [&] { startAnnouncementRequest(toolkit, server.url("/notice")); };

    toolkit.loadWindow(Window::About);  // returns while the server still holds its answer
    // Once the server has seen the request, the empty box below proves that the window waits for
    // the answer, not that nothing was asked yet.
    ASSERT_TRUE(toolkit.pumpUntil([&] { return server.requestsSeen() == 1; }));
    EXPECT_EQ(toolkit.text(Control::AboutEdit), "");

    server.release();
    ASSERT_TRUE(toolkit.pumpUntil([&] { return !toolkit.text(Control::AboutEdit).empty(); }));
    EXPECT_EQ(toolkit.text(Control::AboutEdit), kLabel + "0123abcd");
    // Opening the window again while it is open raises it and asks nothing again.
    toolkit.loadWindow(Window::About);
    // Lets a second request, if one had been started, reach the server before the count is
    // checked.
    ASSERT_TRUE(toolkit.waitForThreads());
    EXPECT_EQ(server.requestsSeen(), 1);
}

TEST(Announcement, NoAddressNoRequest) {
    MainWindowEvents events;
    FakeToolkit toolkit(events);
    events.aboutCreated = [&] { startAnnouncementRequest(toolkit, ""); };
    toolkit.loadWindow(Window::About);
    // The label is set without a thread, so it can be checked right after the load.
    EXPECT_EQ(toolkit.threadsStarted(), 0);
    EXPECT_EQ(toolkit.text(Control::AboutEdit), kLabel);
}

TEST(Announcement, NoAnswerShowsTheLabelOnly) {
    std::string address;
    {
        // Made only to get an address, then destroyed at the end of the block, so the request
        // fails.
        test::HeldServer gone("");
        address = gone.url("/notice");
    }  // nothing listens there any more
    MainWindowEvents events;
    FakeToolkit toolkit(events);
    events.aboutCreated = [&] { startAnnouncementRequest(toolkit, address); };
    toolkit.loadWindow(Window::About);
    // The failed request must be over first, or the label could be checked before its outcome is
    // known.
    ASSERT_TRUE(toolkit.waitForThreads());
    EXPECT_EQ(toolkit.text(Control::AboutEdit), kLabel);
}

}  // namespace
}  // namespace nivra
