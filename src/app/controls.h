#pragma once

#include <cstdint>
#include <string_view>

namespace nivra {

// The program's windows. Each is created by Toolkit::loadWindow as a non-modal window without
// an owner.
enum class Window {
    Main,    // MainWindow, title "Nivra"
    Syntax,  // SyntaxWindow, title "Markdown基本语法"
    About,   // AboutWindow, title "关于Nivra"
};

// Every control of the three windows. controlName() gives the control's own name, which the Qt
// windows use as object name and member name.
enum class Control {
    // MainWindow and its direct children.
    MainWindow,     // the window itself (width and height are the whole window)
    NavFrameOuter,  // 外形框_nav_框   frame
    NavFrame,  // 外形框_nav      frame inside 外形框_nav_框, host of the navigation view
    Tabs,  // 高级选择夹      tab control, pages "简书登录", "文档管理", "编辑文档"
    // Page 0, "简书登录".
    SignInBrowser,  // wke             sign-in web view
    // Page 1, "文档管理".
    NotebookGrid,       // 高级表格_文集
    NoteGrid,           // 高级表格_文档
    ManageGroup,        // 分组框_管理     group box "管理控制台"
    NewNotebookButton,  // 按钮_新建文集   inside 分组框_管理
    NewNoteButton,      // 按钮_新建文档   inside 分组框_管理
    BackupButton,       // 按钮_备份       inside 分组框_管理, "备份全部文档"
    LocalFileButton,    // 按钮1           inside 分组框_管理, opens a local file
    ListView,           // 超级列表框1     no behaviour
    // Page 2, "编辑文档".
    SaveButton,         // 超级按钮_保存
    UndoButton,         // 超级按钮_撤销
    RedoButton,         // 超级按钮_前进
    ImageButton,        // 超级按钮_图片
    DownloadButton,     // 超级按钮_下载
    DeleteButton,       // 超级按钮_删除
    TitleEdit,          // 编辑框_title    one-line edit box
    SyntaxButton,       // 超级按钮_语法
    HelpButton,         // 超级按钮_帮助
    ExportButton,       // 超级按钮_导出   HTML, PDF and 打印, as a menu
    CodeFrameOuter,     // 外形框_代码_外
    CodeEditor,         // 代码编辑框      inside 外形框_代码_外
    PreviewFrameOuter,  // 外形框_视图_外
    PreviewFrame,  // 外形框_视图     inside 外形框_视图_外, host of the preview view
    FileDialog,    // 通用对话框      open-file dialog component
    // SyntaxWindow.
    SyntaxWindow,  // the window itself
    SyntaxEdit,    // 编辑框1 of SyntaxWindow, the cheat sheet
    // AboutWindow.
    AboutWindow,   // the window itself
    AboutPicture,  // 图片框1
    AboutLabel,    // 标签1
    AboutEdit,     // 编辑框1 of AboutWindow, the announcement box
};

inline constexpr int kControlCount = static_cast<int>(Control::AboutEdit) + 1;

// The control's own name (UTF-8), e.g. "高级表格_文集"; the windows' own names for the three
// window values.
std::string_view controlName(Control control);

// Integer properties of a control: pixels, relative to the parent. For the three windows,
// width and height are the whole window (the measure of the design sizes).
enum class Geometry { Left, Top, Width, Height };

// A control's design: its parent (the window itself for a window), the tab page it lies on (-1
// when it is not on a page), its place relative to the parent and its size, in pixels. Controls
// on a tab page are placed relative to the tab control 高级选择夹.
struct ControlDesign {
    Control parent;
    int page;
    int left;
    int top;
    int width;
    int height;
};

const ControlDesign& designOf(Control control);

// The two grids of page 1.
enum class Grid {
    Notebooks,  // 高级表格_文集, 2 columns
    Notes,      // 高级表格_文档, 3 columns
};

// Design values shared by the toolkit implementations and the logic.
inline constexpr int kGridRowHeight = 30;     // pixels; rows of both grids
inline constexpr int kGridDesignRows = 31;    // row 0 (heading) and rows 1 to 30; the minimum
inline constexpr int kGridColumnWidth = 240;  // pixels, design width of every column
inline constexpr int kNotebookGridColumns = 2;
inline constexpr int kNoteGridColumns = 3;

inline constexpr int gridColumnCount(Grid grid) {
    return grid == Grid::Notebooks ? kNotebookGridColumns : kNoteGridColumns;
}

// The two popup menus of MainWindow.
enum class Menu {
    Notebook,  // "文集操作": "新建文集", "删除文集"
    Note,      // "文档操作": "新建文档", "删除文档", "备份全部文档"
};

enum class MenuItem {
    NewNotebook,     // "新建文集"
    DeleteNotebook,  // "删除文集"
    NewNote,         // "新建文档"
    DeleteNote,      // "删除文档"
    BackupAll,       // "备份全部文档"
};

std::string_view menuItemText(MenuItem item);  // UTF-8

// Colours are 24-bit values 0x00BBGGRR (red in the low byte).
using Colour = std::uint32_t;

// The tab pages of 高级选择夹.
inline constexpr int kSignInPage = 0;     // "简书登录"
inline constexpr int kDocumentsPage = 1;  // "文档管理"
inline constexpr int kEditorPage = 2;     // "编辑文档"

}  // namespace nivra
