#pragma once

// Markdown files on disk as the open document: the button 按钮1 "编辑一个本地.md文件" (with the
// recent files and "发布到简书" in its menu) and Ctrl+O open one in the editor and preview, the
// title box shows its name, read-only. It is saved, journaled, switched away from and closed
// through the same path as a note (NoteSaver with a file writer), written atomically in the
// encoding it was read with, each line the writer left alone with its own line end and bytes
// (a file with bytes its encoding does not decode opens with them shown as U+FFFD and a note
// that they are kept). Another program's change of the file is noticed: the
// file is reloaded when nothing is unsaved, and the writer is asked otherwise. Pictures inserted
// into a file go into "images/" beside it. "另存为" (Ctrl+Shift+S) writes it under a new name.
//
// Every handler runs on the UI thread; the file writer runs on the saving worker.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drafts/draft.h"
#include "drafts/set_aside_drafts.h"
#include "editing/note_saver.h"
#include "local_files/local_file.h"

namespace nivra {

struct AppContext;
struct MainWindowEvents;
class EditingHandlers;

class LocalFileHandlers : public std::enable_shared_from_this<LocalFileHandlers> {
public:
    // Recent files are kept in `recentFilesFile` (recentFilesPath() in the program).
    static std::shared_ptr<LocalFileHandlers> create(AppContext& context,
                                                     std::shared_ptr<EditingHandlers> editing,
                                                     std::string recentFilesFile);

    // 按钮1: a menu of "打开本地文件...", the recent files and, with a file open, "发布到简书";
    // straight to the open dialog when the menu would hold the first item only.
    void buttonClicked();
    // Ctrl+O: the open dialog.
    void openKey();
    // Opens the file as the open document, after saving the one open before.
    void open(const std::string& path);
    // Ctrl+Shift+S with a file open: writes it under a name the writer chooses.
    void saveAs();
    // The watcher saw the open file change.
    void diskChanged();
    // "发布到简书": a new note in the notebook chosen on page 1, holding the file's name and text.
    void publish();
    // At the program's start: offers the drafts an earlier run left of files whose text on
    // disk differs from them ("发现未保存的内容，是否恢复？" and the path). Yes opens the file
    // with the draft in the editor, unsaved; No sets the draft aside. A draft whose file cannot
    // be opened any more (gone, grown too large, unreadable) is offered too, with the reason:
    // Yes opens the draft alone (see openDraftOnly).
    void recoverDrafts();
    // "以前的草稿..." in 按钮1's menu: the set-aside drafts of the signed-in account and of
    // files, newest first. The one chosen opens as a recovered draft does and, once the
    // journal holds it, its set-aside copies go; an unreadable one is only shown where it is.
    void chooseSetAsideDraft();
    // The open document is a file's draft whose file could not be opened: its saves ask for a
    // path (另存为) rather than write the file.
    bool needsPath() const;
    // The picture button with a file open: upload (when signed in and the writer wants it) or a
    // copy beside the file with a relative link. False when no file is open.
    bool insertPicture();

    std::vector<std::string> recentFiles() const { return m_recent; }

private:
    LocalFileHandlers(AppContext& context, std::shared_ptr<EditingHandlers> editing,
                      std::string recentFilesFile);
    std::shared_ptr<LocalFile> file() const;
    // The open file and its version on disk, when another program changed it and no question
    // about it is open; an empty `file` otherwise.
    struct FileOnDisk {
        std::shared_ptr<LocalFile> file;
        LocalFile::DiskVersion disk;
    };
    FileOnDisk openFileChangedOnDisk() const;
    std::string writeFile(const std::string& path, const NoteVersion& version);  // worker
    void askOverwrite();
    void reload(const std::string& utf8);
    void remember(const std::string& path);
    void showDocument(const std::string& path, const std::string& text);
    // Opens a file's draft whose file could not be opened (`unopened` tells why): the editor
    // starts from the draft's base and the file is never written; the status says so.
    bool openDraftOnly(const Draft& draft, std::shared_ptr<LocalFile> unopened);
    void openSetAsideFileDraft(const SetAsideDraft& entry);
    // Tells the preview's engine the folder its pictures come from ("" when no file is open).
    void showPicturesOf(const std::string& folder);

    AppContext& m_context;
    std::shared_ptr<EditingHandlers> m_editing;
    const std::string m_recentFilesFile;
    std::vector<std::string> m_recent;  // UI thread
    std::string m_pictureFolder;        // UI thread: the one the preview's engine was told

    mutable std::mutex m_mutex;  // guards m_file; never held while touching the disk
    std::shared_ptr<LocalFile> m_file;
    bool m_needsPath = false;  // see needsPath
    bool m_asking = false;     // UI thread: a question about the disk's version is open
};

// Fills localFileClicked, openFileKey, saveAsKey, watchedFileChanged and wraps imageClicked,
// and gives the saver its file writer.
std::shared_ptr<LocalFileHandlers> installLocalFileHandlers(
    AppContext& context, MainWindowEvents& events, std::shared_ptr<EditingHandlers> editing,
    std::string recentFilesFile);

}  // namespace nivra
