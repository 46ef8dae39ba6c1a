#pragma once

// The handlers of the editor page: the preview that follows the editor, saving (the save
// button, the autosave, before another note is opened and before the program quits) and the
// toolbar (undo, redo, insert image, download, the Ctrl+S filter).
//
// Every handler runs on the UI thread. Saves and image uploads run on worker threads started
// through the toolkit, which they reach again only through the toolkit.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "editing/note_saver.h"
#include "editing/preview_pipeline.h"
#include "editing/word_count.h"

namespace nivra {

struct AppContext;
struct MainWindowEvents;

class EditingHandlers : public std::enable_shared_from_this<EditingHandlers> {
public:
    // The context must outlive the object and every thread it starts.
    static std::shared_ptr<EditingHandlers> create(AppContext& context);

    // 代码编辑框 changed its text, selection or scroll position: rebuilds the preview from the
    // whole text, runs the autosave check with the preview text's length, calls setMd when the
    // preview text changed.
    void editorUpdated();
    // The autosave check: when the length has moved by more than 50 bytes since the last
    // autosave and a note is open, starts a save, keeps the length and shows "自动保存".
    void autosaveCheck(std::size_t previewLength);
    // Character 19 (Ctrl+S) is refused; any other goes in as usual.
    static std::optional<bool> characterInput(int code);

    void saveClicked();
    void undoClicked();
    void redoClicked();
    // Asks for an image file and uploads it on a worker thread; the link goes in at the caret
    // once the upload gives an address.
    void imageClicked();
    // Asks for a folder and writes the editor's text there under the open note's title.
    void downloadClicked();

    // Before another note replaces the open one in the editor: saves the open note's unsaved
    // changes and waits for every running save. True when the other note may be opened: nothing
    // was unsaved, the save was accepted, or the user chose to open it after a failed save.
    bool saveBeforeSwitching();
    // After the user agreed to quit: saves unsaved changes and waits for running saves (at
    // most kQuitWaitLimit), showing "正在保存...". True when the program may close: nothing is
    // left unsaved, or the user chose to quit after a failed save.
    bool saveBeforeQuitting();
    // UI thread, when the writer signs out on the service's page (before the service ends the
    // session): saves the open note's unsaved changes; true when nothing is left unsaved.
    bool saveBeforeSigningOut();
    // UI thread, once signed out: no note is open any more. With `keepText` (its save failed)
    // the editor and the title box keep the writer's text, else both are emptied.
    void forgetAccount(bool keepText);

    NoteSaver& saver() { return *m_saver; }

    // How long switching notes or quitting waits for saves. A save makes two requests, each
    // bounded by the service client's time limits.
    static constexpr std::chrono::seconds kSaveWaitLimit{35};

private:
    explicit EditingHandlers(AppContext& context);
    bool saveAndWait();

    AppContext& m_context;
    std::shared_ptr<NoteSaver> m_saver;
    PreviewBuilder m_preview;
    WordCounter m_words;
    std::size_t m_wordsShown = 0;  // the count in the navigation bar (a fresh page shows none)
    // What the preview page was last sent.
    std::string m_textInPreview;
    std::vector<RewrittenBlock> m_blocksInPreview;
    int m_topLineInPreview = 0;  // the editor's top line the preview shows (a fresh page: the top)
};

// Fills editorUpdated, editorCharInput, the save, undo, redo, image and download buttons and
// quitConfirmed (after any quitConfirmed already set). Returns the handlers' object, whose
// saveBeforeSwitching the document lists call before they open a note.
std::shared_ptr<EditingHandlers> installEditingHandlers(AppContext& context,
                                                        MainWindowEvents& events);

}  // namespace nivra
