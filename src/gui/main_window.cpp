#include "gui/main_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <utility>

#include "gui/editor_transfer.h"
#include "gui/qt_text.h"
#include "gui/settings_button.h"
#include "gui/sign_in_profile.h"
#include "gui/split_handle.h"

namespace nivra {

namespace {

// The sign-in view introduces itself with the user-agent text of the window's design.
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/69.0.3497.100 Safari/537.36 QIHU 360EE";

template <class W>
W* place(W* widget, Control control) {
    const ControlDesign& d = designOf(control);
    widget->setObjectName(fromUtf8(controlName(control)));
    widget->setGeometry(d.left, d.top, d.width, d.height);
    return widget;
}

QFrame* frame(QWidget* parent, Control control, bool outlined) {
    auto* f = place(new QFrame(parent), control);
    if (outlined) {
        f->setFrameShape(QFrame::Box);
        f->setLineWidth(1);
        f->setStyleSheet(
            QStringLiteral("QFrame#%1 { border: 1px solid #a0a0a0; }").arg(f->objectName()));
    }
    return f;
}

QToolButton* smallButton(QWidget* parent, Control control, const char* text,
                         QStyle::StandardPixmap icon) {
    auto* b = place(new QToolButton(parent), control);
    b->setText(QString::fromUtf8(text));
    b->setToolTip(b->text());
    b->setAccessibleName(b->text());
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setAutoRaise(true);
    return b;
}

}  // namespace

MainWindow::MainWindow(MainWindowEvents& events, const QString& signInAddress) : m_events(events) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Nivra"));
    const ControlDesign& window = designOf(Control::MainWindow);
    move(window.left, window.top);
    resize(window.width, window.height);

    外形框_nav_框 = frame(this, Control::NavFrameOuter, false);
    外形框_nav = frame(外形框_nav_框, Control::NavFrame, false);

    高级选择夹 = place(new TabControl(this), Control::Tabs);
    QWidget* signInPage = 高级选择夹->addPage(QStringLiteral("简书登录"));
    QWidget* documentsPage = 高级选择夹->addPage(QStringLiteral("文档管理"));
    QWidget* editorPage = 高级选择夹->addPage(QStringLiteral("编辑文档"));

    // Page 0: its sign-in view comes with startSignInView.
    m_signInPage = signInPage;
    m_signInAddress = signInAddress;

    // Page 1.
    高级表格_文集 =
        place(new GridWidget(kNotebookGridColumns, documentsPage), Control::NotebookGrid);
    高级表格_文档 = place(new GridWidget(kNoteGridColumns, documentsPage), Control::NoteGrid);
    分组框_管理 =
        place(new QGroupBox(QStringLiteral("管理控制台"), documentsPage), Control::ManageGroup);
    按钮_新建文集 = place(new QPushButton(QStringLiteral("新 建 文 集"), 分组框_管理),
                          Control::NewNotebookButton);
    按钮_新建文档 =
        place(new QPushButton(QStringLiteral("新 建 文 档"), 分组框_管理), Control::NewNoteButton);
    按钮_备份 =
        place(new QPushButton(QStringLiteral("备份全部文档"), 分组框_管理), Control::BackupButton);
    按钮1 = place(new QPushButton(QStringLiteral("编辑一个本地.md文件"), 分组框_管理),
                  Control::LocalFileButton);
    // The search box and its results fill the group box between its buttons at the top and
    // 按钮1 at the bottom.
    搜索 = new SearchPanel(m_events, 分组框_管理);
    搜索->setGeometry(12, 136, 240, 360);
    超级列表框1 = place(new QListWidget(documentsPage), Control::ListView);
    // It has no behaviour and overlaps the notebook grid's bottom: keep it under the grid,
    // without frame or background of its own.
    超级列表框1->setFrameShape(QFrame::NoFrame);
    超级列表框1->viewport()->setAutoFillBackground(false);
    超级列表框1->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    超级列表框1->lower();

