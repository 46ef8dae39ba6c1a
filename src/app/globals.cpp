/*
 * Owns the run's shared state, service client and browser views, hands them out as one context,
 * and releases them once in a fixed order.
 */
#include "app/globals.h"

#include "app/preview_page.h"
#include "browser/browser_view.h"
#include "service_client/service_client.h"

namespace nivra {

AppGlobals::AppGlobals(WindowSystem& windows)
    : m_service(std::make_unique<ServiceClient>()),
      m_navView(std::make_unique<BrowserView>(windows)),
      m_previewView(std::make_unique<BrowserView>(windows)) {}

AppGlobals::~AppGlobals() {
    teardown();
}

AppContext AppGlobals::context(Toolkit& toolkit) {
    if (!m_previewPage) {
        m_previewPage = std::make_unique<PreviewPage>(toolkit, *m_previewView);
    }
    return AppContext{toolkit, m_state, *m_service, *m_navView, *m_previewPage};
}

void AppGlobals::teardown() {
    // The service pointer doubles as the flag, so the destructor does nothing after an explicit
    // teardown.
    if (tornDown()) {
        return;
    }
    m_state.setCurrentNotebookId({});
    m_state.setSessionCookie({});
    m_service.reset();
    m_navView.reset();
    // Goes before the preview view, which it was built on.
    m_previewPage.reset();
    m_previewView.reset();
    m_state.setCurrentNoteId({});
    m_state.setCurrentNoteTitle({});
}

}  // namespace nivra
