#pragma once

// The program's globals for the whole run: the shared state, the one client of the service and
// the two browser views (created without an engine view; the created handler of MainWindow
// binds the navigation bar's to its host frame, the preview page makes the preview's when it is
// first needed).

#include <memory>

#include "app/app_context.h"
#include "app/app_state.h"

namespace nivra {

class PreviewPage;
class WindowSystem;

class AppGlobals {
public:
    // `windows` hosts the browser views and must outlive them.
    explicit AppGlobals(WindowSystem& windows);
    ~AppGlobals();
    AppGlobals(const AppGlobals&) = delete;
    AppGlobals& operator=(const AppGlobals&) = delete;

    // The context for the run's one toolkit: the first call binds the preview page to it.
    AppContext context(Toolkit& toolkit);
    AppState& state() { return m_state; }

    // Releases the globals in their declaration order: currentNotebookId, sessionCookie,
    // service, navView, previewView, currentNoteId, currentNoteTitle. The views' engine views
    // are not closed here: they end with their host windows, which must be gone by now. Runs
    // once; nothing may use the globals afterwards.
    void teardown();

    bool tornDown() const { return !m_service; }

private:
    AppState m_state;
    std::unique_ptr<ServiceClient> m_service;
    std::unique_ptr<BrowserView> m_navView;
    std::unique_ptr<BrowserView> m_previewView;
    std::unique_ptr<PreviewPage> m_previewPage;  // made by context()
};

}  // namespace nivra
