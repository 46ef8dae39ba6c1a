#pragma once

// The events the toolkit delivers, as slots the program's modules fill before MainWindow is
// loaded (app, session, documents, editing each install the handlers they own). Every slot is
// called on the UI thread; an empty slot means the event is not handled.
//
// A slot that answers with std::optional<bool> refuses by answering false; std::nullopt leaves
// the toolkit's default (the change or character goes ahead).
//
// A module that needs an event another module already handles wraps the earlier slot:
//     events.pageChanged = [previous = events.pageChanged] { if (previous) previous(); ... };

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/controls.h"
#include "settings/zoom.h"

namespace nivra {

// Modifier-key state of a grid pointer event (not used by the logic; passed on as given).
using KeyState = int;

struct GridEvents {
    // Left button released over the grid; x, y in pixels relative to the grid.
    std::function<void(int x, int y)> clicked;
    std::function<void(int x, int y, KeyState keys)> rightButtonReleased;
    std::function<void(int x, int y, KeyState keys)> pointerMoved;
};

// A picture pasted into the editor as image data (a screenshot: no file behind it). `encode`
// gives the picture file's bytes (PNG, or the clipboard's own JPEG); it touches no widget and
// may run on a worker thread. `extension` names the format ("png", "jpg").
struct PastedPicture {
    std::string extension;
    std::function<std::string()> encode;
};

struct MainWindowEvents {
    // --- MainWindow ---
    std::function<void()> created;      // runs inside loadWindow(Window::Main)
    std::function<void()> sizeChanged;  // also once after creation, at the design size
    // true lets the window close, false keeps it open. The app's handler asks "是否退出Nivra？"
    // and, after Yes, asks quitConfirmed.
    std::function<bool()> mayClose;
    // Runs after the user agreed to quit, before the window closes (e.g. to save unsaved
    // text and wait for running saves). false keeps the window open.
    std::function<bool()> quitConfirmed;
    // The window is closing for good (mayClose agreed); it is still there to be measured.
    std::function<void()> closing;
    // The handle between the editor and the preview was dragged: the editor's share in
    // thousandths of the room (layout.h); `done` when the button is released.
    std::function<void(int editorShare, bool done)> splitDragged;

    // --- 高级选择夹 ---
    // Index of the page about to be selected. false refuses, so the current page stays.
    std::function<std::optional<bool>(int index)> pageAboutToChange;
    std::function<void()> pageChanged;

    // --- grids of page 1 ---
    GridEvents notebookGrid;  // 高级表格_文集
    GridEvents noteGrid;      // 高级表格_文档

    // --- wke, the sign-in web view ---
    // Every navigation the view is about to make (navigation kind, target address as program
    // text). No answer: every navigation proceeds.
    std::function<void(int kind, const std::string& address)> signInBeforeNavigation;

    // --- buttons ---
    std::function<void()> newNotebookClicked;  // 按钮_新建文集
    std::function<void()> newNoteClicked;      // 按钮_新建文档
    std::function<void()> backupClicked;       // 按钮_备份
    std::function<void()> saveClicked;         // 超级按钮_保存
    std::function<void()> undoClicked;         // 超级按钮_撤销
    std::function<void()> redoClicked;         // 超级按钮_前进
    std::function<void()> imageClicked;        // 超级按钮_图片
    std::function<void()> downloadClicked;     // 超级按钮_下载
    std::function<void()> deleteClicked;       // 超级按钮_删除
    std::function<void()> syntaxClicked;       // 超级按钮_语法
    std::function<void()> helpClicked;         // 超级按钮_帮助
    std::function<void()> exportClicked;       // 超级按钮_导出

    std::function<void()> localFileClicked;  // 按钮1 "编辑一个本地.md文件"

    // --- keys of the whole window ---
    std::function<void()> openFileKey;  // Ctrl+O, on every page
    std::function<void()> saveAsKey;    // Ctrl+Shift+S
    // Ctrl+= (and Ctrl++), Ctrl+-, Ctrl+0.
    std::function<void(ZoomKey key)> zoomKey;
    // Ctrl+, and the 设置 button of the editor page's toolbar.
    std::function<void()> settingsRequested;
    // Ctrl+Shift+F, on every page: the search box of page 1.
    std::function<void()> searchKey;
    // --- search box of page 1 (texts UTF-8) ---
    // The writer changed the box's text (each keystroke).
    std::function<void(const std::string& query)> searchEdited;
    // Enter in the box.
    std::function<void()> searchSubmitted;
    // A click on result `index` (0 is the first shown).
    std::function<void(int index)> searchResultChosen;

    // --- the desktop switched between its light and dark colour schemes ---
    std::function<void()> desktopSchemeChanged;

    // --- the file open in the editor changed on disk (Toolkit::watchFile) ---
    std::function<void()> watchedFileChanged;

    // --- popup menu items ---
    std::function<void()> newNotebookChosen;     // "文集操作" / "新建文集"
    std::function<void()> deleteNotebookChosen;  // "文集操作" / "删除文集"
    std::function<void()> newNoteChosen;         // "文档操作" / "新建文档"
    std::function<void()> deleteNoteChosen;      // "文档操作" / "删除文档"
    std::function<void()> backupAllChosen;       // "文档操作" / "备份全部文档"

    // --- 代码编辑框 ---
    // After any change of text, selection or scroll position (only while the editor is shown;
    // changes made while it is hidden are reported once it is shown again).
    std::function<void()> editorUpdated;
    // A typed character (its code). false refuses it: the character is not inserted.
    std::function<std::optional<bool>(int code)> editorCharInput;
    // Ctrl+V or the context menu's paste with a picture on the clipboard: nothing was inserted.
    std::function<void(const PastedPicture& picture)> editorPicturePasted;
    // Ctrl+V or the context menu's paste with HTML on the clipboard (a copy from a web page) and
    // no picture: nothing was inserted. Both texts UTF-8; `plain` is the clipboard's own text.
    std::function<void(const std::string& html, const std::string& plain)> editorHtmlPasted;
    // Spelling found no dictionary and is off for this run (raised once).
    std::function<void()> spellingUnavailable;
    // The editor's context menu and the 导出 button's menu: "导出为 PDF…".
    std::function<void()> exportPdfChosen;
    // The editor's context menu and the 导出 button's menu: "导出为 HTML…".
    std::function<void()> exportHtmlChosen;
    // The editor's context menu and the 导出 button's menu: "打印…".
    std::function<void()> printChosen;
    // Files dropped onto the editor (the file system's bytes), in the order given.
    std::function<void(const std::vector<std::string>& paths)> editorFilesDropped;

    // --- 编辑框_title ---
    // The user changed the title box's text (not raised when the program writes it).
    std::function<void()> titleEdited;

    // --- AboutWindow ---
    std::function<void()> aboutCreated;  // runs inside loadWindow(Window::About)

    // Lookups by control or item, for the toolkits. Empty slot when the control raises none.
    GridEvents& grid(Grid which) { return which == Grid::Notebooks ? notebookGrid : noteGrid; }
    std::function<void()>* buttonClicked(Control button);
    std::function<void()>& menuItemChosen(MenuItem item);
};

// Calls `slot` if it is set.
inline void deliver(const std::function<void()>& slot) {
    if (slot) {
        slot();
    }
}

}  // namespace nivra
