/*
 * Lets a test script run the program from outside: it reads command lines from standard input or a
 * named path and answers on standard output. The socket notifier calls readInput, which collects
 * bytes into whole lines and passes them to handle, and handle acts on the widgets and replies
 * through say. Work runs on the GUI thread inside the event loop, so actions that may open a modal
 * dialog are put off with a zero timer and answered beforehand. Page texts are answered later,
 * from the web engine's callback.
 */
#include "gui/test_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTextDocument>
#include <QCryptographicHash>
#include <QListWidget>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>

#include "gui/main_window.h"
#include "gui/qt_toolkit.h"

// QtGui's own entry for a key press that may be a shortcut (the one QTest uses): true when a
// shortcut took the key.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

namespace nivra {

namespace {

// QJsonDocument takes an array or object at the top, so the text is wrapped in an array and the
// brackets cut off again: ["a"] leaves "a" with its quotes, and line breaks inside are escaped,
// which keeps an answer on one line.
QString jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));  // strip the brackets
}

}  // namespace

// The setting "1" means standard input; another value is a path, normally a FIFO. O_NONBLOCK lets
// a FIFO be opened for reading before it has a writer, where a plain open would hang the program's
// start. A failed open gives -1, which leaves the notifier disabled.
int TestDriver::openInput() {
    const QByteArray setting = qgetenv("NIVRA_TEST_DRIVER");
    if (setting == "1") {
        return STDIN_FILENO;
    }
    return ::open(setting.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// Members are initialised in the order the class declares them, so m_inputFd must be declared
// before m_input, which is built from it.
TestDriver::TestDriver(QtToolkit& toolkit)
    : m_toolkit(toolkit), m_inputFd(openInput()), m_input(m_inputFd, QSocketNotifier::Read) {
    if (m_inputFd != STDIN_FILENO && m_inputFd >= 0) {
        // Holding a write end of the FIFO keeps it from reaching end of file when a script closes
        // its own end. Without it, read would return 0 after the first such script and readInput
        // would stop listening for good.
        m_keepOpenFd = ::open(qgetenv("NIVRA_TEST_DRIVER").constData(), O_WRONLY | O_CLOEXEC);
    }
    m_input.setEnabled(m_inputFd >= 0);
    connect(&m_input, &QSocketNotifier::activated, this, [this] { readInput(); });
}

TestDriver::~TestDriver() {
    // The notifier is switched off before the descriptor is closed, so it does not watch a number
    // that the system may hand out again.
    m_input.setEnabled(false);
    // Standard input belongs to the process and stays open; -1 was never opened.
    if (m_inputFd > STDIN_FILENO) {
        ::close(m_inputFd);
    }
    if (m_keepOpenFd >= 0) {
        ::close(m_keepOpenFd);
    }
}

bool TestDriver::wanted() {
    return !qEnvironmentVariableIsEmpty("NIVRA_TEST_DRIVER");
}

void TestDriver::say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Standard output into a pipe is buffered in blocks; without the flush a script would wait for
    // an answer still held in memory.
    std::fflush(stdout);
}

void TestDriver::readInput() {
    char chunk[4096];
    // One read for each activation: the notifier fires again while bytes are left, and a second
    // read here could block on standard input.
    const ssize_t got = ::read(m_inputFd, chunk, sizeof chunk);
    if (got <= 0) {
        m_input.setEnabled(false);  // input closed
        return;
    }
    // A read may end in the middle of a line or of a UTF-8 character, so bytes are kept until
    // their newline arrives and decoded only as a whole line. "sta" followed by "te\npa" runs
    // "state" and keeps "pa".
    m_buffer.append(chunk, static_cast<qsizetype>(got));
    for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
        const QString line = QString::fromUtf8(m_buffer.left(end)).trimmed();
        // The line leaves the buffer before it is handled: handling may run a nested event loop
        // that calls readInput again, and a line still in the buffer would then run twice. The
        // loop also searches afresh each time, so it copes with lines taken meanwhile.
        m_buffer.remove(0, end + 1);
        if (!line.isEmpty()) {
            handle(line);
        }
    }
}