    // Page 2.
    超级按钮_保存 =
        smallButton(editorPage, Control::SaveButton, "保存", QStyle::SP_DialogSaveButton);
    超级按钮_撤销 = smallButton(editorPage, Control::UndoButton, "撤销", QStyle::SP_ArrowBack);
    超级按钮_前进 = smallButton(editorPage, Control::RedoButton, "前进", QStyle::SP_ArrowForward);
    超级按钮_图片 = smallButton(editorPage, Control::ImageButton, "插入图片",
                                QStyle::SP_FileDialogContentsView);
    超级按钮_下载 =
        smallButton(editorPage, Control::DownloadButton, "下载到本地", QStyle::SP_ArrowDown);
    超级按钮_删除 = smallButton(editorPage, Control::DeleteButton, "删除", QStyle::SP_TrashIcon);
    编辑框_title = place(new QLineEdit(editorPage), Control::TitleEdit);
    超级按钮_语法 = smallButton(editorPage, Control::SyntaxButton, "基本语法",
                                QStyle::SP_FileDialogDetailedView);
    超级按钮_帮助 =
        smallButton(editorPage, Control::HelpButton, "帮助", QStyle::SP_MessageBoxQuestion);
    超级按钮_设置 = addSettingsButton(超级按钮_帮助);
    超级按钮_导出 =
        smallButton(editorPage, Control::ExportButton, "导出", QStyle::SP_FileDialogListView);
    超级按钮_导出->setIcon(
        QIcon::fromTheme(QStringLiteral("document-export"), 超级按钮_导出->icon()));
    超级按钮_专注 = addFocusButton(超级按钮_导出);
    外形框_代码_外 = frame(editorPage, Control::CodeFrameOuter, true);
    // The editor's control is its column: the editor over the find bar, so the bar takes its
    // room from the editor inside the frame and the layout's sizes stay the frame's.
    // The control's name is the column's; the editor in it is 代码文字.
    代码编辑区 = place(new QWidget(外形框_代码_外), Control::CodeEditor);
    代码编辑框 = new CodeEditor(代码编辑区);
    代码编辑框->setObjectName(QStringLiteral("代码文字"));
    查找栏 = new FindBar(代码编辑框, 代码编辑区);
    // The outline panel, when shown, takes its room from the editor's side as the bar does.
    大纲 = new OutlinePanel(代码编辑框, 代码编辑区);
    auto* editorRow = new QHBoxLayout(代码编辑区);
    editorRow->setContentsMargins(0, 0, 0, 0);
    editorRow->setSpacing(0);
    editorRow->addWidget(大纲);
    auto* editorColumn = new QVBoxLayout;
    editorColumn->setSpacing(0);
    editorColumn->addWidget(代码编辑框, 1);
    editorColumn->addWidget(查找栏);
    editorRow->addLayout(editorColumn, 1);
    代码编辑区->setFocusProxy(代码编辑框);
    代码编辑框->outlineShown = [this] { return 大纲->isVisible(); };
    代码编辑框->showOutline = [this](bool shown) {
        大纲->setVisible(shown);
        代码编辑框->setFocus();
    };
    专注模式 = new FocusMode(代码编辑区, 代码编辑框);
    // Back in the window, the column takes the place the layout gives it now.
    专注模式->left = [this] {
        if (m_created) {
            deliver(m_events.sizeChanged);
        }
    };
    外形框_视图_外 = frame(editorPage, Control::PreviewFrameOuter, true);
    外形框_视图 = frame(外形框_视图_外, Control::PreviewFrame, false);
    预览查找栏 = new PreviewFindBar(外形框_视图, 外形框_视图_外);
    // The gap between the two panes (layout.h: 9 pixels) is the handle that moves the split.
    constexpr int kPaneGap = 9;
    分隔条 = new SplitHandle(外形框_代码_外, kPaneGap);
    分隔条->dragged = [this](int x, bool done) {
        if (!m_events.splitDragged || 高级选择夹->width() <= 0) {
            return;
        }
        // The editor's frame ends half a gap left of the pointer; the layout gives the editor
        // share * width / 1000 - 13 pixels.
        const int codeWidth = x - 外形框_代码_外->x() - kPaneGap / 2;
        m_events.splitDragged((codeWidth + 13) * 1000 / 高级选择夹->width(), done);
    };
    通用对话框 = {QStringLiteral("请选择上传的图片"),
                  QStringLiteral("图片文件 (*.jpg *.jpeg *.png *.gif)")};

    文集操作 = new QMenu(QStringLiteral("文集操作"), this);
    文集操作->setObjectName(文集操作->title());
    文档操作 = new QMenu(QStringLiteral("文档操作"), this);
    文档操作->setObjectName(文档操作->title());
    for (MenuItem item : {MenuItem::NewNotebook, MenuItem::DeleteNotebook}) {
        文集操作->addAction(fromUtf8(menuItemText(item)))->setData(static_cast<int>(item));
    }
    for (MenuItem item : {MenuItem::NewNote, MenuItem::DeleteNote, MenuItem::BackupAll}) {
        文档操作->addAction(fromUtf8(menuItemText(item)))->setData(static_cast<int>(item));
    }

