/*
 * Follows pasted HTML into the editor: the paste asks the preview page for Markdown, and either
 * the page's answer goes in or, if it is empty or later than HtmlPaste::kAnswerWaitMs, the plain
 * text that came with the paste. The tests play the page by taking the recorded script call from
 * asked() and invoking its callback, and they move the clock by hand. Whichever comes first,
 * answer or timeout, settles the paste, and neither may insert anything once another document is
 * open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/page_bridge.h"
#include "browser/browser_view.h"
#include "editing/html_paste.h"
#include "fakes/engine/fake_engine.h"
#include "support/handler_harness.h"
#include "text/conversions.h"

namespace nivra::test {
namespace {

using fake_engine::fakeEngine;

// The conversions the preview page was asked for, oldest first: the script (program text) and
// how to answer it as the page would.
struct Asked {
    std::string script;
    const wkeJsAnswerCallback* callback = nullptr;
    // Has to go back to the callback exactly as the engine received it.
    void* param = nullptr;
    wkeWebView view = nullptr;
    void answer(const std::string& utf8) const {
        const wkeString value = fakeEngine().makeString(toWide(utf8));
        callback->invoke(callback, view, param, value);
    }
};

std::vector<Asked> asked() {
    std::vector<Asked> found;
    for (const auto& call : fakeEngine().callsTo("wkeRunJsForAnswer")) {
        // The record is converted to GBK, the program's text encoding, so that it can be compared
        // with what scriptCall builds.
        found.push_back({utf8ToGbk(call.arguments[1].text),
                         reinterpret_cast<const wkeJsAnswerCallback*>(call.arguments[2].address),
                         reinterpret_cast<void*>(call.arguments[3].address),
                         reinterpret_cast<wkeWebView>(call.arguments[0].address)});
    }
    return found;
}

class HtmlPasting : public ::testing::Test {
protected:
    static bool freshService() {
        standIn().clearFaults();
        standIn().putState(writerNotes());
        return true;
    }
    void SetUp() override {
        paste = installHtmlPaste(h.context(), h.events());
        h.openNote(kNoteA);
        // An empty selection at the very start, so the pasted text is expected in front of the
        // note's content.
        h.toolkit().setEditorSelection(0, 0);
    }
    void pasteHtml(const std::string& html, const std::string& plain) {
        h.events().editorHtmlPasted(html, plain);
    }

    // Stands before the harness so that the service is reset before the harness uses it.
    bool serviceReady = freshService();
    EditingHarness h{standIn()};
    std::shared_ptr<HtmlPaste> paste;
};

TEST_F(HtmlPasting, ThePageConvertsAndItsMarkdownGoesInAtTheCaret) {
    // Quote, backslash and a line break: the HTML reaches the page as one intact literal.
    const std::string html = "<h1 class='t'>标题</h1>\n<p>a\\b</p>";
    pasteHtml(html, "标题\na\\b");
    const std::vector<Asked> calls = asked();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].script, scriptCall("pasteAsMarkdown", utf8ToGbk(html)));
    EXPECT_EQ(h.toolkit().editorGetText(), kNoteA.content) << "nothing before the answer";
    // Without the C++ escapes this is a\\b, Markdown for a single backslash; it must go in without
    // further unescaping.
    calls[0].answer("# 标题\n\na\\\\b");
    EXPECT_EQ(h.toolkit().editorGetText(), "# 标题\n\na\\\\b" + kNoteA.content);
    // The wait's end after the answer adds nothing.
    h.toolkit().advanceTime(HtmlPaste::kAnswerWaitMs);
    EXPECT_EQ(h.toolkit().editorGetText(), "# 标题\n\na\\\\b" + kNoteA.content);
}

TEST_F(HtmlPasting, ThePlainTextGoesInWhenThePageGivesNothingOrIsLate) {
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "no answer in time" : "an empty answer");
        // Both the editor and the call record are emptied, so that at(0) is this pass's request
        // and the final text is this pass's alone.
        h.toolkit().editorSetText("");
        fakeEngine().clearCalls();
        pasteHtml("<p>纯文本</p>", "纯文本");
        if (late) {
            h.toolkit().advanceTime(HtmlPaste::kAnswerWaitMs);
            asked().at(0).answer("**迟到的**");  // ignored: the plain text went in already
        } else {
            asked().at(0).answer("");
        }
        EXPECT_EQ(h.toolkit().editorGetText(), "纯文本");
    }
}

TEST_F(HtmlPasting, AnAnswerForADocumentClosedMeanwhilePutsNothingAnywhere) {
    pasteHtml("<p>x</p>", "x");
    const OpenedNote other{"10102", "101", "笔记 B", "另一篇"};
    h.openNote(other);
    // The answer and then the timeout are both let through, since each could insert the text by
    // its own path.
    asked().at(0).answer("x");
    h.toolkit().advanceTime(HtmlPaste::kAnswerWaitMs);
    EXPECT_EQ(h.toolkit().editorGetText(), "另一篇");
    // The text is not left on the clipboard as a substitute either.
    EXPECT_TRUE(h.toolkit().clipboard().empty());
}

}  // namespace
}  // namespace nivra::test
