#include "editing/local_file_handlers.h"

#include <algorithm>
#include <utility>
#include <optional>

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/main_window_events.h"
#include "app/open_document.h"
#include "app/page_bridge.h"
#include "app/preview_page.h"
#include "browser/browser_view.h"
#include "app/toolkit.h"
#include "editing/editing_handlers.h"
#include "editing/editing_texts.h"
#include "editing/local_file_texts.h"
#include "editing/set_aside_menu.h"
#include "json/json_document.h"
#include "local_files/inline_pictures.h"
#include "local_files/local_file.h"
#include "local_files/picture_copy.h"
#include "local_files/recent_files.h"
#include "service_client/addresses.h"
#include "service_client/service_client.h"
#include "text/conversions.h"

namespace nivra {

namespace texts = local_file_texts;

namespace {

std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name as program text, for the title box and the notes.
std::string titleOf(const std::string& path) {
    return utf8ToGbk(fileName(path));
}

std::string_view problemText(FileProblem problem) {
    switch (problem) {
        case FileProblem::None:
            return {};
        case FileProblem::Missing:
            return texts::kFileMissing;
        case FileProblem::NotAllowed:
            return texts::kFileNotAllowed;
        case FileProblem::TooLarge:
            return texts::kFileTooLarge;
        case FileProblem::NotText:
            return texts::kFileNotText;
        case FileProblem::NoSpace:
            return texts::kDiskFull;
        case FileProblem::ChangedOnDisk:
            return texts::kFileChanged;
        case FileProblem::UnreadableOnDisk:
            return texts::kFileUnreadableOnDisk;
        case FileProblem::Failed:
            break;
    }
    return texts::kFileFailed;
}

// Why a picture was not copied beside the file.
std::string_view pictureCopyFailure(FileRefusal refusal) {
    static constexpr std::pair<FileRefusal, std::string_view> kTexts[] = {
        {FileRefusal::Folder, texts::kPictureNotAFile},
        {FileRefusal::Device, texts::kPictureNotAFile},
        {FileRefusal::Pipe, texts::kPictureNotAFile},
        {FileRefusal::TooLarge, texts::kPictureTooLarge},
    };
    for (const auto& [kind, text] : kTexts) {
        if (kind == refusal) {
            return text;
        }
    }
    return texts::kPictureCopyFailed;
}

// "保存失败！" and why.
std::string saveFailure(FileProblem problem) {
    return std::string(editing_texts::kSaveFailed) + std::string(problemText(problem));
}

}  // namespace

std::shared_ptr<LocalFileHandlers> LocalFileHandlers::create(
    AppContext& context, std::shared_ptr<EditingHandlers> editing, std::string recentFilesFile) {
    std::shared_ptr<LocalFileHandlers> handlers(
        new LocalFileHandlers(context, std::move(editing), std::move(recentFilesFile)));
    std::weak_ptr<LocalFileHandlers> weak = handlers;
    // A file's preview shows the pictures its relative links name, which the engine reads from
    // the file's folder when the page asks (local_files/local_picture.h).
    handlers->m_editing->setPreviewSource([weak, &context](const std::string& text) {
        const std::string path = context.state.openFilePath();
        auto self = weak.lock();
        if (!self) {
            return text;
        }
        const auto slash = path.rfind('/');
        const std::string folder = path.empty()                 ? std::string()
                                   : slash == std::string::npos ? "."
                                                                : path.substr(0, slash);
        self->showPicturesOf(folder);
        return folder.empty() ? text : withLocalPictureAddresses(text, folder);
    });
    handlers->m_editing->saver().setFileWriter(
        [weak](const std::string& path, const NoteVersion& version) -> std::string {
            auto self = weak.lock();
            return self ? self->writeFile(path, version) : saveFailure(FileProblem::Failed);
        });
    return handlers;
}

LocalFileHandlers::LocalFileHandlers(AppContext& context, std::shared_ptr<EditingHandlers> editing,
                                     std::string recentFilesFile)
    : m_context(context),
      m_editing(std::move(editing)),
      m_recentFilesFile(std::move(recentFilesFile)),
      m_recent(loadRecentFiles(m_recentFilesFile)) {}

void LocalFileHandlers::showPicturesOf(const std::string& folder) {
    if (folder == m_pictureFolder) {
        return;
    }
    m_pictureFolder = folder;
    // The script with the file's text follows at once and would make the view anyway.
    m_context.preview.make();
    // Of the web, a file's preview may show the service's own pictures only (those a writer
    // uploads into a file): a file from anywhere must not have the program ask other hosts,
    // those of the writer's network included, for pictures.
    m_context.preview.view().setLocalPictures(folder, folder.empty() ? "" : imageHost());
}

std::shared_ptr<LocalFile> LocalFileHandlers::file() const {
    std::lock_guard lock(m_mutex);
    return m_file;
}

void LocalFileHandlers::buttonClicked() {
    const AppFields fields = m_context.state.snapshot();
    const bool canPublish = fields.openDocument.isFile() && fields.signedIn;
    const auto folders = m_editing->setAsideFolders();
    const bool setAside = std::any_of(folders.begin(), folders.end(), anySetAsideDrafts);
    if (m_recent.empty() && !canPublish && !setAside) {
        openKey();
        return;
    }
    std::vector<std::string> items{std::string(texts::kOpenAnotherFile)};
    for (const std::string& path : m_recent) {
        items.push_back(utf8ToGbk(path));
    }
    const std::size_t publishItem = canPublish ? items.size() : 0;
    if (canPublish) {
        items.emplace_back(texts::kPublish);
    }
    const std::size_t setAsideItem = setAside ? items.size() : 0;
    if (setAside) {
        items.emplace_back(texts::kSetAsideDrafts);
    }
    const std::optional<int> chosen = m_context.toolkit.chooseFromMenu(items);
    if (!chosen || *chosen < 0 || static_cast<std::size_t>(*chosen) >= items.size()) {
        return;
    }
    const auto index = static_cast<std::size_t>(*chosen);
    if (index == 0) {
        openKey();
    } else if (canPublish && index == publishItem) {
        publish();
    } else if (setAside && index == setAsideItem) {
        chooseSetAsideDraft();
    } else {
        open(m_recent[static_cast<std::size_t>(*chosen) - 1]);
    }
}

void LocalFileHandlers::openKey() {
    if (const std::optional<std::string> path = m_context.toolkit.chooseTextFile()) {
        open(*path);
    }
}

void LocalFileHandlers::open(const std::string& path) {
    // The open file: the editor holds its newest text, which the disk's must not replace.
    if (m_context.state.openFilePath() == path) {
        m_context.toolkit.setCurrentPage(kEditorPage);
        return;
    }
    auto opened = std::make_shared<LocalFile>(path);
    if (opened->problem() != FileProblem::None) {
        showLastingStatus(m_context, problemText(opened->problem()));
        return;
    }
    // The open document (note or file) is saved first, as before opening another note.
    if (!m_context.state.openDocumentKey().empty() && !m_editing->saveBeforeSwitching()) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_file = opened;
        m_needsPath = false;
    }
    showDocument(path, opened->initialText());
    releaseLastingStatus(m_context);
    if (opened->hasStrayBytes()) {
        showLastingStatus(m_context, texts::kStrayBytesKept);
    }
    remember(path);
}

