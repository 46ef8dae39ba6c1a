#pragma once

// Pictures pasted (image data on the clipboard) or dropped (picture files) into the editor take
// the picture button's way: uploaded for a note of the service, copied into "images/" beside a
// file on disk. A placeholder goes in at the caret at once and the writer keeps typing; when the
// picture's link is known it replaces the placeholder wherever the text moved it, or nothing
// goes in when the writer deleted it. A pasted picture is first kept as a file in the program's
// state folder, and stays there when its upload fails: the marker that replaces the
// placeholder names it, so the picture button can send it again without a second paste.
// A dropped .md, .markdown or .txt file is opened as Ctrl+O opens one.
//
// Handlers run on the UI thread; encoding, keeping, uploading and copying run on a worker
// thread, which reaches the editor again only through postToUiThread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_window_events.h"
#include "editing/picture_placeholders.h"

namespace nivra {

struct AppContext;

class PicturePaste : public std::enable_shared_from_this<PicturePaste> {
public:
    // Pasted pictures are kept in `keptFolder` (made owner-only when first needed); `openFile`
    // opens a dropped text file (the file system's bytes) as Ctrl+O does.
    static std::shared_ptr<PicturePaste> create(AppContext& context, std::string keptFolder,
                                                std::function<void(const std::string&)> openFile);

    void picturePasted(const PastedPicture& picture);
    void filesDropped(const std::vector<std::string>& paths);

    const PicturePlaceholders& placeholders() const { return m_placeholders; }

private:
    PicturePaste(AppContext& context, std::string keptFolder,
                 std::function<void(const std::string&)> openFile);

    // One picture on its way: where it comes from and where its link goes.
    struct Job {
        std::uint64_t placeholder = 0;
        std::string source;                   // the picture file (file system bytes); "" until kept
        std::string extension;                // of a pasted picture
        std::function<std::string()> encode;  // a pasted picture's bytes
        bool kept = false;  // the source is the program's own copy of a pasted picture
    };
    struct Outcome {
        std::string link;    // UTF-8 markdown; "" when the picture did not make it
        std::string status;  // program text shown when it did not
        std::string marker;  // UTF-8 text in the placeholder's place when it did not
    };
    static Outcome failure(std::string_view status, std::string marker);
    // Puts a placeholder in at the caret; false when no document is open.
    bool placeholderAtCaret(Job& job);
    void start(std::vector<Job> jobs);
    Outcome run(Job& job, const std::string& documentPath) const;  // worker
    void finish(std::uint64_t placeholder, const std::string& documentKey, const Outcome& outcome);

    AppContext& m_context;
    const std::string m_keptFolder;
    std::function<void(const std::string&)> m_openFile;
    PicturePlaceholders m_placeholders;  // UI thread
};

// Fills editorPicturePasted and editorFilesDropped.
std::shared_ptr<PicturePaste> installPicturePaste(AppContext& context, MainWindowEvents& events,
                                                  std::string keptFolder,
                                                  std::function<void(const std::string&)> openFile);

}  // namespace nivra
