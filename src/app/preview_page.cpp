/*
 * Passes scripts and print jobs on to one browser view, with m_made deciding whether that view is
 * there to take them. The script calls go through make() and so create it on demand. Printing and
 * the look script leave an unmade view unmade.
 */
#include "app/preview_page.h"

#include <utility>

#include "app/controls.h"
#include "app/page_bridge.h"
#include "app/toolkit.h"
#include "browser/browser_view.h"
#include "browser/engine.h"
#include "text/conversions.h"

namespace nivra {

void PreviewPage::make() {
    if (m_made) {
        return;
    }
    // Set first, so a call re-entering while the view is being made cannot make a second one.
    m_made = true;
    m_view.createInWindow(m_toolkit.controlHandle(Control::PreviewFrame), true);
    m_view.loadFile(pagePath(m_toolkit, "index.html"));
    // Queued here, the look goes ahead of the script whose call led to make().
    if (!m_lookScript.empty()) {
        m_view.runScript(m_lookScript);
    }
    m_view.setNavigationHandler(
        [&toolkit = m_toolkit](wkeWebView, void*, wkeNavigationType, wkeString url) {
            // A null address becomes "", which is refused like other disallowed links.
            const char16_t* wide = url != nullptr ? engine::wkeGetStringW(url) : nullptr;
            return onPreviewNavigation(toolkit, wide != nullptr ? wideToGbk(wide) : std::string());
        },
        nullptr);
}

void PreviewPage::runScript(std::string_view script) {
    make();
    m_view.runScript(script);
}

bool PreviewPage::print() {
    if (!m_made) {
        return false;
    }
    m_view.print();
    return true;
}

void PreviewPage::printToPdf(const ExportOptions& paper, std::function<void(std::string)> done) {
    if (!m_made) {
        // Runs before printToPdf returns, so the caller must be ready for its callback by then.
        done({});
        return;
    }
    const wkePdfPage page{paper.paper == PaperSize::Letter ? 1 : 0, paper.marginMillimetres};
    m_view.printToPdf(page, std::move(done));
}

void PreviewPage::runScriptForAnswer(std::string_view script,
                                     std::function<void(std::string)> answer) {
    make();
    m_view.runScriptForAnswer(script, std::move(answer));
}

void PreviewPage::setLookScript(std::string script) {
    // Replaces the earlier script: of two set before make(), only the second runs.
    m_lookScript = std::move(script);
    if (m_made) {
        m_view.runScript(m_lookScript);
    }
}

}  // namespace nivra
