#pragma once

// "导出为 HTML…": the open document as the preview shows it, as one HTML file that needs nothing
// else: the preview's style sheets (the highlighting's too) inside it, the rendered note (the
// preview's sanitised markup, code already highlighted) as its body, no script. Pictures, the
// writer's choice in the export dialog, go inside the file as data: addresses or into a folder
// beside it (export_pictures.h: a file's own pictures read, the service's downloaded without
// the session); the pictures that could not be taken are listed to the writer afterwards.
//
// UI thread, but for the pictures and the writing, which run on a worker.

#include <memory>
#include <string>
#include <string_view>

#include "app/export_options.h"

namespace nivra {

struct AppContext;
struct MainWindowEvents;
struct PictureSources;

// The whole document (UTF-8): `title` (UTF-8, escaped here), the style sheets' text, the body's
// markup as the preview holds it. The program's own picture addresses become relative paths.
std::string standaloneHtml(std::string_view title, std::string_view styles, std::string_view body);

class HtmlExport : public std::enable_shared_from_this<HtmlExport> {
public:
    static std::shared_ptr<HtmlExport> create(AppContext& context);
    void exportChosen();
    // The folder beside the export at `path` that copied pictures go to: "<name>_files".
    static std::string pictureFolderName(const std::string& path);

private:
    explicit HtmlExport(AppContext& context) : m_context(context) {}
    void rendered(const std::string& path, const std::string& title, const std::string& body);
    void write(const std::string& path, const std::string& title, const std::string& styles,
               const std::string& body, const PictureSources& sources, PictureKeeping keeping);

    AppContext& m_context;
    ExportOptions m_options;  // the last export's choice, offered again
};

// Fills exportHtmlChosen.
std::shared_ptr<HtmlExport> installHtmlExport(AppContext& context, MainWindowEvents& events);

}  // namespace nivra