void LocalFileHandlers::recoverDrafts() {
    DraftJournal& journal = m_editing->journal();
    bool corrupt = false;
    for (const DraftFolder::Found& found : journal.fileDrafts()) {
        if (!found.draft) {
            journal.setAside(found.fileName, "corrupt");
            corrupt = true;
            continue;
        }
        const Draft& draft = *found.draft;
        // This run's own drafts follow the editor; the open file's was offered at its opening.
        if (draft.filePath.empty() || draft.filePath == m_context.state.openFilePath() ||
            !journal.earlierDraft(draft.documentKey)) {
            continue;
        }
        auto onDisk = std::make_shared<LocalFile>(draft.filePath);
        const FileProblem problem = onDisk->problem();
        if (problem == FileProblem::None && onDisk->initialText() == draft.content) {
            journal.remove(draft.documentKey);
            continue;
        }
        // A file that cannot be opened any more is no reason to hide its draft: the reason
        // goes with the question.
        std::string question =
            std::string(editing_texts::kRecoverDraft) + "\n" + utf8ToGbk(draft.filePath);
        if (problem != FileProblem::None) {
            question += "\n" + std::string(problemText(problem));
        }
        if (m_context.toolkit.messageBox(question) != MessageBoxAnswer::Yes) {
            if (journal.setAsideEarlier(draft.documentKey, "declined")) {
                showStatus(m_context, editing_texts::kEarlierDraftSetAside);
            }
            continue;
        }
        m_editing->recoverOnOpening(draft.documentKey);
        if (problem == FileProblem::None) {
            open(draft.filePath);
        } else {
            openDraftOnly(draft, std::move(onDisk));
        }
        break;  // one document is open at a time: the others wait for the next start
    }
    if (corrupt) {
        showStatus(m_context, editing_texts::kCorruptDraftSetAside);
    }
}

