/*
 * Holds the fixed facts about the controls of the three windows and the lookups that toolkits and
 * logic make into them. Names and designs sit in two constant tables indexed by the numeric value
 * of Control, so the enum's order is the key to both and nothing searches at run time. Menu texts
 * and event slots are chosen by switches instead. The slot lookups hand out the members of
 * MainWindowEvents themselves rather than copies, so a handler installed or wrapped later is seen
 * through the same lookup.
 */
#include "app/controls.h"

#include <array>

#include "app/main_window_events.h"

namespace nivra {

namespace {

// Entry i names the enumerator with value i, so a control inserted in the enum needs its name at
// the same position here. Too many entries fail to compile, but too few leave empty names at the
// end. Names are not unique: "编辑框1" stands for both SyntaxEdit and AboutEdit.
constexpr std::array<std::string_view, kControlCount> kControlNames = {
    "MainWindow",     "外形框_nav_框", "外形框_nav",    "高级选择夹",     "wke",
    "高级表格_文集",  "高级表格_文档", "分组框_管理",   "按钮_新建文集",  "按钮_新建文档",
    "按钮_备份",      "按钮1",         "超级列表框1",   "超级按钮_保存",  "超级按钮_撤销",
    "超级按钮_前进",  "超级按钮_图片", "超级按钮_下载", "超级按钮_删除",  "编辑框_title",
    "超级按钮_语法",  "超级按钮_帮助", "超级按钮_导出", "外形框_代码_外", "代码编辑框",
    "外形框_视图_外", "外形框_视图",   "通用对话框",    "SyntaxWindow",   "编辑框1",
    "AboutWindow",    "图片框1",       "标签1",         "编辑框1",
};

using C = Control;

// Also in enum order: parent, page, left, top, width, height. Offsets count from the direct
// parent, so 按钮_新建文集 at 12, 24 in a group at 548, 34 lies at 560, 58 in the tab control. A window
// is its own parent, so a walk up the parents must stop there.
constexpr std::array<ControlDesign, kControlCount> kDesigns = {{
    {C::MainWindow, -1, 50, 50, 850, 700},
    {C::MainWindow, -1, -1, 3, 850, 54},        // 外形框_nav_框
    {C::NavFrameOuter, -1, 0, 0, 850, 50},      // 外形框_nav
    {C::MainWindow, -1, 7, 65, 820, 590},       // 高级选择夹
    {C::Tabs, 0, 6, 28, 808, 556},              // wke
    {C::Tabs, 1, 16, 40, 260, 535},             // 高级表格_文集
    {C::Tabs, 1, 281, 40, 260, 535},            // 高级表格_文档
    {C::Tabs, 1, 548, 34, 264, 540},            // 分组框_管理
    {C::ManageGroup, 1, 12, 24, 240, 32},       // 按钮_新建文集
    {C::ManageGroup, 1, 12, 60, 240, 32},       // 按钮_新建文档
    {C::ManageGroup, 1, 12, 96, 240, 32},       // 按钮_备份
    {C::ManageGroup, 1, 4, 501, 240, 32},       // 按钮1
    {C::Tabs, 1, -7, 535, 240, 56},             // 超级列表框1
    {C::Tabs, 2, 10, 25, 23, 23},               // 超级按钮_保存
    {C::Tabs, 2, 35, 25, 23, 23},               // 超级按钮_撤销
    {C::Tabs, 2, 60, 25, 23, 23},               // 超级按钮_前进
    {C::Tabs, 2, 87, 25, 23, 23},               // 超级按钮_图片
    {C::Tabs, 2, 112, 25, 23, 23},              // 超级按钮_下载
    {C::Tabs, 2, 136, 25, 23, 23},              // 超级按钮_删除
    {C::Tabs, 2, 169, 24, 235, 25},             // 编辑框_title
    {C::Tabs, 2, 416, 25, 23, 23},              // 超级按钮_语法
    {C::Tabs, 2, 443, 24, 23, 23},              // 超级按钮_帮助
    {C::Tabs, 2, 497, 24, 23, 23},              // 超级按钮_导出, one step after 设置
    {C::Tabs, 2, 8, 49, 395, 532},              // 外形框_代码_外
    {C::CodeFrameOuter, 2, 1, 1, 393, 530},     // 代码编辑框
    {C::Tabs, 2, 414, 49, 397, 534},            // 外形框_视图_外
    {C::PreviewFrameOuter, 2, 1, 1, 395, 532},  // 外形框_视图
    {C::Tabs, 2, 789, 25, 26, 26},              // 通用对话框 (a component, not shown)
    {C::SyntaxWindow, -1, 50, 50, 331, 398},
    {C::SyntaxWindow, -1, 10, 8, 304, 352},  // 编辑框1
    {C::AboutWindow, -1, 50, 50, 245, 238},
    {C::AboutWindow, -1, 44, 8, 150, 50},    // 图片框1
    {C::AboutWindow, -1, 11, 74, 216, 72},   // 标签1
    {C::AboutWindow, -1, 11, 167, 216, 35},  // 编辑框1
}};

}  // namespace

// The reference points into a constant table and stays valid for the whole run. The index is not
// checked, so only real enumerators may be passed.
const ControlDesign& designOf(Control control) {
    return kDesigns[static_cast<std::size_t>(control)];
}

std::string_view controlName(Control control) {
    return kControlNames[static_cast<std::size_t>(control)];
}

std::string_view menuItemText(MenuItem item) {
    switch (item) {
        case MenuItem::NewNotebook:
            return "新建文集";
        case MenuItem::DeleteNotebook:
            return "删除文集";
        case MenuItem::NewNote:
            return "新建文档";
        case MenuItem::DeleteNote:
            return "删除文档";
        case MenuItem::BackupAll:
            return "备份全部文档";
    }
    // Reached only by a value outside the enumerators. With no default label above, compilers can
    // warn when a new item has no text.
    return {};
}

// A non-null result means only that the control has a slot; the function in it may still be empty
// and must be tested before the call. The pointer is good as long as this events object lives.
std::function<void()>* MainWindowEvents::buttonClicked(Control button) {
    switch (button) {
        case Control::NewNotebookButton:
            return &newNotebookClicked;
        case Control::NewNoteButton:
            return &newNoteClicked;
        case Control::BackupButton:
            return &backupClicked;
        case Control::SaveButton:
            return &saveClicked;
        case Control::UndoButton:
            return &undoClicked;
        case Control::RedoButton:
            return &redoClicked;
        case Control::ImageButton:
            return &imageClicked;
        case Control::DownloadButton:
            return &downloadClicked;
        case Control::DeleteButton:
            return &deleteClicked;
        case Control::SyntaxButton:
            return &syntaxClicked;
        case Control::HelpButton:
            return &helpClicked;
        case Control::ExportButton:
            return &exportClicked;
        case Control::LocalFileButton:
            return &localFileClicked;
        default:
            return nullptr;
    }
}

std::function<void()>& MainWindowEvents::menuItemChosen(MenuItem item) {
    switch (item) {
        case MenuItem::NewNotebook:
            return newNotebookChosen;
        case MenuItem::DeleteNotebook:
            return deleteNotebookChosen;
        case MenuItem::NewNote:
            return newNoteChosen;
        case MenuItem::BackupAll:
            return backupAllChosen;
        // Leaves the switch for the shared return below, since a reference must be returned on
        // every path. A new item therefore needs its own case, or it would get the delete slot.
        case MenuItem::DeleteNote:
            break;
    }
    return deleteNoteChosen;
}

}  // namespace nivra
