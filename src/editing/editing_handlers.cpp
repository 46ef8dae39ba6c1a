#include "editing/editing_handlers.h"

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/main_window_events.h"
#include "app/page_bridge.h"
#include "app/toolkit.h"
#include "browser/browser_view.h"
#include "editing/autosave.h"
#include "editing/download.h"
#include "editing/editing_texts.h"
#include "service_client/service_client.h"
#include "text/conversions.h"

namespace nivra {

namespace {
constexpr int kCtrlS = 19;
}  // namespace

std::shared_ptr<EditingHandlers> EditingHandlers::create(AppContext& context) {
    return std::shared_ptr<EditingHandlers>(new EditingHandlers(context));
}

EditingHandlers::EditingHandlers(AppContext& context)
    : m_context(context), m_saver(NoteSaver::create(context)) {}

void EditingHandlers::editorUpdated() {
    const std::string text = m_context.toolkit.editorGetText();
    m_saver->noteEditorText(text);
    const std::size_t words = m_words.count(text);
    if (words != m_wordsShown) {
        m_wordsShown = words;
        m_context.navView.runScript("setCount(" + std::to_string(words) + ")");
    }
    const PreviewResult& preview = m_preview.build(text);
    autosaveCheck(preview.previewLength);
    // Caret moves and scrolling report updates too, several per key press. The page already
    // shows an unchanged text, and handing it a long note again costs the page a parse of the
    // whole script each time, so only a changed text is sent.
    if (preview.setMdArgument != m_textInPreview || preview.blocks != m_blocksInPreview) {
        m_textInPreview = preview.setMdArgument;
        m_blocksInPreview = preview.blocks;
        m_context.previewView.runScript(previewScript(preview));
    }
    // The preview follows the editor's scrolling (a caret moved out of view scrolls too), and
    // only that: typing within the visible part leaves the preview where it is.
    const int topLine = m_context.toolkit.editorTopLine();
    if (topLine != m_topLineInPreview) {
        m_topLineInPreview = topLine;
        m_context.previewView.runScript("showLine(" + std::to_string(topLine) + ")");
    }
}

void EditingHandlers::autosaveCheck(std::size_t previewLength) {
    const auto last = static_cast<std::size_t>(m_context.state.lastAutosaveLength());
    if (!autosaveDue(previewLength, last) || !m_saver->requestSave(false)) {
        return;
    }
    m_context.state.setLastAutosaveLength(static_cast<std::int64_t>(previewLength));
    showStatus(m_context, editing_texts::kAutosaving);
}

std::optional<bool> EditingHandlers::characterInput(int code) {
    if (code == kCtrlS) {
        return false;
    }
    return std::nullopt;
}

void EditingHandlers::saveClicked() {
    if (!m_saver->requestSave(true)) {
        showStatus(m_context, editing_texts::kSaveFailed);  // no note is open
    }
}

void EditingHandlers::undoClicked() {
    m_context.toolkit.editorUndo();
    showStatus(m_context, editing_texts::kUndone);
}

void EditingHandlers::redoClicked() {
    m_context.toolkit.editorRedo();
    showStatus(m_context, editing_texts::kRedone);
}

namespace {

std::string_view uploadFailureText(ImageFileProblem problem) {
    static constexpr std::pair<ImageFileProblem, std::string_view> kTexts[] = {
        {ImageFileProblem::Folder, editing_texts::kImageIsFolder},
        {ImageFileProblem::Device, editing_texts::kImageIsDevice},
        {ImageFileProblem::Pipe, editing_texts::kImageIsPipe},
        {ImageFileProblem::TooLarge, editing_texts::kImageTooLarge},
        {ImageFileProblem::Unreadable, editing_texts::kImageUnreadable},
    };
    for (const auto& [kind, text] : kTexts) {
        if (kind == problem) {
            return text;
        }
    }
    return editing_texts::kImageUploadFailed;  // the file was sent; the service failed
}

}  // namespace

void EditingHandlers::imageClicked() {
    const std::optional<std::string> path = m_context.toolkit.chooseFile();
    if (!path) {
        return;
    }
    showStatus(m_context, editing_texts::kUploadingImage);
    const std::string noteId = m_context.state.openNoteId();
    m_context.toolkit.startThread([self = shared_from_this(), path = *path, noteId] {
        std::string name;
        ImageFileProblem problem = ImageFileProblem::None;
        const std::string address = self->m_context.service.uploadImage(path, name, &problem);
        const std::string link = "![" + name + "](" + address + ")";
        self->m_context.toolkit.postToUiThread([self, address, link, noteId, problem] {
            if (address.empty()) {
                showStatus(self->m_context, uploadFailureText(problem));
                return;
            }
            // The link belongs to the note the image was chosen for: inserted there when that
            // note is open (again), else kept on the clipboard for the writer to place.
            if (self->m_context.state.openNoteId() != noteId) {
                self->m_context.toolkit.copyToClipboard(gbkToUtf8(link));
                showStatus(self->m_context, editing_texts::kImageLinkCopied);
                return;
            }
            self->m_context.toolkit.editorInsertAtCaret(gbkToUtf8(link));
        });
    });
}

void EditingHandlers::downloadClicked() {
    Toolkit& toolkit = m_context.toolkit;
    const std::string folder = toolkit.browseForFolder(editing_texts::kChooseDownloadFolder);
    if (folder.empty()) {
        return;
    }
    const std::string bytes = utf8ToGbk(toolkit.editorGetText());
    const bool written =
        writeFileReplacing(downloadPath(folder, m_context.state.currentNoteTitle()), bytes);
    showStatus(m_context, written ? editing_texts::kDownloaded : editing_texts::kDownloadFailed);
}

bool EditingHandlers::saveAndWait() {
    if (m_saver->hasUnsavedChanges(m_context.toolkit.editorGetText())) {
        m_saver->requestSave(false);
    }
    m_saver->waitUntilIdle(kSaveWaitLimit);
    return !m_saver->hasUnsavedChanges(m_context.toolkit.editorGetText());
}

bool EditingHandlers::saveBeforeSwitching() {
    if (saveAndWait()) {
        return true;
    }
    return m_context.toolkit.messageBox(editing_texts::kOpenAfterFailedSave) ==
           MessageBoxAnswer::Yes;
}

bool EditingHandlers::saveBeforeSigningOut() {
    return saveAndWait();
}

void EditingHandlers::forgetAccount(bool keepText) {
    m_context.state.update([](AppFields& fields) {
        fields.openNoteId.clear();
        fields.openNoteNotebookId.clear();
        fields.currentNoteTitle.clear();
        fields.lastAutosaveLength = 0;
    });
    if (!keepText) {
        m_context.toolkit.setText(Control::TitleEdit, "");
        m_context.toolkit.editorSetText("");
        // The hidden editor reports no update: the word count and the preview are told here.
        editorUpdated();
    }
}

bool EditingHandlers::saveBeforeQuitting() {
    if (m_saver->busy() || m_saver->hasUnsavedChanges(m_context.toolkit.editorGetText())) {
        showStatus(m_context, editing_texts::kSaving);
    }
    if (!saveAndWait() && m_context.toolkit.messageBox(editing_texts::kQuitAfterFailedSave) !=
                              MessageBoxAnswer::Yes) {
        return false;
    }
    m_saver->close();
    return true;
}

std::shared_ptr<EditingHandlers> installEditingHandlers(AppContext& context,
                                                        MainWindowEvents& events) {
    auto handlers = EditingHandlers::create(context);
    events.editorUpdated = [handlers] { handlers->editorUpdated(); };
    events.editorCharInput = [](int code) { return EditingHandlers::characterInput(code); };
    events.saveClicked = [handlers] { handlers->saveClicked(); };
    events.undoClicked = [handlers] { handlers->undoClicked(); };
    events.redoClicked = [handlers] { handlers->redoClicked(); };
    events.imageClicked = [handlers] { handlers->imageClicked(); };
    events.downloadClicked = [handlers] { handlers->downloadClicked(); };
    events.quitConfirmed = [handlers, previous = events.quitConfirmed] {
        return (!previous || previous()) && handlers->saveBeforeQuitting();
    };
    return handlers;
}

}  // namespace nivra