bool LocalFileHandlers::needsPath() const {
    std::lock_guard lock(m_mutex);
    return m_needsPath;
}

bool LocalFileHandlers::openDraftOnly(const Draft& draft, std::shared_ptr<LocalFile> unopened) {
    if (!m_context.state.openDocumentKey().empty() && !m_editing->saveBeforeSwitching()) {
        return false;
    }
    const FileProblem problem = unopened->problem();
    {
        std::lock_guard lock(m_mutex);
        m_file = std::move(unopened);
        m_needsPath = true;
    }
    // The draft is taken against its own base: there is no file's text to join it with.
    showDocument(draft.filePath, draft.baseText.value_or(std::string()));
    showLastingStatus(m_context, std::string(problemText(problem)) + "\xA3\xBB" /* ； */ +
                                     std::string(texts::kDraftWithoutFile));
    return true;
}

void LocalFileHandlers::chooseSetAsideDraft() {
    std::vector<SetAsideDraft> drafts = setAsideDraftsOf(m_editing->setAsideFolders());
    if (drafts.empty()) {
        return;
    }
    std::vector<std::string> labels;
    for (const SetAsideDraft& entry : drafts) {
        labels.push_back(setAsideLabel(entry));
    }
    const std::optional<int> chosen = m_context.toolkit.chooseFromMenu(labels);
    if (!chosen || *chosen < 0 || static_cast<std::size_t>(*chosen) >= drafts.size()) {
        return;
    }
    const SetAsideDraft& entry = drafts[static_cast<std::size_t>(*chosen)];
    const bool fileDraft = entry.draft && !entry.draft->filePath.empty();
    // Unreadable, or a file's draft an older version kept without its path: where it lies is
    // all the program can offer.
    if (!entry.draft || (DraftJournal::isFileKey(entry.draft->documentKey) && !fileDraft)) {
        const std::string& name = entry.newestName.empty() ? entry.syncedName : entry.newestName;
        showLastingStatus(
            m_context, std::string(texts::kSetAsideKeptAt) + utf8ToGbk(entry.folder + "/" + name));
        return;
    }
    if (fileDraft) {
        openSetAsideFileDraft(entry);
    } else {
        m_editing->openSetAsideNoteDraft(entry);
    }
}

void LocalFileHandlers::openSetAsideFileDraft(const SetAsideDraft& entry) {
    const Draft& draft = *entry.draft;
    // A draft an earlier run left in the file's place would be adopted with this one and
    // written over: it joins the list instead.
    m_editing->journal().setAsideEarlier(draft.documentKey, "earlier");
    if (m_context.state.openFilePath() != draft.filePath) {
        auto onDisk = std::make_shared<LocalFile>(draft.filePath);
        if (onDisk->problem() == FileProblem::None) {
            open(draft.filePath);
        } else {
            openDraftOnly(draft, std::move(onDisk));
        }
        if (m_context.state.openFilePath() != draft.filePath) {
            return;  // the writer kept the open document
        }
    }
    // Joined with what the editor holds: the file as read, or the writer's text when the
    // file was open already.
    Toolkit& toolkit = m_context.toolkit;
    const NoteVersion opened{toolkit.editorGetText(), toolkit.text(Control::TitleEdit)};
    if (m_editing->takeDraft(draft, opened)) {
        m_editing->forgetSetAside(entry);
    }
}

void LocalFileHandlers::showDocument(const std::string& path, const std::string& text) {
    const std::string title = titleOf(path);
    openInEditor(m_context, OpenDocument::file(path), title, text, [&] {
        m_editing->saver().documentReloaded({text, title});
    });
}

void LocalFileHandlers::remember(const std::string& path) {
    m_recent = withOpened(m_recent, path);
    storeRecentFiles(m_recentFilesFile, m_recent);
}

