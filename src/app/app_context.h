#pragma once

// What every handler of the program reaches: the toolkit, the shared state, the one client of
// the service, the navigation bar's browser view and the preview page. All live for the whole
// run (owned by main); handlers receive the context by reference and keep no other globals.

namespace nivra {

class Toolkit;
class AppState;
class ServiceClient;  // service_client/service_client.h
class BrowserView;    // browser/browser_view.h
class PreviewPage;    // app/preview_page.h

struct AppContext {
    Toolkit& toolkit;
    AppState& state;
    ServiceClient& service;
    BrowserView& navView;  // navigation bar, hosted in 外形框_nav
    PreviewPage& preview;  // markdown preview, hosted in 外形框_视图, made when first needed
};

}  // namespace nivra