// Splits at the first space and keeps the rest whole: "screenshot /tmp/a.png about" gives the
// command "screenshot" and the argument "/tmp/a.png about". The main window may be null, so the
// branches that use it test for that first.
void TestDriver::handle(const QString& line) {
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    const QString argument = line.section(QLatin1Char(' '), 1);
    MainWindow* main = m_toolkit.mainWindow();
    if (command == QLatin1String("state")) {
        QJsonObject state;
        if (main != nullptr) {
            QJsonArray tabs;
            for (int i = 0; i < main->高级选择夹->count(); ++i) {
                tabs.append(main->高级选择夹->caption(i));
            }
            state[QStringLiteral("title")] = main->windowTitle();
            state[QStringLiteral("tabs")] = tabs;
            state[QStringLiteral("page")] = main->高级选择夹->currentIndex();
            state[QStringLiteral("width")] = main->width();
            state[QStringLiteral("height")] = main->height();
            state[QStringLiteral("visible")] = main->isVisible();
            state[QStringLiteral("focusMode")] = main->专注模式->active();
            state[QStringLiteral("titleBox")] = main->编辑框_title->text();
        }
        QWidget* modal = QApplication::activeModalWidget();
        // The cast gives null for a null widget as well as for a dialog of another class, so
        // "modal" is then "" and "modalWindow" tells the two cases apart by the title, if there is
        // one.
        auto* box = qobject_cast<QMessageBox*>(modal);
        state[QStringLiteral("modal")] = box != nullptr ? box->text() : QString();
        // Any other window holding the keys (a dialog of the program's own) by its title.
        state[QStringLiteral("modalWindow")] = modal != nullptr ? modal->windowTitle() : QString();
        say("state " + QJsonDocument(state).toJson(QJsonDocument::Compact).toStdString());
    } else if (command == QLatin1String("nav-text") || command == QLatin1String("preview-text")) {
        // The text a page shows: the navigation bar's, or the preview's.
        QFrame* frame = nullptr;
        if (main != nullptr) {
            frame = command == QLatin1String("nav-text") ? main->外形框_nav : main->外形框_视图;
        }
        auto* view = frame != nullptr ? frame->findChild<QWebEngineView*>() : nullptr;
        const std::string answer = command.toStdString();
        if (view == nullptr) {
            say(answer + " null");
            return;
        }
        // The script's result arrives after this call has returned, so the lambda holds its own
        // copy of the answer's prefix. Answers to later commands may be printed before this one.
        view->page()->runJavaScript(
            QStringLiteral("document.body ? document.body.innerText : ''"),
            [answer](const QVariant& result) {
                say(answer + " " + jsonString(result.toString()).toStdString());
            });
    } else if (command == QLatin1String("screenshot")) {
        // The window as Qt renders it, web views included: MainWindow, or the named one.
        const QString path = argument.section(QLatin1Char(' '), 0, 0);
        const QString window = argument.section(QLatin1Char(' '), 1);
        // A window name other than "about" or "syntax", or none, leaves the main window chosen.
        // The path ends at the first space, so it cannot contain one.
        QWidget* shown = main;
        if (window == QLatin1String("about")) {
            shown = m_toolkit.aboutWindow();
        } else if (window == QLatin1String("syntax")) {
            shown = m_toolkit.syntaxWindow();
        }
        const bool saved =
            shown != nullptr && shown->isVisible() && shown->grab().save(path, "PNG");
        say(saved ? "screenshot ok" : "screenshot failed");
    } else if (command == QLatin1String("click")) {
        // A click on the MainWindow button of that object name (the control's own name).
        auto* button = main != nullptr ? main->findChild<QAbstractButton*>(argument) : nullptr;
        if (button == nullptr) {
            say("click none");
            return;
        }
        say("click ok");
        // Queued, since the click may open a modal dialog whose loop returns only when it is
        // answered; this way handle returns first and the script can go on sending commands. With
        // the button as the timer's context, the click is dropped if the button is deleted before
        // then.
        QTimer::singleShot(0, button, &QAbstractButton::click);
    } else if (command == QLatin1String("screen")) {
        // The window's area of the screen, as a display shows it.
        bool saved = false;
        if (main != nullptr && main->isVisible()) {
            const QRect area(main->mapToGlobal(QPoint(0, 0)), main->size());
            // The whole argument is the path here, so unlike the path of "screenshot" it may
            // contain spaces.
            saved = main->screen()
                        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                        .save(argument, "PNG");
        }
        say(saved ? "screen ok" : "screen failed");
    } else if (command == QLatin1String("wke-js")) {
        // What a user does on the sign-in page (fill in and send the form), as a script.
        if (main != nullptr) {
            main->wke->page()->runJavaScript(argument);
        }
        // Says that the script was handed over, not that it has run; the same line comes when
        // there is no main window.
        say("wke-js done");
    } else if (command == QLatin1String("page")) {
        // As a click on the tab: the about-to-change handler may refuse it.
        m_toolkit.setCurrentPage(argument.toInt());
        // Reports the page current after the request, so a refusal shows as the old number. An
        // argument that is not a number asks for page 0.
        say("page " + std::to_string(m_toolkit.currentPage()));
    } else if (command == QLatin1String("edit-type") || command == QLatin1String("edit-title")) {
        // Text as an input method commits it (Chinese, emoji), line breaks as the Return key.
        const QString text =
            QJsonDocument::fromJson("[" + argument.toUtf8() + "]").array().at(0).toString();
        const bool title = command == QLatin1String("edit-title");
        QWidget* target = main == nullptr ? nullptr
                          : title         ? static_cast<QWidget*>(main->编辑框_title)
                                          : static_cast<QWidget*>(main->代码编辑框);
        if (target == nullptr) {
            say(command.toStdString() + " none");
            return;
        }
        if (title) {
            main->编辑框_title->selectAll();  // the new title replaces the old one
        }
        // The argument is a JSON string, which lets a one-line command carry line breaks. The text
        // "a\n\nb" splits into "a", "" and "b", sent as commit a, Return, Return, commit b; empty
        // pieces commit nothing. An argument that does not parse gives an empty text, so nothing
        // is typed.
        const QStringList pieces = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier,
                                QStringLiteral("\r"));
                QApplication::sendEvent(target, &press);
            }
            if (!pieces[i].isEmpty()) {
                QInputMethodEvent commit;
                commit.setCommitString(pieces[i]);
                QApplication::sendEvent(target, &commit);
            }
        }
        say(command.toStdString() + " ok");
    } else if (command == QLatin1String("edit-key")) {
        // "backspace N" or "end": keys pressed in the code editor.
        const QString key = argument.section(QLatin1Char(' '), 0, 0);
        // "backspace 3" presses three times; a missing, zero, negative or unreadable count gives
        // 1.
        const int times = std::max(1, argument.section(QLatin1Char(' '), 1, 1).toInt());
        if (main == nullptr) {
            say("edit-key none");
            return;
        }
        for (int i = 0; i < times; ++i) {
            // A key name other than "end" is taken as Backspace. "end" is sent with Ctrl, which
            // asks for the end of the document and not of the line.
            QKeyEvent press(QEvent::KeyPress,
                            key == QLatin1String("end") ? Qt::Key_End : Qt::Key_Backspace,
                            key == QLatin1String("end") ? Qt::ControlModifier : Qt::NoModifier);
            QApplication::sendEvent(main->代码编辑框, &press);
        }
        say("edit-key ok");
    } else if (command == QLatin1String("keys")) {
        // A key combination ("Ctrl+F", "Shift+Return", "Escape") pressed where the focus is,
        // shortcuts first, as a keyboard delivers it.
        const QKeySequence sequence(argument);
        QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget()
                                                                 : static_cast<QWidget*>(main);
        if (sequence.isEmpty() || target == nullptr) {
            say("keys none");
            return;
        }
        // Only the first combination of a sequence is pressed: "Ctrl+K, Ctrl+C" sends Ctrl+K
        // alone.
        const QKeyCombination combination = sequence[0];
        const int key = static_cast<int>(combination.key());
        const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
        // Only printable ASCII keys without modifiers other than Shift carry text, as typing does:
        // "F" gives "f", while "Ctrl+F" and "Escape", whose key code lies far above 0x7F, give
        // none.
        const QString text =
            (mods & ~Qt::ShiftModifier) == Qt::NoModifier && key < 0x80 && key >= 0x20
                ? QString(QChar(key)).toLower()
                : QString();
        // When a shortcut took the key, no press or release follows; otherwise the same key could
        // act twice.
        if (!qt_sendShortcutOverrideEvent(target, 0, key, mods, text, false, 1)) {
            QKeyEvent press(QEvent::KeyPress, key, mods, text);
            QApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, key, mods, text);
            QApplication::sendEvent(target, &release);
        }
        say("keys ok");
    } else if (command == QLatin1String("focus")) {
        // The window activated and the focus given to the widget of that object name.
        // "preview": the preview's engine view, which has no name of its own.
        QWidget* widget = main == nullptr ? nullptr
                          : argument == QLatin1String("preview")
                              ? main->外形框_视图->findChild<QWebEngineView*>()
                              : main->findChild<QWidget*>(argument);
        if (widget == nullptr) {
            say("focus none");
            return;
        }
        // Focus set in an inactive window takes effect only once that window becomes active, so
        // activation is asked for first. The answer means that both were requested.
        main->activateWindow();
        widget->setFocus(Qt::OtherFocusReason);
        say("focus ok");
    } else if (command == QLatin1String("type")) {
        // Text committed into whatever has the focus (the find field, the outline's filter).
        const QString text =
            QJsonDocument::fromJson("[" + argument.toUtf8() + "]").array().at(0).toString();
        // Unlike "keys", this has no fallback to the main window: text needs a widget that holds
        // the focus.
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr) {
            say("type none");
            return;
        }
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(target, &commit);
        say("type ok");
    } else if (command == QLatin1String("find-state")) {
        // The find bars and the outline as the writer sees them (their own texts, the places).
        QJsonObject state;
        if (main != nullptr) {
            state[QStringLiteral("bar")] = main->查找栏->isVisible();
            state[QStringLiteral("replacing")] = main->查找栏->replacing();
            state[QStringLiteral("status")] = main->查找栏->status();
            state[QStringLiteral("previewBar")] = main->预览查找栏->isVisible();
            state[QStringLiteral("previewStatus")] = main->预览查找栏->status();
            state[QStringLiteral("outline")] = main->大纲->isVisible();
            QJsonArray shown;
            for (int row = 0; row < main->大纲->list()->count(); ++row) {
                // Hidden rows are left out, so the list shows what remains after filtering.
                if (!main->大纲->list()->item(row)->isHidden()) {
                    shown.append(main->大纲->list()->item(row)->text().trimmed());
                }
            }
            state[QStringLiteral("outlineItems")] = shown;
            // The search box of page 1: its results (their labels' plain text), status line.
            QJsonArray results;
            QListWidget* list = main->搜索->results();
            for (int row = 0; row < list->count(); ++row) {
                // A row whose widget is not a label still adds an empty text, which keeps
                // positions in the answer equal to rows in the list.
                auto* label = qobject_cast<QLabel*>(list->itemWidget(list->item(row)));
                QTextDocument document;
                document.setHtml(label != nullptr ? label->text() : QString());
                results.append(document.toPlainText());
            }
            state[QStringLiteral("searchResults")] = results;
            state[QStringLiteral("searchEnabled")] = main->搜索->box()->isEnabled();
            state[QStringLiteral("searchStatus")] =
                main->搜索->findChild<QLabel*>(QStringLiteral("搜索状态"))->text();
            state[QStringLiteral("findText")] = main->查找栏->findField()->text();
            // The index is checked against the list because item() gives null for a row that does
            // not exist; with no valid mark the answer is "".
            const int marked = main->大纲->marked();
            state[QStringLiteral("outlineMarked")] =
                marked >= 0 && marked < main->大纲->list()->count()
                    ? main->大纲->list()->item(marked)->text().trimmed()
                    : QString();
            CodeEditor* editor = main->代码编辑框;
            state[QStringLiteral("topLine")] = editor->topTextLine();
            // Scintilla gives positions as byte offsets, not characters, and the start is the
            // smaller of the two whichever way the selection was made.
            state[QStringLiteral("selection")] = QJsonArray{
                static_cast<qint64>(
                    editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART)),
                static_cast<qint64>(editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND))};
            QWidget* focus = QApplication::focusWidget();
            // A focused widget without an object name gives "", the same as no focus at all.
            state[QStringLiteral("focus")] = focus != nullptr ? focus->objectName() : QString();
        }
        say("find-state " + QJsonDocument(state).toJson(QJsonDocument::Compact).toStdString());
    } else if (command == QLatin1String("editor-digest")) {
        // The editor's bytes, as their SHA-256 and length: checked byte for byte, never shown.
        if (main == nullptr) {
            say("editor-digest none");
            return;
        }
        const std::string text = main->代码编辑框->utf8Text();
        // The view only points at the bytes of text, so text must outlive the hash call. The
        // length sent after the digest counts bytes too, not characters.
        const QByteArray digest = QCryptographicHash::hash(
            QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
            QCryptographicHash::Sha256);
        say("editor-digest " + digest.toHex().toStdString() + " " + std::to_string(text.size()));
    } else if (command == QLatin1String("close")) {
        if (main != nullptr) {
            // Queued because closing may ask a question in a modal box; the script must still be
            // able to send "answer" while that box is open.
            QTimer::singleShot(0, main, [main] { main->close(); });
        }
        say("close requested");
    } else if (command == QLatin1String("answer")) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            say("answer none");
            return;
        }
        // yes or no, or the caption of one of a question's own buttons.
        QAbstractButton* button = nullptr;
        if (argument == QLatin1String("yes") || argument == QLatin1String("no")) {
            // button() gives null when the box does not offer that standard button, which ends in
            // "answer none" below.
            button =
                box->button(argument == QLatin1String("yes") ? QMessageBox::Yes : QMessageBox::No);
        } else {
            for (QAbstractButton* offered : box->buttons()) {
                // The caption must match exactly, including any "&" that marks a shortcut letter;
                // if two buttons share it, the last one wins.
                button = offered->text() == argument ? offered : button;
            }
        }
        if (button == nullptr) {
            say("answer none");
            return;
        }
        say("answer ok");
        // Queued so that this call returns before the click ends the box it may be running under.
        QTimer::singleShot(0, button, &QAbstractButton::click);
    } else {
        // Unknown commands are answered too, so a script waiting for a line does not hang on a
        // misspelt one.
        say("unknown " + command.toStdString());
    }
}

}  // namespace nivra
