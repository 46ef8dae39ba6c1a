/*
 * Switches the editor to another document: first the shared state, then the caller's hook, then
 * the widgets, so that handlers set off by the new text already find the new document.
 */
#include "app/open_document.h"

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/toolkit.h"

namespace nivra {

void openInEditor(AppContext& context, OpenDocument document, const std::string& title,
                  const std::string& utf8Text, const std::function<void()>& beforeText) {
    Toolkit& toolkit = context.toolkit;
    const bool isFile = document.isFile();
    // Copied now because the document is moved into the state below; empty for a note.
    const std::string watched = document.filePath();
    context.state.update([&](AppFields& fields) {
        if (document.isNote()) {
            fields.currentNoteId = document.noteId();  // the menu's target follows the opening
        }
        fields.currentNoteTitle = title;
        fields.openDocument = std::move(document);
    });
    if (beforeText) {
        beforeText();
    }
    toolkit.watchFile(watched);
    toolkit.setTitleReadOnly(isFile);
    toolkit.setText(Control::TitleEdit, title);
    toolkit.editorSetText(utf8Text);
    toolkit.setCurrentPage(kEditorPage);
}

}  // namespace nivra
