#pragma once

// The preview's web view (index.html in 外形框_视图), made only when it is first needed: when
// the editor page is first shown, or when a script must reach the page (a note, a file or a
// recovered draft shown in it). An engine view with its renderer costs tens of MiB, which a
// writer who never opens the editor page should not pay.
//
// Making the view and the first script are one path: runScript makes the view first, and the
// view holds scripts run while its page loads until the page has loaded, so nothing sent
// before the view existed is lost. UI thread only.

#include <functional>
#include <string>
#include <string_view>

#include "app/export_options.h"

namespace nivra {

class BrowserView;  // browser/browser_view.h
class Toolkit;

class PreviewPage {
public:
    // Both must outlive the object; `view` has no engine view yet.
    PreviewPage(Toolkit& toolkit, BrowserView& view) : m_toolkit(toolkit), m_view(view) {}
    PreviewPage(const PreviewPage&) = delete;
    PreviewPage& operator=(const PreviewPage&) = delete;

    // Makes the view in its host frame with the transparent flag, starts loading index.html and
    // installs the link handler (after the load started: the handler concerns later
    // navigations only). Only the first call does anything.
    void make();
    bool made() const { return m_made; }

    // Runs the script in the page, making the view first when it does not exist yet.
    void runScript(std::string_view script);
    // The same, handing the script's value (program text) to `answer` once the page ran it.
    void runScriptForAnswer(std::string_view script, std::function<void(std::string)> answer);
    // The page printed to PDF (its print style sheet), the bytes handed to `done` ("" when
    // printing failed). Nothing when the view was never made: there is nothing to print.
    void printToPdf(const ExportOptions& paper, std::function<void(std::string)> done);
    // The system's print dialog for the page; false when the view was never made.
    bool print();
    // The script that gives the page its look (theme, type size): run now when the view
    // exists, else first thing once it is made, so the look never makes the view.
    void setLookScript(std::string script);

    BrowserView& view() { return m_view; }
    const BrowserView& view() const { return m_view; }

private:
    Toolkit& m_toolkit;
    BrowserView& m_view;
    bool m_made = false;
    std::string m_lookScript;
};

}  // namespace nivra
