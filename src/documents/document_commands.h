#pragma once

// The commands that create and delete notebooks and notes, from the buttons of page 1, the two
// context menus and the delete button of the editor page.
//
// Each command runs its dialog on the UI thread and its request on a worker thread, so the
// window stays responsive; the status text and the refreshed grids follow when the service has
// answered. A success text appears only for a 2xx answer. A command without a target (no
// notebook chosen, a right click on an empty row, no note open) sends nothing and shows its
// failure text.

#include <memory>
#include <string>
#include <utility>

namespace nivra {

struct AppContext;
struct MainWindowEvents;
class DocumentLists;

class DocumentCommands : public std::enable_shared_from_this<DocumentCommands> {
public:
    // The context must outlive the object and every thread it starts.
    static std::shared_ptr<DocumentCommands> create(AppContext& context,
                                                    std::shared_ptr<DocumentLists> lists);

    void newNotebook();
    // The notebook last right-clicked.
    void deleteNotebook();
    // In the notebook whose notes are shown; the new note then opens in the editor.
    void newNote();
    // The note last right-clicked (the menu of the note grid).
    void deleteListedNote();
    // The note open in the editor (the delete button of the editor page).
    void deleteOpenNote();

private:
    DocumentCommands(AppContext& context, std::shared_ptr<DocumentLists> lists)
        : m_context(context), m_lists(std::move(lists)) {}

    void deleteNote(std::string noteId);

    AppContext& m_context;
    std::shared_ptr<DocumentLists> m_lists;
};

// True for a 2xx status.
inline bool succeeded(int httpStatus) {
    return httpStatus >= 200 && httpStatus < 300;
}

// Fills the events of the two grids, the buttons 按钮_新建文集, 按钮_新建文档 and 超级按钮_删除,
// and the four menu items. Returns the lists' object, whose notebook loader the session starts.
std::shared_ptr<DocumentLists> installDocumentHandlers(AppContext& context,
                                                       MainWindowEvents& events);

}  // namespace nivra