    // Events.
    高级选择夹->aboutToChange = [this](int index) -> std::optional<bool> {
        return m_events.pageAboutToChange ? m_events.pageAboutToChange(index) : std::nullopt;
    };
    高级选择夹->pageChanged = [this] { deliver(m_events.pageChanged); };
    for (Grid which : {Grid::Notebooks, Grid::Notes}) {
        GridWidget* g = grid(which);
        connect(g, &GridWidget::leftReleased, this, [this, which](int x, int y) {
            if (m_events.grid(which).clicked) {
                m_events.grid(which).clicked(x, y);
            }
        });
        connect(g, &GridWidget::rightReleased, this, [this, which](int x, int y, int keys) {
            if (m_events.grid(which).rightButtonReleased) {
                m_events.grid(which).rightButtonReleased(x, y, keys);
            }
        });
        connect(g, &GridWidget::pointerMoved, this, [this, which](int x, int y, int keys) {
            if (m_events.grid(which).pointerMoved) {
                m_events.grid(which).pointerMoved(x, y, keys);
            }
        });
    }
    // Keys of the whole window, on every page (the editor lets Ctrl with a letter pass on).
    const auto windowKey = [this](const char* keys, std::function<void()> MainWindowEvents::*slot) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, slot] { deliver(m_events.*slot); });
    };
    windowKey("Ctrl+O", &MainWindowEvents::openFileKey);
    windowKey("Ctrl+Shift+F", &MainWindowEvents::searchKey);
    // Keys of the editor and its find bar, and of the preview: each where its focus is.
    const auto areaKey = [](QWidget* area, const char* keys, auto run) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), area);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, area, run);
    };
    areaKey(代码编辑区, "Ctrl+F", [this] { 查找栏->openFind(); });
    areaKey(代码编辑区, "Ctrl+H", [this] { 查找栏->openReplace(); });
    areaKey(代码编辑区, "F3", [this] { 查找栏->findNext(); });
    areaKey(代码编辑区, "Shift+F3", [this] { 查找栏->findPrevious(); });
    areaKey(editorPage, "Ctrl+Shift+O", [this] { 大纲->outlineKey(); });
    areaKey(外形框_视图_外, "Ctrl+F", [this] { 预览查找栏->open(); });
    windowKey("Ctrl+Shift+S", &MainWindowEvents::saveAsKey);
    windowKey("Ctrl+,", &MainWindowEvents::settingsRequested);
    connect(超级按钮_设置, &QAbstractButton::clicked, this,
            [this] { deliver(m_events.settingsRequested); });
    // F11 on the editor page only: the other pages have no editor to focus on.
    areaKey(editorPage, "F11", [this] { 专注模式->enter(); });
    connect(超级按钮_专注, &QAbstractButton::clicked, this, [this] { 专注模式->enter(); });
    // Ctrl++ is Ctrl+= with Shift on most keyboards; both zoom in. In every window of the
    // program, so they reach the editor in focus mode's window too (elsewhere no pane has the
    // focus and they do nothing).
    for (const auto& [keys, zoom] :
         {std::pair{"Ctrl+=", ZoomKey::In}, std::pair{"Ctrl++", ZoomKey::In},
          std::pair{"Ctrl+-", ZoomKey::Out}, std::pair{"Ctrl+0", ZoomKey::Reset}}) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, key = zoom] {
            if (m_events.zoomKey) {
                m_events.zoomKey(key);
            }
        });
    }
    for (Control button :
         {Control::NewNotebookButton, Control::NewNoteButton, Control::BackupButton,
          Control::LocalFileButton, Control::SaveButton, Control::UndoButton, Control::RedoButton,
          Control::ImageButton, Control::DownloadButton, Control::DeleteButton,
          Control::SyntaxButton, Control::HelpButton, Control::ExportButton}) {
        auto* b = qobject_cast<QAbstractButton*>(control(button));
        connect(b, &QAbstractButton::clicked, this, [this, button] {
            if (auto* slot = m_events.buttonClicked(button)) {
                deliver(*slot);
            }
        });
    }
    代码编辑框->characterFilter = [this](int code) -> std::optional<bool> {
        return m_events.editorCharInput ? m_events.editorCharInput(code) : std::nullopt;
    };
    connect(代码编辑框, &CodeEditor::updated, this, [this] { deliver(m_events.editorUpdated); });
    代码编辑框->pasteFilter = [this](const QMimeData& mime) {
        return pastePicture(mime, m_events) || pasteHtml(mime, m_events);
    };
    代码编辑框->spelling()->unavailable = [this] { deliver(m_events.spellingUnavailable); };
    代码编辑框->exportPdf = [this] { deliver(m_events.exportPdfChosen); };
    代码编辑框->exportHtml = [this] { deliver(m_events.exportHtmlChosen); };
    代码编辑框->print = [this] { deliver(m_events.printChosen); };
    代码编辑框->dropFilter = [this](const QMimeData& mime) { return dropFiles(mime, m_events); };
    代码编辑框->dropAccepted = [this](const QMimeData& mime) {
        return bringsFiles(mime, m_events);
    };
    connect(编辑框_title, &QLineEdit::textEdited, this, [this] { deliver(m_events.titleEdited); });
}

