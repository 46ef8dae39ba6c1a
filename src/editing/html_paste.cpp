/*
 * Each paste starts a race between the page's script answer and a timer, and both end in finish.
 * The paste's number stays in m_waiting until one of them claims it. Both callbacks hold the
 * object weakly, so they do nothing once it is gone.
 */
#include "editing/html_paste.h"

#include <utility>

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/main_window_events.h"
#include "app/page_bridge.h"
#include "app/preview_page.h"
#include "app/toolkit.h"
#include "text/conversions.h"

namespace nivra {

std::shared_ptr<HtmlPaste> HtmlPaste::create(AppContext& context) {
    return std::shared_ptr<HtmlPaste>(new HtmlPaste(context));
}

void HtmlPaste::htmlPasted(const std::string& html, const std::string& plain) {
    const std::uint64_t paste = ++m_next;
    m_waiting.insert(paste);
    // Taken at paste time, so finish can tell whether another document was opened during the wait.
    const std::string documentKey = m_context.state.openDocumentKey();
    std::weak_ptr<HtmlPaste> weak = weak_from_this();
    // The page's script literals are program text; GB18030 keeps every character of the HTML.
    m_context.preview.runScriptForAnswer(
        scriptCall("pasteAsMarkdown", utf8ToGbk(html)),
        [weak, paste, documentKey, plain](const std::string& markdown) {
            if (auto self = weak.lock()) {
                self->finish(paste, documentKey, markdown.empty() ? plain : gbkToUtf8(markdown));
            }
        });
    // Not cancelled when the page answers: if paste 3 is answered after 200 ms, the timer still
    // fires at 1500 ms and finds 3 erased.
    m_context.toolkit.runLater(kAnswerWaitMs, [weak, paste, documentKey, plain] {
        if (auto self = weak.lock()) {
            self->finish(paste, documentKey, plain);
        }
    });
}

void HtmlPaste::finish(std::uint64_t paste, const std::string& documentKey,
                       const std::string& utf8) {
    // Erased before the checks below, so a paste they drop is used up too.
    if (m_waiting.erase(paste) == 0) {
        return;  // the other way came first
    }
    if (m_context.state.openDocumentKey() != documentKey || utf8.empty()) {
        return;
    }
    m_context.toolkit.editorInsertAtCaret(utf8);
}

std::shared_ptr<HtmlPaste> installHtmlPaste(AppContext& context, MainWindowEvents& events) {
    auto paste = HtmlPaste::create(context);
    // This shared pointer keeps the object alive for the weak callbacks while the event holds the
    // handler.
    events.editorHtmlPasted = [paste](const std::string& html, const std::string& plain) {
        paste->htmlPasted(html, plain);
    };
    return paste;
}

}  // namespace nivra