std::string LocalFileHandlers::writeFile(const std::string& path, const NoteVersion& version) {
    const std::shared_ptr<LocalFile> target = file();
    if (!target || target->path() != path) {
        return saveFailure(FileProblem::Failed);
    }
    if (needsPath()) {
        return std::string(editing_texts::kSaveFailed) + std::string(texts::kSaveNeedsPath);
    }
    const FileProblem problem = target->save(version.text, false);
    if (problem == FileProblem::ChangedOnDisk) {
        std::weak_ptr<LocalFileHandlers> weak = weak_from_this();
        m_context.toolkit.postToUiThread([weak] {
            if (auto self = weak.lock()) {
                self->askOverwrite();
            }
        });
    }
    return problem == FileProblem::None ? std::string() : saveFailure(problem);
}

LocalFileHandlers::FileOnDisk LocalFileHandlers::openFileChangedOnDisk() const {
    std::shared_ptr<LocalFile> current = file();
    if (m_asking || !current || m_context.state.openFilePath() != current->path()) {
        return {};
    }
    std::optional<LocalFile::DiskVersion> disk = current->changedOnDisk();
    if (!disk) {
        return {};
    }
    return {std::move(current), std::move(*disk)};
}

// A save found another program's version on disk: the writer decides whether the editor's
// text replaces it.
void LocalFileHandlers::askOverwrite() {
    const auto [current, disk] = openFileChangedOnDisk();
    if (!current) {
        return;
    }
    m_asking = true;
    const bool overwrite =
        m_context.toolkit.messageBox(texts::kAskOverwrite) == MessageBoxAnswer::Yes;
    m_asking = false;
    if (overwrite) {
        current->takeDiskVersion(disk);
        m_editing->saver().requestSave(true);
    }
}

void LocalFileHandlers::diskChanged() {
    // Our own saves, and changes that leave the bytes as they were, are no news.
    const auto [current, disk] = openFileChangedOnDisk();
    if (!current) {
        return;
    }
    Toolkit& toolkit = m_context.toolkit;
    const NoteVersion editor{toolkit.editorGetText(), toolkit.text(Control::TitleEdit)};
    if (m_editing->saver().hasUnsavedChanges(editor)) {
        m_asking = true;
        const bool reloadIt = toolkit.messageBox(texts::kAskReload) == MessageBoxAnswer::Yes;
        m_asking = false;
        if (!reloadIt) {
            // The editor's text stays, unsaved; the next save replaces their version, as the
            // writer chose.
            current->takeDiskVersion(disk);
            return;
        }
    }
    current->takeDiskVersion(disk);
    reload(disk.text.utf8);
    if (disk.text.hasStrayBytes()) {
        showLastingStatus(m_context, texts::kStrayBytesKept);
    }
}

void LocalFileHandlers::reload(const std::string& utf8) {
    Toolkit& toolkit = m_context.toolkit;
    m_editing->saver().documentReloaded({utf8, toolkit.text(Control::TitleEdit)});
    toolkit.editorSetText(utf8);
    showStatus(m_context, texts::kReloaded);
}

void LocalFileHandlers::saveAs() {
    const std::shared_ptr<LocalFile> current = file();
    if (!current || m_context.state.openFilePath() != current->path()) {
        return;
    }
    const std::optional<std::string> path = m_context.toolkit.chooseSaveFile(current->path());
    if (!path) {
        return;
    }
    // A save under way finishes first, so it cannot land in the old file after the new one.
    // The wait runs a nested event loop, where the writer may open another document: then
    // that one is in the editor, and nothing is written under the name chosen for this one.
    m_editing->saver().waitUntilIdle(EditingHandlers::kSaveWaitLimit);
    if (file() != current || m_context.state.openFilePath() != current->path()) {
        return;
    }
    const std::string text = m_context.toolkit.editorGetText();
    const FileProblem problem = current->saveAs(*path, text);
    if (problem != FileProblem::None) {
        showLastingStatus(m_context, saveFailure(problem));
        return;
    }
    const std::string title = titleOf(*path);
    const std::string oldKey = m_context.state.openDocumentKey();
    bool draftOnly = false;
    {
        std::lock_guard lock(m_mutex);
        draftOnly = std::exchange(m_needsPath, false);
    }
    m_context.state.update([&](AppFields& fields) {
        fields.openDocument = OpenDocument::file(*path);
        fields.currentNoteTitle = title;
    });
    m_context.toolkit.setText(Control::TitleEdit, title);
    m_editing->saver().documentReloaded({text, title});
    m_context.toolkit.watchFile(*path);
    m_editing->titleEdited();  // the unsaved mark follows the saved version
    releaseLastingStatus(m_context);
    showStatus(m_context, texts::kSavedAs);
    remember(*path);
    if (draftOnly) {
        // The draft of the file that could not be opened is saved now, under the new name:
        // offered again at the next start it would only repeat this text.
        m_editing->journal().remove(oldKey);
    }
}

