#pragma once

// MainWindow with every control of the window's design: each control's object name and member
// name are its own name. Events go to the slots of MainWindowEvents; the window does nothing
// on its own beyond what a control does by itself.

#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "app/controls.h"
#include "app/main_window_events.h"
#include "gui/code_editor.h"
#include "gui/find_bar.h"
#include "gui/focus_mode.h"
#include "gui/outline_panel.h"
#include "gui/preview_find_bar.h"
#include "gui/search_panel.h"
#include "gui/grid_widget.h"
#include "gui/sign_in_view.h"
#include "gui/split_handle.h"
#include "gui/tab_control.h"

namespace nivra {

// The open-file dialog component: a title and a filter used when the dialog is shown.
struct FileDialogDesign {
    QString title;
    QString filter;
};

class MainWindow : public QWidget {
public:
    MainWindow(MainWindowEvents& events, const QString& signInAddress);
    ~MainWindow() override;

    QWidget* control(Control control) const;
    QMenu* menu(Menu menu) const { return menu == Menu::Notebook ? 文集操作 : 文档操作; }
    GridWidget* grid(Grid grid) const {
        return grid == Grid::Notebooks ? 高级表格_文集 : 高级表格_文档;
    }

    // Makes the sign-in view (which starts the web engine) and starts loading the sign-in
    // address; once only. Until then `wke` is null: the window can be drawn without waiting
    // for the engine.
    void startSignInView();
    // Starts delivering sizeChanged (after the created handler has run).
    void setCreated();
    // Runs once the window has agreed to close.
    std::function<void()> closed;

    QFrame* 外形框_nav_框;
    QFrame* 外形框_nav;
    TabControl* 高级选择夹;
    SignInView* wke = nullptr;
    GridWidget* 高级表格_文集;
    GridWidget* 高级表格_文档;
    QGroupBox* 分组框_管理;
    QPushButton* 按钮_新建文集;
    QPushButton* 按钮_新建文档;
    QPushButton* 按钮_备份;
    QPushButton* 按钮1;
    QListWidget* 超级列表框1;
    SearchPanel* 搜索;  // not in the window's design: the free space of 分组框_管理
    QToolButton* 超级按钮_保存;
    QToolButton* 超级按钮_撤销;
    QToolButton* 超级按钮_前进;
    QToolButton* 超级按钮_图片;
    QToolButton* 超级按钮_下载;
    QToolButton* 超级按钮_删除;
    QLineEdit* 编辑框_title;
    QToolButton* 超级按钮_语法;
    QToolButton* 超级按钮_帮助;
    QToolButton* 超级按钮_设置;  // not in the window's design: follows 超级按钮_帮助
    QToolButton* 超级按钮_导出;
    QToolButton* 超级按钮_专注;  // not in the window's design: follows 超级按钮_导出
    QFrame* 外形框_代码_外;
    QWidget* 代码编辑区;  // the control 代码编辑框 is placed as: the editor over its find bar
    CodeEditor* 代码编辑框;
    FindBar* 查找栏;
    OutlinePanel* 大纲;
    QFrame* 外形框_视图_外;
    QFrame* 外形框_视图;
    PreviewFindBar* 预览查找栏;
    SplitHandle* 分隔条;  // not in the window's design: the handle between the two panes
    FocusMode* 专注模式;  // F11 and 超级按钮_专注: the editor alone, full screen
    FileDialogDesign 通用对话框;
    QMenu* 文集操作;
    QMenu* 文档操作;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    MainWindowEvents& m_events;
    bool m_created = false;
    QWidget* m_signInPage = nullptr;  // page 0, the sign-in view's parent
    QString m_signInAddress;
};

}  // namespace nivra
