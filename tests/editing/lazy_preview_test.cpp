// The preview's view is made by the first text shown in it: a note opened before the view
// exists still reaches the page, after its load started and before anything else.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/controls.h"
#include "app/page_bridge.h"
#include "app/preview_page.h"
#include "browser/browser_view.h"
#include "editing/preview_pipeline.h"
#include "support/handler_harness.h"
#include "fakes/engine/fake_engine.h"

namespace nivra::test {
namespace {

TEST(LazyPreview, FirstTextShownMakesTheViewAndReachesItsPage) {
    struct Case {
        const char* name;
        // Puts the note's text in the editor, the way the program gets there.
        std::function<void(EditingHarness&, const OpenedNote&)> open;
    };
    const Case cases[] = {
        {"note opened on the editor page",
         [](EditingHarness& h, const OpenedNote& note) { h.openNote(note); }},
        // A recovered draft or a note chosen on the documents page: the text goes in while the
        // editor is hidden and is reported once the editor page is shown.
        {"text placed while the editor page was hidden, then shown",
         [](EditingHarness& h, const OpenedNote& note) {
             h.toolkit().setCurrentPage(kDocumentsPage);
             h.openNote(note);
             EXPECT_FALSE(h.previewPage().made()) << "made while the editor page was hidden";
             h.toolkit().setCurrentPage(kEditorPage);
             h.toolkit().processEvents();
         }},
    };
    standIn().putState(writerNotes());
    const OpenedNote note{"10102", "101", "笔记 B", "# 标题\n\n正文 *强调*"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditingHarness h(standIn());
        h.toolkit().setRunDirectory("/opt/nivra");
        ASSERT_FALSE(h.previewPage().made());
        ASSERT_EQ(h.previewPage().view().getView(), nullptr);

        c.open(h, note);
        h.settle();

        ASSERT_TRUE(h.previewPage().made());
        ASSERT_NE(h.previewPage().view().getView(), nullptr);
        const std::vector<std::string> calls = h.previewCalls();
        ASSERT_GE(calls.size(), 2U);
        // The page's load starts first; the view holds the scripts until the page has loaded.
        EXPECT_EQ(calls[0], "load " + pagePath(h.toolkit(), "index.html"));
        EXPECT_EQ(calls[1], previewScript(buildPreview(note.content)));
        EXPECT_NE(calls[1].find(gbk("正文")), std::string::npos);
        // One view, one load, whatever came after.
        EXPECT_EQ(fake_engine::fakeEngine().viewCount(), 2U)  // the bar's and the preview's
            << "the preview was made more than once";
        h.edit(note.content + "\n再一行");
        EXPECT_EQ(h.previewCalls().back(), previewScript(buildPreview(note.content + "\n再一行")));
        EXPECT_EQ(fake_engine::fakeEngine().callsTo("wkeLoadFileW").size(), 1U);
    }
}

}  // namespace
}  // namespace nivra::test
