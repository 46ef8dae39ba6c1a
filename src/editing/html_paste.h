#pragma once

// HTML pasted into the editor (a copy from a web page) goes in as markdown. The conversion runs
// in the preview page's process (pasteAsMarkdown of public/paste_html.js: turndown after the
// pasted HTML is stripped of all but text, structure and web addresses), never here: the
// program parses no HTML itself. The markdown goes in at the caret when the page answers; the
// clipboard's plain text goes in instead when the page gives nothing or does not answer in
// time. A paste whose document was closed meanwhile puts nothing anywhere.
//
// UI thread only: the page's answers arrive there.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace nivra {

struct AppContext;
struct MainWindowEvents;

class HtmlPaste : public std::enable_shared_from_this<HtmlPaste> {
public:
    static std::shared_ptr<HtmlPaste> create(AppContext& context);

    // `html` and `plain` are UTF-8, as the clipboard gave them.
    void htmlPasted(const std::string& html, const std::string& plain);

    // How long the page may take before the plain text goes in.
    static constexpr int kAnswerWaitMs = 1500;

private:
    explicit HtmlPaste(AppContext& context) : m_context(context) {}
    // The first of the page's answer and the wait's end puts its text in; the other is ignored.
    void finish(std::uint64_t paste, const std::string& documentKey, const std::string& utf8);

    AppContext& m_context;
    std::uint64_t m_next = 0;
    std::set<std::uint64_t> m_waiting;
};

// Fills editorHtmlPasted.
std::shared_ptr<HtmlPaste> installHtmlPaste(AppContext& context, MainWindowEvents& events);

}  // namespace nivra