void MainWindow::startSignInView() {
    if (wke != nullptr) {
        return;
    }
    // A profile folder that cannot be used leaves the sign-in unremembered, not the program
    // unusable.
    QString profileProblem;
    const QString profileFolder = signInProfileFolder(&profileProblem);
    if (profileFolder.isEmpty()) {
        qWarning("Nivra: the sign-in will not be remembered: %s", qPrintable(profileProblem));
    }
    wke = place(new SignInView(QString::fromLatin1(kUserAgent), profileFolder, m_signInPage),
                Control::SignInBrowser);
    if (const QString& problem = wke->rememberProblem(); !problem.isEmpty()) {
        qWarning("Nivra: the remembered sign-in cannot be used, please sign in again: %s",
                 qPrintable(problem));
    }
    wke->signInPage()->beforeNavigation = [this](int kind, const QUrl& url) {
        if (m_events.signInBeforeNavigation) {
            m_events.signInBeforeNavigation(kind, toProgramText(url.toString(QUrl::FullyEncoded)));
        }
    };
    wke->show();  // a child made after its parent was shown stays hidden until told
    wke->setUrl(QUrl(m_signInAddress));
}

MainWindow::~MainWindow() {
    // The column lives in the focus window while focus mode is on: home first, so it goes
    // with this window (and no layout runs for a window on its way out).
    专注模式->left = {};
    专注模式->leave();
}

QWidget* MainWindow::control(Control which) const {
    switch (which) {
        case Control::MainWindow:
            return const_cast<MainWindow*>(this);
        case Control::NavFrameOuter:
            return 外形框_nav_框;
        case Control::NavFrame:
            return 外形框_nav;
        case Control::Tabs:
            return 高级选择夹;
        case Control::SignInBrowser:
            return wke;
        case Control::NotebookGrid:
            return 高级表格_文集;
        case Control::NoteGrid:
            return 高级表格_文档;
        case Control::ManageGroup:
            return 分组框_管理;
        case Control::NewNotebookButton:
            return 按钮_新建文集;
        case Control::NewNoteButton:
            return 按钮_新建文档;
        case Control::BackupButton:
            return 按钮_备份;
        case Control::LocalFileButton:
            return 按钮1;
        case Control::ListView:
            return 超级列表框1;
        case Control::SaveButton:
            return 超级按钮_保存;
        case Control::UndoButton:
            return 超级按钮_撤销;
        case Control::RedoButton:
            return 超级按钮_前进;
        case Control::ImageButton:
            return 超级按钮_图片;
        case Control::DownloadButton:
            return 超级按钮_下载;
        case Control::DeleteButton:
            return 超级按钮_删除;
        case Control::TitleEdit:
            return 编辑框_title;
        case Control::SyntaxButton:
            return 超级按钮_语法;
        case Control::HelpButton:
            return 超级按钮_帮助;
        case Control::ExportButton:
            return 超级按钮_导出;
        case Control::CodeFrameOuter:
            return 外形框_代码_外;
        case Control::CodeEditor:
            return 代码编辑区;
        case Control::PreviewFrameOuter:
            return 外形框_视图_外;
        case Control::PreviewFrame:
            return 外形框_视图;
        default:
            return nullptr;  // 通用对话框 is no widget; the small windows' controls are theirs
    }
}

void MainWindow::setCreated() {
    m_created = true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!m_events.mayClose || m_events.mayClose()) {
        event->accept();
        deliver(m_events.closing);
        if (closed) {
            closed();
        }
    } else {
        event->ignore();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_created) {
        deliver(m_events.sizeChanged);
    }
}

}  // namespace nivra
