/*
 * Turns the preview of the open document into an HTML document on disk. A menu choice asks for a
 * path, a script fetches the preview's markup, the style sheets and picture sources are gathered,
 * and a worker takes the pictures and writes everything. The output is UTF-8, so a note's title
 * and the script's answer are converted from GBK before they reach it. The script's answer holds
 * the exporter weakly and is dropped if the exporter is gone, while the worker holds it strongly
 * until the writing ends.
 */
#include "editing/export_html.h"

#include <array>
#include <filesystem>
#include <optional>

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/main_window_events.h"
#include "app/page_bridge.h"
#include "app/preview_page.h"
#include "app/toolkit.h"
#include "backup/image_download.h"
#include "editing/export_pictures.h"
#include "editing/export_texts.h"
#include "files/atomic_write.h"
#include "files/regular_file.h"
#include "files/safe_names.h"
#include "local_files/local_picture.h"
#include "service_client/addresses.h"
#include "text/conversions.h"

namespace nivra {

namespace {

// Works on single characters, so an ampersand that already begins an entity is escaped again: the
// title "a&lt;b" gives "a&amp;lt;b" and is shown exactly as it was typed.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Searching resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty one is found at every
// position.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The pages' style sheets, in the order the preview loads them (the print one last).
constexpr std::array<std::string_view, 3> kStyleSheets = {"vendor/github.min.css", "preview.css",
                                                          "print.css"};

}  // namespace

// Only the title is escaped. The style sheets and the body go in as markup, so the caller must
// pass them ready for use.
std::string standaloneHtml(std::string_view title, std::string_view styles, std::string_view body) {
    std::string markup(body);
    // The engine answers the program's picture scheme; a browser finds the same path relative
    // to the exported file.
    for (const char quote : {'"', '\''}) {
        // By now exportPictures has given the pictures it took new addresses, so this reaches the
        // ones it left as written. Only the scheme and its colon go; the path after them stays.
        replaceAll(markup, std::string("src=") + quote + kLocalPictureScheme + ":",
                   std::string("src=") + quote);
    }
    std::string style(styles);
    // In CSS a backslash before a slash stands for the slash itself, so strings and addresses in
    // the sheets keep their meaning.
    replaceAll(style, "</", "<\\/");  // nothing in a style sheet ends the style element
    // The script that fetched the body returned the inside of the element with the id "preview",
    // without the element. The main element puts that id back, so style rules that select it still
    // match. The policy keeps scripts from running even if the markup holds one.
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none'; "
           "object-src 'none'; base-uri 'none'\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           escaped(title) + "</title>\n<style>\n" + style + "\n</style>\n</head>\n<body>\n" +
           "<main id=\"preview\">" + markup + "</main>\n</body>\n</html>\n";
}

// The object must belong to a shared_ptr, because weak_from_this and shared_from_this are used
// later. The constructor is private, which rules out make_shared.
std::shared_ptr<HtmlExport> HtmlExport::create(AppContext& context) {
    return std::shared_ptr<HtmlExport>(new HtmlExport(context));
}

// Only the last extension is dropped: "/out/a.b.html" gives "a.b_files".
std::string HtmlExport::pictureFolderName(const std::string& path) {
    return std::filesystem::path(path).stem().string() + "_files";
}

void HtmlExport::exportChosen() {
    const std::string file = m_context.state.openFilePath();
    // The body comes from a script run in the preview's page, so an open document is not enough:
    // the page must have been made too.
    if (m_context.state.openDocumentKey().empty() || !m_context.preview.made()) {
        showStatus(m_context, export_texts::kNothingToExport);
        return;
    }
    // For the file "/notes/a.md" the title is "a" and the suggested path "/notes/a.html", beside
    // the original. A note has no path, so its title is made into a file name.
    const std::string title = file.empty() ? gbkToUtf8(m_context.state.currentNoteTitle())
                                           : std::filesystem::path(file).stem().string();
    const std::string suggested =
        file.empty() ? safeFileName(title) + ".html"
                     : std::filesystem::path(file).replace_extension(".html").string();
    const std::optional<std::string> path =
        m_context.toolkit.chooseExportFile(suggested, m_options);
    if (!path) {
        return;
    }
    // The answer comes through a callback, so the path and title are copied into it and the
    // exporter is held weakly.
    std::weak_ptr<HtmlExport> weak = weak_from_this();
    m_context.preview.runScriptForAnswer("document.getElementById('preview').innerHTML",
                                         [weak, path = *path, title](const std::string& body) {
                                             if (auto self = weak.lock()) {
                                                 self->rendered(path, title, gbkToUtf8(body));
                                             }
                                         });
}

void HtmlExport::rendered(const std::string& path, const std::string& title,
                          const std::string& body) {
    std::string styles;
    // A sheet that cannot be read is left out and the export goes on. Order matters, since between
    // equally specific rules the later one wins.
    for (const std::string_view sheet : kStyleSheets) {
        if (const std::optional<std::string> text =
                readWholeFile(pagePath(m_context.toolkit, sheet), 4 << 20)) {
            styles += *text + "\n";
        }
    }
    const std::string file = m_context.state.openFilePath();
    PictureSources sources{
        file.empty() ? std::string() : std::filesystem::path(file).parent_path().string(),
        imageHost(), [](const std::string& url) -> std::optional<std::string> {
            HttpResponse response = backup::downloadImage(url);
            // Any status but 200 counts as no picture, which exportPictures reports as a failed
            // download.
            if (response.status != 200) {
                return std::nullopt;
            }
            return std::move(response.body);
        }};
    // Reading and downloading the pictures may take a while: off the UI thread.
    m_context.toolkit.startThread([self = shared_from_this(), path, title, styles, body,
                                   sources = std::move(sources), keeping = m_options.pictures] {
        self->write(path, title, styles, body, sources, keeping);
    });
}

void HtmlExport::write(const std::string& path, const std::string& title, const std::string& styles,
                       const std::string& body, const PictureSources& sources,
                       PictureKeeping keeping) {
    const std::string folderName = pictureFolderName(path);
    const ExportedPictures pictures = exportPictures(body, sources, keeping, folderName);
    bool written = true;
    // Pictures are written before the document, so a document that refers to copied files is
    // written only once they are all there.
    if (!pictures.files.empty()) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path() / folderName;
        std::error_code error;
        // The error is not examined here: if the folder could not be made, the writes into it fail
        // and clear the flag.
        std::filesystem::create_directories(folder, error);
        for (const PictureFile& picture : pictures.files) {
            // writeFileAtomically gives a value that tests true on failure, hence the negation.
            // After the first failure the remaining writes are not attempted.
            written = written && !writeFileAtomically(folder / picture.name, picture.bytes);
        }
    }
    written = written && !writeFileAtomically(path, standaloneHtml(title, styles, pictures.markup));
    showStatus(m_context, written ? export_texts::kExportedHtml : export_texts::kExportFailed);
    // Skipped pictures do not make the export fail. They are listed only after a successful one,
    // and the dialog is posted because this code runs on the worker.
    if (written && !pictures.skipped.empty()) {
        m_context.toolkit.postToUiThread(
            [&toolkit = m_context.toolkit, text = std::string(export_texts::kSkippedPictures) +
                                                  "\n" + skippedPicturesText(pictures.skipped)] {
                toolkit.choose(text, {std::string(export_texts::kOk)});
            });
    }
}

std::shared_ptr<HtmlExport> installHtmlExport(AppContext& context, MainWindowEvents& events) {
    auto html = HtmlExport::create(context);
    // The slot holds a shared_ptr, so the exporter lives at least as long as the slot keeps this
    // function.
    events.exportHtmlChosen = [html] { html->exportChosen(); };
    return html;
}

}  // namespace nivra
