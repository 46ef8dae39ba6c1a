/*
 * Drives the Qt toolkit, the sign-in view, its cookie jar and its profile folder with real widgets
 * and a real web engine, and checks what comes back. In the toolkit tests a fixture loads the main
 * window; calls go in through the toolkit, and results are read from the widgets, from the
 * toolkit's getters or from handlers placed in a shared event table. The sign-in view tests get
 * their pages from a server in this same thread, so their waits must keep the event loop running
 * or no request is answered. The main function sets up the web engine and the application object
 * before the tests run, because no widget can exist without them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTabBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <cstdio>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <chrono>
#include <thread>

#include "app/controls.h"
#include "app/main_window_events.h"
#include "gui/main_window.h"
#include "gui/qt_text.h"
#include "gui/qt_toolkit.h"
#include "gui/sign_in_profile.h"
#include "support/temp_dir.h"
#include "qt_window/web_engine_setup.h"

namespace nivra {
namespace {

// Upper limit of a wait, in milliseconds. QTest::qWaitFor returns as soon as its condition holds,
// so a passing wait does not take this long.
constexpr int kWaitMs = 20000;

// Gives each test a fresh toolkit with the main window loaded. Tests replace handlers in events
// after the toolkit was built, and the toolkit still calls them, so both must work on the same
// events object.
class QtToolkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before loadWindow, because these two events fire while the window loads; handlers
        // set later would miss them.
        events.created = [this] { seen.push_back("created"); };
        events.sizeChanged = [this] { seen.push_back("sizeChanged"); };
        toolkit.loadWindow(Window::Main);
        main = toolkit.mainWindow();
        ASSERT_NE(main, nullptr);
    }

    // Declared before toolkit, since members are initialized in declaration order and the
    // toolkit's constructor takes it.
    MainWindowEvents events;
    QtToolkit toolkit{events, "about:blank"};
    MainWindow* main = nullptr;
    std::vector<std::string> seen;
};

TEST_F(QtToolkitTest, MainWindowHasEveryControlOfItsDesign) {
    // Loading reports the creation first and then one size change, once each and in this order.
    EXPECT_EQ(seen, (std::vector<std::string>{"created", "sizeChanged"}));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Nivra"));
    // Relies on the Control values running from 0 to kControlCount - 1 without gaps, since each
    // number is cast straight to a control.
    for (int i = 0; i < kControlCount; ++i) {
        const auto control = static_cast<Control>(i);
        const ControlDesign& design = designOf(control);
        // SetUp loads the main window and not the two small ones, so their controls are left to
        // the test of the small windows. The file dialog is left out as well.
        if (control == Control::FileDialog || design.parent == Control::SyntaxWindow ||
            design.parent == Control::AboutWindow || control == Control::SyntaxWindow ||
            control == Control::AboutWindow) {
            continue;
        }
        // Names the control in every failure message of this round; without it a failed geometry
        // check would not tell which control it was.
        SCOPED_TRACE(std::string(controlName(control)));
        QWidget* widget = main->control(control);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->objectName(), fromUtf8(controlName(control)));
        EXPECT_EQ(toolkit.geometry(control, Geometry::Left), design.left);
        EXPECT_EQ(toolkit.geometry(control, Geometry::Top), design.top);
        EXPECT_EQ(toolkit.geometry(control, Geometry::Width), design.width);
        EXPECT_EQ(toolkit.geometry(control, Geometry::Height), design.height);
        if (control != Control::MainWindow) {
            // The parent of the design: the window, a frame, the group box or the tab control
            // (whose pages cover it exactly).
            QWidget* parent = main->control(design.parent);
            QWidget* actual = widget->parentWidget();
            // A control on a tab page has the page as its Qt parent, not the tab control. The page
            // sits at (0, 0) with the tab control's full size, so positions relative to either are
            // the same numbers and the design's coordinates hold unchanged.
            if (design.page >= 0 && design.parent == Control::Tabs) {
                EXPECT_EQ(actual, main->高级选择夹->page(design.page));
                EXPECT_EQ(actual->geometry(), QRect(QPoint(0, 0), parent->size()));
            } else {
                EXPECT_EQ(actual, parent);
            }
        }
    }
    ASSERT_EQ(main->高级选择夹->count(), 3);
    EXPECT_EQ(main->高级选择夹->caption(0), QStringLiteral("简书登录"));
    EXPECT_EQ(main->高级选择夹->caption(1), QStringLiteral("文档管理"));
    EXPECT_EQ(main->高级选择夹->caption(2), QStringLiteral("编辑文档"));
    // The toolkit speaks GBK, two bytes for each of these four characters, while the widgets hold
    // Unicode. That is why this expectation is written in byte escapes and those on the widgets in
    // QStringLiteral.
    EXPECT_EQ(toolkit.text(Control::SyntaxButton), "\xBB\xF9\xB1\xBE\xD3\xEF\xB7\xA8");  // 基本语法

    for (Grid which : {Grid::Notebooks, Grid::Notes}) {
        GridWidget* grid = main->grid(which);
        // The 31 rows count the heading row, so the last index is 30, the one whose height is
        // checked below.
        EXPECT_EQ(grid->rowCount(), 31);
        EXPECT_EQ(grid->columnCount(), gridColumnCount(which));
        EXPECT_EQ(grid->rowHeight(30), 30);
        EXPECT_EQ(grid->columnWidth(0), 240);
        EXPECT_FALSE(grid->horizontalHeader()->isVisible());
        // Row 0 is the heading row inside the grid, at its top.
        EXPECT_EQ(grid->visualRect(grid->model()->index(0, 0)).top(), 0);
    }
    QStringList notebookItems;
    for (QAction* action : main->menu(Menu::Notebook)->actions()) {
        notebookItems << action->text();
    }
    EXPECT_EQ(notebookItems, (QStringList{QStringLiteral("新建文集"), QStringLiteral("删除文集")}));
    EXPECT_EQ(main->menu(Menu::Note)->title(), QStringLiteral("文档操作"));
}

TEST_F(QtToolkitTest, GridsGrowAndClearBackToTheirDesign) {
    // With 45 rows the valid indexes are 0 to 44, so row 44 is the last one that takes a cell and
    // row 45 is already outside.
    toolkit.gridSetRowCount(Grid::Notes, 45);
    toolkit.gridSetCell(Grid::Notes, 44, 2, "x");
    toolkit.gridSetCell(Grid::Notes, 45, 0, "beyond");  // outside: ignored
    // Width 0 hides the column, as the isColumnHidden check below shows; gridClear must undo that
    // too and not just empty the cells.
    toolkit.gridSetColumnWidth(Grid::Notes, 1, 0);
    toolkit.gridSetBackground(Grid::Notes, 44, 0, 99, 0, 0x0000FF);  // clipped to the grid
    EXPECT_EQ(toolkit.gridGetText(Grid::Notes, 44, 2), "x");
    // Reading outside the grid gives an empty text rather than failing, which also shows that the
    // write to row 45 did not make the grid grow.
    EXPECT_EQ(toolkit.gridGetText(Grid::Notes, 45, 0), "");
    EXPECT_TRUE(main->grid(Grid::Notes)->isColumnHidden(1));
    // The colour number has red in its lowest byte: 0x0000FF arrives as QColor(255, 0, 0), not as
    // blue.
    EXPECT_EQ(main->grid(Grid::Notes)->item(44, 0)->background().color(), QColor(255, 0, 0));
    // Clearing restores the shape as well as the content: back from 45 rows to 31, with column 1
    // visible again at its width of 240.
    toolkit.gridClear(Grid::Notes);
    EXPECT_EQ(toolkit.gridRowCount(Grid::Notes), 31);
    EXPECT_FALSE(main->grid(Grid::Notes)->isColumnHidden(1));
    EXPECT_EQ(main->grid(Grid::Notes)->columnWidth(1), 240);
}

TEST_F(QtToolkitTest, PagesChangeOnlyWhenTheAboutToChangeHandlerAllows) {
    std::vector<int> asked;
    std::vector<int> changed;
    bool allow = false;
    events.pageAboutToChange = [&](int index) -> std::optional<bool> {
        asked.push_back(index);
        // An answer of false refuses the change; an empty optional lets it go on. The index is
        // recorded before the answer, so refused attempts are counted too.
        return allow ? std::nullopt : std::optional<bool>(false);
    };
    // Reads the current index inside the handler, so the check also shows that the page has
    // already changed when the event arrives.
    events.pageChanged = [&] { changed.push_back(main->高级选择夹->currentIndex()); };
    auto* bar = main->高级选择夹->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);

    // Tries both ways to another page, a click on the tab bar and a call from the program; the
    // handler must be able to refuse either.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    toolkit.setCurrentPage(1);
    EXPECT_EQ(toolkit.currentPage(), 0);
    EXPECT_TRUE(changed.empty());

    allow = true;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    toolkit.setCurrentPage(1);
    // The first 2, 1 are the refused click and call, the second 2, 1 the allowed ones. Only the
    // allowed pair appears in changed.
    EXPECT_EQ(asked, (std::vector<int>{2, 1, 2, 1}));
    EXPECT_EQ(changed, (std::vector<int>{2, 1}));
    EXPECT_TRUE(main->高级选择夹->page(1)->isVisible());
    EXPECT_FALSE(main->高级选择夹->page(2)->isVisible());
}

TEST_F(QtToolkitTest, WorkerCallsRunOnTheUiThread) {
    const auto uiThread = std::this_thread::get_id();
    std::atomic<bool> handlerOnUiThread{false};
    // Atomic because a handler run on the wrong thread would write it there while this thread
    // reads it.
    events.pageChanged = [&] { handlerOnUiThread = std::this_thread::get_id() == uiThread; };
    std::atomic<bool> done{false};
    std::string readBack;
    int pageSeen = -1;
    std::atomic<bool> routineOnUiThread{false};
    bool routineRan = false;
    // The worker's results go to locals captured by reference, so this function has to stay alive
    // until the worker has finished.
    toolkit.startThread([&] {
        // A worker's question goes to the UI thread, and the worker waits for it to run.
        routineRan = toolkit.runOnUiThread(
            [&] { routineOnUiThread = std::this_thread::get_id() == uiThread; });
        toolkit.gridSetCell(Grid::Notebooks, 3, 0, "\xCE\xC4\xBC\xAF");  // 文集
        // Reads the cell straight after writing it: the value can be right only if the write on
        // the UI thread is complete before the read is served.
        readBack = toolkit.gridGetText(Grid::Notebooks, 3, 0);
        toolkit.setText(Control::TitleEdit, "t\xCC\xE2");  // t题
        toolkit.delayProcessingEvents(10);
        toolkit.setCurrentPage(2);
        pageSeen = toolkit.currentPage();
        // Must stay the worker's last write. The atomic store publishes the plain variables
        // written before it, such as readBack and pageSeen, to the thread that sees done become
        // true.
        done = true;
    });
    // The wait keeps dispatching events. Blocking here without them, as a join would, could never
    // end, because the worker's calls wait for this very thread to run them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, kWaitMs));
    EXPECT_EQ(readBack, "\xCE\xC4\xBC\xAF");
    EXPECT_EQ(main->编辑框_title->text(), QStringLiteral("t题"));
    EXPECT_EQ(pageSeen, 2);
    EXPECT_TRUE(handlerOnUiThread);
    EXPECT_TRUE(routineRan);
    EXPECT_TRUE(routineOnUiThread);

    // On the UI thread the wait dispatches events: a routine posted before it runs within it.
    bool posted = false;
    toolkit.postToUiThread([&] { posted = true; });
    toolkit.delayProcessingEvents(1);
    EXPECT_TRUE(posted);

    // Once the program ends, a worker's call returns at once instead of waiting for a UI
    // thread that no longer dispatches.
    toolkit.shutDown();
    std::atomic<bool> returned{false};
    // The result variables start with the opposite of what is expected, Yes against No and true
    // against false, so a call that never assigned them would fail the checks.
    MessageBoxAnswer answer = MessageBoxAnswer::Yes;
    bool ranAfterEnd = true;
    bool routineAfterEnd = false;
    toolkit.startThread([&] {
        answer = toolkit.messageBox("?");
        ranAfterEnd = toolkit.runOnUiThread([&] { routineAfterEnd = true; });
        returned = true;
    });
    // A worker stuck in messageBox could not finish, and this wait would run out instead of giving
    // true.
    EXPECT_TRUE(toolkit.waitForThreads(std::chrono::milliseconds(kWaitMs)));
    EXPECT_TRUE(returned);
    EXPECT_EQ(answer, MessageBoxAnswer::No);
    // A result of false tells the worker that its routine was not run, and routineAfterEnd staying
    // false confirms that it was dropped.
    EXPECT_FALSE(ranAfterEnd);
    EXPECT_FALSE(routineAfterEnd);
}

TEST_F(QtToolkitTest, EditorReportsUpdatesWhileShownAndFiltersCharacters) {
    int updates = 0;
    std::vector<int> offered;
    events.editorUpdated = [&] { ++updates; };
    events.editorCharInput = [&](int code) -> std::optional<bool> {
        offered.push_back(code);
        // Code 19 is what Ctrl+S produces, S being the 19th letter. The answer false keeps it out
        // of the text; an empty answer lets the character in.
        return code == 19 ? std::optional<bool>(false) : std::nullopt;
    };
    main->show();
    // Page 0 is in front, so this text change happens in a hidden editor and must not count as an
    // update, even after the pending events have run.
    toolkit.editorSetText("abc\ndef");
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 0) << "the editor is hidden on page 0";
    toolkit.setCurrentPage(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return updates > 0; }, kWaitMs));

    // Inserting at the caret replaces no selection and leaves nothing selected, the caret after
    // the text: the next keystroke goes after the link instead of replacing it.
    CodeEditor* editor = main->代码编辑框;
    // Selects "abc", with the anchor at 0 and the caret at 3. The seven inserted characters then
    // go in at 3 and the caret ends at 3 + 7 = 10, where the anchor must be as well.
    editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, 0UL, 3L);
    toolkit.editorInsertAtCaret("![a](b)");
    EXPECT_EQ(toolkit.editorGetText(), "abc![a](b)\ndef");
    EXPECT_EQ(editor->SendScintilla(QsciScintillaBase::SCI_GETANCHOR), 10);
    EXPECT_EQ(editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), 10);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Exclam);
    EXPECT_EQ(toolkit.editorGetText(), "abc![a](b)!\ndef");
    // Takes back the exclamation mark, so the text is as before for the next steps. Backspace is
    // offered to the handler too, as code 8.
    QTest::keyClick(editor, Qt::Key_Backspace);
    ASSERT_EQ(toolkit.editorGetText(), "abc![a](b)\ndef");

    editor->setFocus();
    // The text must stay unchanged, since the handler answers false to code 19.
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(toolkit.editorGetText(), "abc![a](b)\ndef");
    // Moves the caret to the start, so that the typed x shows at a place of its own, in front of
    // the text.
    editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL);
    QTest::keyClick(editor, Qt::Key_X);
    EXPECT_EQ(toolkit.editorGetText(), "xabc![a](b)\ndef");
    // The four keystrokes are offered in order, the refused one included. Text set or inserted by
    // the program is not offered, or the characters of the link would be listed here.
    EXPECT_EQ(offered, (std::vector<int>{'!', 8, 19, 'x'}));

    // One undo takes back just the typed x and leaves the earlier insertion alone; one redo brings
    // it back.
    toolkit.editorUndo();
    EXPECT_EQ(toolkit.editorGetText(), "abc![a](b)\ndef");
    toolkit.editorRedo();
    EXPECT_EQ(toolkit.editorGetText(), "xabc![a](b)\ndef");
}

TEST_F(QtToolkitTest, GridPointerPositionsCountFromTheGridsEdge) {
    std::vector<std::pair<int, int>> clicks;
    std::vector<std::pair<int, int>> rightReleases;
    // The clicked event is tied to the left button here: the right click below must add to
    // rightReleases and leave clicks as it is.
    events.notebookGrid.clicked = [&](int x, int y) { clicks.emplace_back(x, y); };
    events.notebookGrid.rightButtonReleased = [&](int x, int y, KeyState) {
        rightReleases.emplace_back(x, y);
    };
    main->show();
    toolkit.setCurrentPage(1);
    // Clicks are sent to the viewport, the inner area without the frame, so the points given below
    // count from inside the frame.
    QWidget* viewport = main->grid(Grid::Notebooks)->viewport();
    // The last pixel row of row 0 and the first of row 1, as the grid's 1-pixel frame puts them:
    // 30 is still the heading row's number, 31 the next row's.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(5, 29));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(5, 30));
    QTest::mouseClick(viewport, Qt::RightButton, {}, QPoint(7, 40));
    // Each reported position is the viewport's plus 1 in both directions for the frame: (5, 29)
    // becomes (6, 30), and (7, 40) becomes (8, 41).
    EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{6, 30}, {6, 31}}));
    EXPECT_EQ(rightReleases, (std::vector<std::pair<int, int>>{{8, 41}}));
    // The grid's own rowAt counts from the viewport, so the limit between rows 0 and 1 lies
    // between 29 and 30 here but between 30 and 31 in the reported positions.
    EXPECT_EQ(main->grid(Grid::Notebooks)->rowAt(29), 0);
    EXPECT_EQ(main->grid(Grid::Notebooks)->rowAt(30), 1);
}

TEST_F(QtToolkitTest, TheWatchedFileReportsChangesAlsoAfterBeingReplaced) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A name with a space and characters outside ASCII, so the path must survive the trip through
    // the file system's encoding in encodeName.
    const QString path = dir.filePath(QStringLiteral("笔记 a.md"));
    // Truncates and rewrites the file in place, so it stays the same file; the rename further down
    // puts a different one at the path. A failed ASSERT leaves just this lambda, not the test.
    const auto write = [](const QString& file, const QByteArray& bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    };
    write(path, "one\n");
    int changes = 0;
    events.watchedFileChanged = [&] { ++changes; };
    toolkit.watchFile(QFile::encodeName(path).toStdString());

    write(path, "two\n");
    // Asks for at least one report and not exactly one, since truncating and writing may be
    // noticed separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes >= 1; }, kWaitMs));
    // Replaced by a rename, as editors and the program's own saves do: still watched after.
    const int before = changes;
    // In the same folder as the watched file, so the rename stays within one file system.
    const QString other = dir.filePath(QStringLiteral(".replacement"));
    write(other, "three\n");
    // Uses std::rename because it replaces an existing target on POSIX systems, whereas
    // QFile::rename refuses to overwrite.
    ASSERT_TRUE(std::rename(QFile::encodeName(other).constData(),
                            QFile::encodeName(path).constData()) == 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > before; }, kWaitMs));
    const int afterRename = changes;
    // This write goes to the file that came in by the rename, so a report here shows that the
    // watch follows the path and not the replaced file.
    write(path, "four\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > afterRename; }, kWaitMs));
}

TEST_F(QtToolkitTest, TheTitleBoxIsReadOnlyWhileAFileIsOpen) {
    toolkit.setTitleReadOnly(true);
    EXPECT_TRUE(main->编辑框_title->isReadOnly());
    toolkit.setTitleReadOnly(false);
    EXPECT_FALSE(main->编辑框_title->isReadOnly());
}

TEST_F(QtToolkitTest, SmallWindowsHaveTheirDesignAndOpenOnce) {
    int aboutCreated = 0;
    // Fills the text box from inside the created event, so the window's controls must already be
    // reachable when it fires.
    events.aboutCreated = [&] {
        ++aboutCreated;
        toolkit.setText(Control::AboutEdit, "\xB1\xBE\xB3\xCC\xD0\xF2Md5:\r\nabc");  // 本程序Md5:
    };
    toolkit.loadWindow(Window::About);
    // A second load of an open window must not create it again; aboutCreated stays at 1.
    toolkit.loadWindow(Window::About);
    toolkit.loadWindow(Window::Syntax);
    EXPECT_EQ(aboutCreated, 1);
    AboutWindow* about = toolkit.aboutWindow();
    SyntaxWindow* syntax = toolkit.syntaxWindow();
    ASSERT_NE(about, nullptr);
    ASSERT_NE(syntax, nullptr);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("关于Nivra"));
    EXPECT_EQ(syntax->windowTitle(), QStringLiteral("Markdown基本语法"));
    for (Control control : {Control::AboutWindow, Control::AboutPicture, Control::AboutLabel,
                            Control::AboutEdit, Control::SyntaxWindow, Control::SyntaxEdit}) {
        SCOPED_TRACE(std::string(controlName(control)));
        const ControlDesign& design = designOf(control);
        EXPECT_EQ(toolkit.geometry(control, Geometry::Left), design.left);
        EXPECT_EQ(toolkit.geometry(control, Geometry::Top), design.top);
        EXPECT_EQ(toolkit.geometry(control, Geometry::Width), design.width);
        EXPECT_EQ(toolkit.geometry(control, Geometry::Height), design.height);
    }
    // Line breaks come back as they went in.
    EXPECT_EQ(toolkit.text(Control::AboutEdit), "\xB1\xBE\xB3\xCC\xD0\xF2Md5:\r\nabc");
    // The widget itself separates lines with a bare \n, so the toolkit has to turn it back into
    // \r\n when it reads the text.
    EXPECT_EQ(about->编辑框1->toPlainText(), QStringLiteral("本程序Md5:\nabc"));
    const QString label = about->标签1->text();
    EXPECT_TRUE(label.startsWith(QStringLiteral("Nivra 轻量级markdown编辑器\n\n版本 1.0\n\n")));
    EXPECT_TRUE(label.contains(QStringLiteral("Nivra 开发组")));
    const std::string sheet = toolkit.text(Control::SyntaxEdit);
    // The 12 bytes are "# " with 2, four characters of two bytes each with 8, and the line break
    // with 2.
    EXPECT_EQ(sheet.substr(0, 12), "# \xD2\xBB\xBC\xB6\xB1\xEA\xCC\xE2\r\n");  // # 一级标题
    // The last 6 bytes are three two-byte characters, so the sheet ends without a line break.
    EXPECT_EQ(sheet.substr(sheet.size() - 6), "\xB4\xFA\xC2\xEB\xBF\xE9");     // ends in 代码块
}

TEST(SignInCookieJar, MatchesCookiesToTheAddressLikeABrowser) {
    SignInCookieJar jar;
    // A domain without a leading dot means that very host; with a leading dot it covers the domain
    // and the hosts below it.
    auto cookie = [](const char* name, const char* domain, const char* path, bool secure = false) {
        QNetworkCookie c(name, "v");
        c.setDomain(QString::fromLatin1(domain));
        c.setPath(QString::fromLatin1(path));
        c.setSecure(secure);
        return c;
    };
    jar.insertCookie(cookie("host", "www.example.com", "/"));
    jar.insertCookie(cookie("domain", ".example.com", "/"));
    jar.insertCookie(cookie("other", "other.com", "/"));
    jar.insertCookie(cookie("deep", "www.example.com", "/author/notes"));
    jar.insertCookie(cookie("elsewhere", "www.example.com", "/sign_in"));
    jar.insertCookie(cookie("secure", ".example.com", "/", true));
    jar.insertCookie(cookie("sub", "sub.www.example.com", "/"));
    QNetworkCookie expired = cookie("expired", "www.example.com", "/");
    expired.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(-1));
    jar.insertCookie(expired);
    // Same name, domain and path as the first cookie, so it takes that one's place; host appears
    // once in the texts below, not twice.
    jar.insertCookie(cookie("host", "www.example.com", "/"));  // replaces the first

    // The path /author/notes covers /author/notes/1, and the cookie with the longer path comes
    // first. Left out are elsewhere for its path, secure because the address is plain http, sub
    // because it belongs to a host below this one, other for its domain, and expired.
    EXPECT_EQ(jar.cookieTextFor(QUrl(QStringLiteral("http://www.example.com/author/notes/1"))),
              QStringLiteral("deep=v; domain=v; host=v"));
    EXPECT_EQ(jar.cookieTextFor(QUrl(QStringLiteral("https://example.com/"))),
              QStringLiteral("domain=v; secure=v"));
    // A path matches at a slash and not as a mere prefix of the text, so /author/notes does not
    // cover /author/notesX.
    EXPECT_EQ(jar.cookieTextFor(QUrl(QStringLiteral("http://www.example.com/author/notesX"))),
              QStringLiteral("domain=v; host=v"));
    // Deletion finds the cookie by an equal one. The secure cookie is still in the jar afterwards
    // but does not show, because the address below is plain http.
    jar.deleteCookie(cookie("domain", ".example.com", "/"));
    EXPECT_EQ(jar.cookieTextFor(QUrl(QStringLiteral("http://www.example.com/"))),
              QStringLiteral("host=v"));
    jar.clear();
    EXPECT_EQ(jar.cookieTextFor(QUrl(QStringLiteral("http://www.example.com/"))), QString());
}

TEST(SignInView, CookieTextHoldsTheShownPagesCookiesHttpOnlyIncluded) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            const QByteArray request = socket->readAll();
            if (!request.contains("\r\n\r\n")) {
                return;
            }
            // The space after the path keeps longer paths that begin with /go from matching.
            if (request.startsWith("GET /go ")) {
                socket->write(
                    "HTTP/1.1 302 Found\r\nLocation: /sign_in\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            const QByteArray body = "<html><body>sign in</body></html>";
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                "Set-Cookie: session=s1; Path=/; HttpOnly\r\n"
                "Set-Cookie: seen=1; Path=/\r\n"
                "Set-Cookie: admin=x; Path=/admin\r\n"
                "Connection: close\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes once the queued bytes are written, so the answer is not cut off.
            socket->disconnectFromHost();
        });
    });
    std::vector<std::string> navigations;
    SignInView view(QStringLiteral("Nivra-Test"), QString(), nullptr);
    // Set before setUrl, so that the first navigation is recorded too.
    view.signInPage()->beforeNavigation = [&](int, const QUrl& url) {
        navigations.push_back(url.toString().toStdString());
    };
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
    // A redirect is a navigation of its own: the session watcher relies on seeing it.
    view.setUrl(QUrl(base + QStringLiteral("/go")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, kWaitMs));
    // Cookies reach the view separately from the page, so a finished load is not enough to wait
    // for. Each cookie adds one equals sign, and two of the three belong to /sign_in: the one with
    // Path=/admin does not.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.cookieText().count(QLatin1Char('=')) == 2; }, kWaitMs));
    const QString text = view.cookieText();
    // Both orders are accepted, since the two cookies have equal paths and this test does not fix
    // which comes first. The HttpOnly one would be missing if the text came from the page's own
    // script.
    EXPECT_TRUE(text == QStringLiteral("session=s1; seen=1") ||
                text == QStringLiteral("seen=1; session=s1"));
    EXPECT_EQ(navigations,
              (std::vector<std::string>{(base + QStringLiteral("/go")).toStdString(),
                                        (base + QStringLiteral("/sign_in")).toStdString()}));
    EXPECT_EQ(view.url().toString(), base + QStringLiteral("/sign_in"));
    EXPECT_TRUE(view.page()->profile()->isOffTheRecord());
}

// A server whose home page "/" sets a remembered cookie (with an expiry) and a session cookie;
// its other pages set none.
class RememberingServer {
public:
    RememberingServer() {
        // No port is given, so the system picks a free one; url() reads it back from the server.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // Peeking leaves the bytes in the socket until the blank line that ends the
                // request header has arrived. A request that comes in pieces is thus read whole,
                // and its path is recorded once.
                if (!socket->peek(65536).contains("\r\n\r\n")) {
                    return;
                }
                const QByteArray request = socket->readAll();
                // The path is the second word of the request line: "GET /sign_in HTTP/1.1" gives
                // "/sign_in". Should there be no second word, value() gives an empty array instead
                // of failing.
                m_paths.append(request.split(' ').value(1));
                // The space after the slash limits the match to the home page itself; "GET
                // /sign_in" does not begin this way.
                const bool home = request.startsWith("GET / ");
                const QByteArray body = "<html><body>page</body></html>";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" +
                              QByteArray(home ? "Set-Cookie: remember=r1; Path=/; Max-Age=3600; "
                                                "HttpOnly\r\nSet-Cookie: visit=v1; Path=/\r\n"
                                              : "") +
                              "Connection: close\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url(const char* path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()) +
                    QString::fromLatin1(path));
    }

    // The paths asked for so far (the favicon's included), in order.
    const QByteArrayList& paths() const { return m_paths; }

private:
    QTcpServer m_server;
    QByteArrayList m_paths;
};

// The profile on disk keeps what the service remembers (cookies with an expiry) from one run to
// the next, not its session cookies; a sign-out forgets it on disk too.
TEST(SignInView, AProfileFolderKeepsTheRememberedSessionUntilSignOut) {
    // Shared by the three runs below and declared before them, so the folder outlives every view
    // that uses it.
    test::TempDir folder;
    const QString profile = QString::fromStdString((folder.path() / "profile").string());
    QDir().mkpath(profile);
    RememberingServer server;
    // One run of the view: shows the page and gives its cookie text once `expected` (or, for "",
    // whatever it holds after the page loaded).
    const auto run = [&](const char* path, const QString& expected, bool signOut) {
        // Lives for one call of run, so the view is gone before the next run opens the same
        // folder, as when the program is closed and started again.
        SignInView view(QStringLiteral("Nivra-Test"), profile, nullptr);
        EXPECT_TRUE(view.remembers());
        bool loaded = false;
        QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
        view.setUrl(server.url(path));
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded; }, kWaitMs));
        // The store reports cookies after the load; the check below says what arrived.
        const auto items = [](const QString& text) { return text.count(QLatin1Char('=')); };
        // The result is dropped on purpose: if cookies are missing, the caller's comparison of the
        // returned text fails and shows what was there. With nothing expected the condition is 0
        // >= 0 and holds at once.
        static_cast<void>(
            QTest::qWaitFor([&] { return items(view.cookieText()) >= items(expected); }, kWaitMs));
        const QString text = view.cookieText();
        if (signOut) {
            // The view's own text is empty straight after the call, while the database on disk
            // follows later and is waited for after the run.
            view.forgetSession();
            EXPECT_EQ(view.cookieText(), QString());
        }
        return text;
    };
    const QString first = run("/", QStringLiteral("remember=r1; visit=v1"), false);
    EXPECT_TRUE(first == QStringLiteral("remember=r1; visit=v1") ||
                first == QStringLiteral("visit=v1; remember=r1"))
        << first.toStdString();
    // The engine writes its cookie database a little after the view is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rememberedCookies(profile).size() == 1; }, kWaitMs));
    // The page /sign_in sets no cookie, so remember=r1 can come only from the folder. The visit
    // cookie had no expiry and is gone, as the single entry on disk already showed.
    EXPECT_EQ(run("/sign_in", QStringLiteral("remember=r1"), true), QStringLiteral("remember=r1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rememberedCookies(profile).isEmpty(); }, kWaitMs));
    EXPECT_EQ(run("/sign_in", QString(), false), QString());
}

// The program's own change of address while the view is hidden (another page of the window is
// shown): the service's page goes and nothing is loaded from the service until the view is
// shown again, while the cookies and the address the program asked for stay readable.
TEST(SignInView, AHiddenViewLetsThePageGoUntilItIsShownAgain) {
    RememberingServer server;
    QWidget window;
    window.resize(400, 300);
    // Declared after its parent window, so it is destroyed first and leaves the parent's list of
    // children. In the other order the window would delete an object that lives on the stack.
    SignInView view(QStringLiteral("Nivra-Test"), QString(), &window);
    view.resize(400, 300);
    std::vector<std::string> announced;
    view.signInPage()->beforeNavigation = [&](int, const QUrl& url) {
        announced.push_back(url.toString().toStdString());
    };
    int loads = 0;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool) { ++loads; });
    // Counts the requests without the icon, which the engine fetches on its own and which would
    // make the number unpredictable.
    const auto pagesAsked = [&] {
        return std::count_if(server.paths().begin(), server.paths().end(),
                             [](const QByteArray& path) { return path != "/favicon.ico"; });
    };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Shown: the address is loaded at once.
    view.goTo(server.url("/"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads == 1; }, kWaitMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.cookieText().count(QLatin1Char('=')) == 2; }, kWaitMs));
    const QString cookies = view.cookieText();
    EXPECT_EQ(pagesAsked(), 1);

    // Hidden: the page is discarded, nothing is loaded or announced; the address asked for
    // last is the view's, and its cookies are still given.
    view.hide();
    // Two addresses in a row while hidden: the later one replaces the earlier, so /sign_in must
    // never be requested.
    view.goTo(server.url("/sign_in"));
    view.goTo(server.url("/"));
    // The engine can discard a page only while it is not visible, which is why the view is hidden
    // first.
    EXPECT_EQ(view.page()->lifecycleState(), QWebEnginePage::LifecycleState::Discarded);
    EXPECT_EQ(view.address(), server.url("/"));
    EXPECT_EQ(view.cookieText(), cookies);

    // Shown again: the waiting address is asked for afresh and announced like any navigation
    // (the reactivated page's own restore of it may be announced too). Loads the hidden view
    // wrongly started would show here: more pages asked, "/sign_in" announced.
    view.show();
    // Two page requests in total: the first load and the one after showing. Finished loads may be
    // more than two, since the page's own restore can end with a report as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pagesAsked() == 2 && loads >= 2; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.url() == server.url("/"); }, kWaitMs));
    EXPECT_EQ(view.page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    // Checked again after the wait for the address, so an extra request that arrived in the
    // meantime would show.
    EXPECT_EQ(pagesAsked(), 2);
    EXPECT_EQ(view.address(), server.url("/"));
    EXPECT_EQ(view.cookieText(), cookies);
    // At least one announcement for the first load and one for the load after showing.
    ASSERT_GE(announced.size(), 2U);
    for (const std::string& address : announced) {
        EXPECT_EQ(address, server.url("/").toString().toStdString());
    }
}

// Writes a cookie database as the web engine keeps it, holding one remembered cookie.
void writeCookieDatabase(const QString& file) {
    // A named connection keeps this apart from the application's default database connection.
    const QString connection = QStringLiteral("cookie-fixture");
    {
        // The inner block ends the lives of the query and the database object before
        // removeDatabase, which expects that nothing uses the connection any more.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(file);
        ASSERT_TRUE(database.open());
        QSqlQuery query(database);
        ASSERT_TRUE(query.exec(
            QStringLiteral("CREATE TABLE cookies (host_key TEXT, name TEXT, value TEXT, path TEXT, "
                           "expires_utc INTEGER, is_secure INTEGER, is_httponly INTEGER, "
                           "is_persistent INTEGER)")));
        // Expires in 2100 (microseconds since 1601).
        ASSERT_TRUE(query.exec(
            QStringLiteral("INSERT INTO cookies VALUES ('127.0.0.1', 'remember', 'r1', '/', "
                           "15778368000000000, 0, 1, 1)")));
        database.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// A profile left by a run that crashed: its leftovers next to a sound database change nothing,
// and a database that cannot be read gives no cookie and says why, so the program starts
// signed out with the sign-in form.
TEST(SignInProfile, ACrashedRunsProfileIsReadOrRefusedWithAReason) {
    // One state of the profile folder: leave puts the files there, and readable says whether the
    // cookie must be found or a reason given.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> leave;
        bool readable;
    };
    const auto sound = [](const std::filesystem::path& folder) {
        writeCookieDatabase(QString::fromStdString((folder / "Cookies").string()));
    };
    const auto write = [](const std::filesystem::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    };
    // To SQLite an empty file is a valid database without tables, so the case without a cookie
    // table gets past opening and fails when the table is asked for.
    const Case cases[] = {
        {"sound", sound, true},
        {"stale locks and an empty journal",
         [&](const std::filesystem::path& folder) {
             sound(folder);
             write(folder / "Cookies-journal", "");
             write(folder / "lockfile", "");
             // The link's target does not exist, as with a lock whose owner is gone; creating a
             // symbolic link does not need it to.
             std::filesystem::create_symlink("gone-host-4242", folder / "SingletonLock");
         },
         true},
        {"half-written database",
         [&](const std::filesystem::path& folder) {
             sound(folder);
             // 100 bytes is the length of SQLite's file header, so the file still begins properly
             // but the pages with the tables are gone.
             std::filesystem::resize_file(folder / "Cookies", 100);
         },
         false},
        {"not a database",
         [&](const std::filesystem::path& folder) {
             // Starts like a database, but SQLite's header text ends with a zero byte, and here a
             // 0x7f follows instead.
             write(folder / "Cookies", std::string("SQLite format 3") + std::string(200, '\x7f'));
         },
         false},
        {"no cookie table",
         [&](const std::filesystem::path& folder) { write(folder / "Cookies", ""); }, false},
        {"a folder named Cookies",
         [](const std::filesystem::path& folder) {
             std::filesystem::create_directory(folder / "Cookies");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        c.leave(folder.path());
        // Filled beforehand, so the check for a readable profile shows that a success also clears
        // a reason left from an earlier call.
        QString problem = QStringLiteral("left from before");
        const auto cookies =
            rememberedCookies(QString::fromStdString(folder.path().string()), &problem);
        if (c.readable) {
            ASSERT_EQ(cookies.size(), 1);
            EXPECT_EQ(cookies.front().name(), QByteArray("remember"));
            EXPECT_EQ(problem, QString());
        } else {
            EXPECT_TRUE(cookies.isEmpty());
            // The reason must name the file concerned, whichever way the reading failed.
            EXPECT_TRUE(problem.contains(QStringLiteral("Cookies"))) << problem.toStdString();
        }
    }
    // No database at all is no problem: nothing was remembered.
    test::TempDir empty;
    QString problem = QStringLiteral("left from before");
    EXPECT_TRUE(
        rememberedCookies(QString::fromStdString(empty.path().string()), &problem).isEmpty());
    EXPECT_EQ(problem, QString());
}

TEST(SignInProfileFolder, IsMadeOwnerOnlyUnderTheDataHomeOrRefused) {
    test::TempDir home;
    // Kept so that the process environment, which later tests share, can be put back at the end.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home.path().string()));
    QString problem;
    const QString folder = signInProfileFolder(&problem);
    EXPECT_EQ(folder.toStdString(), (home.path() / "nivra" / "sign-in-profile").string());
    EXPECT_TRUE(problem.isEmpty());
    // Both levels are checked, because the outer folder is made by the same call and has to be
    // closed to others as well.
    for (const auto& made : {home.path() / "nivra", home.path() / "nivra" / "sign-in-profile"}) {
        // The mask reduces the mode to the nine read, write and execute bits, so a set-group bit
        // inherited from the parent folder does not upset the comparison.
        EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all)
            << made;
    }
    // Left too open by someone else: made owner-only again.
    std::filesystem::permissions(home.path() / "nivra", std::filesystem::perms::all);
    // Called without a place for the reason, which is optional. The folder exists already, so this
    // call has to correct its permissions and give the same path.
    EXPECT_EQ(signInProfileFolder(), folder);
    EXPECT_EQ(
        std::filesystem::status(home.path() / "nivra").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);

    // A file where the folder belongs: nothing is remembered, and the reason is given.
    test::TempDir other;
    // A plain file takes the name of the outer folder, so the profile folder cannot be made below
    // it.
    other.writeFile("nivra", "not a folder");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(other.path().string()));
    EXPECT_EQ(signInProfileFolder(&problem), QString());
    EXPECT_TRUE(problem.contains(QStringLiteral("not a folder"))) << problem.toStdString();
    // A null array means that the variable was not set at all, which differs from set but empty;
    // setting it in that case would leave behind a variable that was not there before.
    if (saved.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", saved);
    }
}

}  // namespace
}  // namespace nivra

// Google Test takes its own flags out of the arguments first, and the rest goes to the web engine
// and Qt. The engine's preparation comes before the application object and its follow-up call
// after it; the tests run last, while that object is alive.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();  // listing needs no display
    }
    nivra::prepareWebEngineProcess();
    // Declared before the application, so it outlives it: QApplication keeps referring to the
    // argument count and values for as long as it exists.
    nivra::WebEngineArguments arguments(argc, argv);
    QApplication application(arguments.count(), arguments.values());
    nivra::webEngineProcessStarted();
    return RUN_ALL_TESTS();
}
