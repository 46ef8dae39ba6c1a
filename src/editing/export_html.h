#pragma once

// "导出为 HTML…": the open document as the preview shows it, as one HTML file that needs nothing
// else: the preview's style sheets (the highlighting's too) inside it, the rendered note (the
// preview's sanitised markup, code already highlighted) as its body, no script. Pictures stay
// where their addresses point: the service's on the web, a file's relative to the file, so an
// export saved beside the file shows them.
//
// UI thread only.

#include <memory>
#include <string>
#include <string_view>

namespace nivra {

struct AppContext;
struct MainWindowEvents;

// The whole document (UTF-8): `title` (UTF-8, escaped here), the style sheets' text, the body's
// markup as the preview holds it. The program's own picture addresses become relative paths.
std::string standaloneHtml(std::string_view title, std::string_view styles, std::string_view body);

class HtmlExport : public std::enable_shared_from_this<HtmlExport> {
public:
    static std::shared_ptr<HtmlExport> create(AppContext& context);
    void exportChosen();

private:
    explicit HtmlExport(AppContext& context) : m_context(context) {}
    void rendered(const std::string& path, const std::string& title, const std::string& body);

    AppContext& m_context;
};

// Fills exportHtmlChosen.
std::shared_ptr<HtmlExport> installHtmlExport(AppContext& context, MainWindowEvents& events);

}  // namespace nivra