void LocalFileHandlers::publish() {
    const AppFields fields = m_context.state.snapshot();
    if (!fields.openDocument.isFile()) {
        return;
    }
    if (!fields.signedIn || fields.currentNotebookId.empty()) {
        showStatus(m_context, texts::kPublishNeedsNotebook);
        return;
    }
    // The note gets the file's name without its extension.
    std::string title = fileName(fields.openDocument.filePath());
    if (const auto dot = title.rfind('.'); dot != std::string::npos && dot > 0) {
        title.resize(dot);
    }
    title = utf8ToGbk(title);
    const std::string text = m_context.toolkit.editorGetText();
    m_context.toolkit.startThread([self = shared_from_this(), title, text,
                                   notebookId = fields.currentNotebookId] {
        AppContext& context = self->m_context;
        BusyCursor busy(context.toolkit);
        std::vector<std::string> before;
        for (const ListedNote& note : context.service.listNotes(notebookId).entries) {
            before.push_back(note.id);
        }
        const int created = context.service.createNote(title, notebookId);
        std::string noteId;
        if (created >= 200 && created < 300) {
            const std::vector<ListedNote> after = context.service.listNotes(notebookId).entries;
            if (const ListedNote* note = newlyListed(after, before, title)) {
                noteId = note->id;
            }
        }
        const int saved =
            noteId.empty() ? 0
                           : context.service.saveNote(notebookId, noteId, saveContent(text), title);
        showStatus(context,
                   saved >= 200 && saved < 300 ? texts::kPublished : texts::kPublishFailed);
    });
}

bool LocalFileHandlers::insertPicture() {
    const AppFields fields = m_context.state.snapshot();
    if (!fields.openDocument.isFile()) {
        return false;
    }
    Toolkit& toolkit = m_context.toolkit;
    if (fields.signedIn && toolkit.messageBox(texts::kUploadPicture) == MessageBoxAnswer::Yes) {
        return false;  // the note's way: uploaded, linked by its address
    }
    const std::optional<std::string> picture = toolkit.chooseFile();
    if (!picture) {
        return true;
    }
    // The image dialog gives program text; the file system wants its own bytes.
    FileRefusal refusal = FileRefusal::None;
    const std::optional<std::string> link =
        copyPictureBeside(fields.openDocument.filePath(), gbkToUtf8(*picture), &refusal);
    if (!link) {
        showStatus(m_context, pictureCopyFailure(refusal));
        return true;
    }
    toolkit.editorInsertAtCaret("![" + fileName(*link) + "](" + *link + ")");
    return true;
}

std::shared_ptr<LocalFileHandlers> installLocalFileHandlers(
    AppContext& context, MainWindowEvents& events, std::shared_ptr<EditingHandlers> editing,
    std::string recentFilesFile) {
    auto handlers =
        LocalFileHandlers::create(context, std::move(editing), std::move(recentFilesFile));
    events.localFileClicked = [handlers] { handlers->buttonClicked(); };
    events.openFileKey = [handlers] { handlers->openKey(); };
    events.saveAsKey = [handlers] { handlers->saveAs(); };
    // A draft whose file could not be opened is saved where the writer chooses.
    events.saveClicked = [handlers, previous = events.saveClicked] {
        if (handlers->needsPath()) {
            handlers->saveAs();
        } else if (previous) {
            previous();
        }
    };
    events.editorCharInput = [handlers, previous = events.editorCharInput](int code) {
        constexpr int kCtrlS = 19;
        if (code == kCtrlS && handlers->needsPath()) {
            handlers->saveAs();
            return std::optional<bool>(false);
        }
        return previous ? previous(code) : std::optional<bool>();
    };
    events.watchedFileChanged = [handlers] { handlers->diskChanged(); };
    events.imageClicked = [handlers, previous = events.imageClicked] {
        if (!handlers->insertPicture() && previous) {
            previous();
        }
    };
    return handlers;
}

}  // namespace nivra
