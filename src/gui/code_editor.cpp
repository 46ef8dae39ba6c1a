#include "gui/code_editor.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <algorithm>
#include <QWheelEvent>

#include "gui/editor_indicators.h"
#include "prose/paragraph.h"

namespace nivra {

namespace {

// QScintilla's accessible text tells every caret move by the caret's character offset from
// the start of the note, counted anew each time (some 13 ms a key in the middle of a 5 MiB
// note, bench/find). Qt makes an editor's accessible interface on its first focus even with
// no assistive technology listening, so without one the editor gets the widget's plain
// interface instead; with one, QScintilla's own. (QScintilla counts the offset of every
// insert and delete too, listener or not; that half it keeps.)
QAccessibleInterface* plainWhenUnheard(const QString&, QObject* object) {
    if (QAccessible::isActive() || qobject_cast<CodeEditor*>(object) == nullptr) {
        return nullptr;
    }
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::EditableText);
}

}  // namespace

CodeEditor::CodeEditor(QWidget* parent) : QsciScintilla(parent) {
    // After QScintilla's factory (installed as the first editor is made): asked first.
    static const bool installed = [] {
        QAccessible::installFactory(plainWhenUnheard);
        return true;
    }();
    (void)installed;
    setUtf8(true);
    setEolMode(QsciScintilla::EolUnix);
    setEolVisibility(false);
    setWrapMode(QsciScintilla::WrapWord);
    // QScintilla keeps the laid-out form of every line of the document (Scintilla's document
    // level), which with wrapped lines is about 16 MiB for a 1 MiB note. Wrapping needs only
    // each line's height, which Scintilla keeps apart; the visible page's lines are enough to
    // keep laid out for drawing and typing.
    SendScintilla(SCI_SETLAYOUTCACHE, SC_CACHE_PAGE);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setMarginWidth(0, 0);
    setMarginWidth(1, 0);
    setFrameShape(QFrame::NoFrame);
    // Zooming belongs to the window's zoom keys, which remember it; the editor's own bindings
    // (Ctrl++, Ctrl+-, Ctrl+/) would change it unremembered and keep the keys from the window.
    for (int key : {Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Slash, Qt::Key_Equal}) {
        if (QsciCommand* bound = standardCommands()->boundTo(static_cast<int>(Qt::CTRL) | key)) {
            bound->setKey(0);
        }
    }
    m_spelling = new EditorSpelling(this);
    // A scroll brings other lines into view: they are checked once the view rests.
    connect(this, &CodeEditor::updated, m_spelling, &EditorSpelling::viewUpdated);
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) {
        dimAroundCaret(false);
        if (m_updatePending) {
            return;
        }
        m_updatePending = true;
        // Reported from the event loop, not from inside Scintilla's painting.
        QTimer::singleShot(0, this, [this] {
            m_updatePending = false;
            emit updated();
        });
    });
}

std::string CodeEditor::utf8Text() const {
    const QByteArray bytes = text().toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void CodeEditor::setUtf8Text(std::string_view utf8) {
    m_largeStepInHistory = false;
    setText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

namespace {

// A change this large has its lines wrapped lazily (see replaceSpan).
constexpr std::size_t kLargeChangeBytes = 64 * 1024;

}  // namespace

template <class Change>
void CodeEditor::unwrappedWhile(bool large, Change change) {
    const WrapMode wrap = wrapMode();
    if (!large || wrap == WrapNone) {
        change();
        return;
    }
    const long firstVisible = topTextLine();
    setWrapMode(WrapNone);
    change();
    setWrapMode(wrap);
    // Wrapping again keeps the top text line where it was.
    SendScintilla(SCI_SETFIRSTVISIBLELINE,
                  static_cast<unsigned long>(SendScintilla(SCI_VISIBLEFROMDOCLINE, firstVisible)));
}

void CodeEditor::replaceSpan(std::size_t start, std::size_t end, std::string_view text) {
    const bool large = end - start >= kLargeChangeBytes || text.size() >= kLargeChangeBytes;
    m_largeStepInHistory = m_largeStepInHistory || large;
    unwrappedWhile(large, [&] {
        beginUndoAction();
        SendScintilla(SCI_SETTARGETRANGE, static_cast<unsigned long>(start),
                      static_cast<long>(end));
        SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(text.size()), text.data());
        endUndoAction();
    });
}

void CodeEditor::undo() {
    unwrappedWhile(m_largeStepInHistory, [this] { QsciScintilla::undo(); });
}

void CodeEditor::redo() {
    unwrappedWhile(m_largeStepInHistory, [this] { QsciScintilla::redo(); });
}

void CodeEditor::insertAtCaret(std::string_view utf8) {
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    const std::string bytes(utf8);
    SendScintilla(SCI_INSERTTEXT, static_cast<unsigned long>(caret), bytes.c_str());
    const long end = caret + static_cast<long>(bytes.size());
    // The caret ends after the text with nothing selected: a selection kept around the caret
    // would take in the inserted text, and the next keystroke would replace it.
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(end), end);
}

void CodeEditor::replaceRange(std::size_t start, std::size_t length, std::string_view utf8) {
    const auto size = static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH));
    start = std::min(start, size);
    length = std::min(length, size - start);
    const std::string bytes(utf8);
    // Scintilla puts a caret that stood right after the replaced text at its start: the writer
    // who pasted and typed on would go on typing in front of the link. Each end of the
    // selection after the range moves with the text; one inside it goes to its start.
    const auto moved = [&](long at) {
        const auto position = static_cast<std::size_t>(at);
        if (position >= start + length) {
            return static_cast<long>(position - length + bytes.size());
        }
        return static_cast<long>(std::min(position, start));
    };
    const long anchor = moved(SendScintilla(SCI_GETANCHOR));
    const long caret = moved(SendScintilla(SCI_GETCURRENTPOS));
    SendScintilla(SCI_SETTARGETRANGE, static_cast<unsigned long>(start),
                  static_cast<long>(start + length));
    SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()), bytes.c_str());
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(anchor), caret);
}

void CodeEditor::paste() {
    const QMimeData* clipboard = QApplication::clipboard()->mimeData();
    if (clipboard != nullptr && pasteFilter && pasteFilter(*clipboard)) {
        return;
    }
    QsciScintilla::paste();
}

void CodeEditor::pastePlainText() {
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty()) {
        replaceSelectedText(text);
    }
}

void CodeEditor::dragEnterEvent(QDragEnterEvent* event) {
    if (dropAccepted && dropAccepted(*event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QsciScintilla::dragEnterEvent(event);
}

void CodeEditor::dragMoveEvent(QDragMoveEvent* event) {
    if (dropAccepted && dropAccepted(*event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QsciScintilla::dragMoveEvent(event);
}

void CodeEditor::dropEvent(QDropEvent* event) {
    if (dropFilter && dropFilter(*event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QsciScintilla::dropEvent(event);
}

void CodeEditor::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    if (menu == nullptr) {
        return;
    }
    // The word under the pointer, or at the caret for the menu key.
    long position = SendScintilla(SCI_GETCURRENTPOS);
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QPoint at = viewport()->mapFrom(this, event->pos());
        position = SendScintilla(SCI_POSITIONFROMPOINTCLOSE, static_cast<unsigned long>(at.x()),
                                 static_cast<long>(at.y()));
    }
    if (position >= 0) {
        addSpellingItems(*menu, position);
    }
    if (exportPdf) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("导出为 PDF…"), this, [this] { exportPdf(); });
    }
    if (exportHtml) {
        menu->addAction(QStringLiteral("导出为 HTML…"), this, [this] { exportHtml(); });
    }
    if (print) {
        menu->addAction(QStringLiteral("打印…"), this, [this] { print(); });
    }
    if (showOutline && outlineShown) {
        menu->addSeparator();
        QAction* outline = menu->addAction(QStringLiteral("大纲"));
        outline->setCheckable(true);
        outline->setChecked(outlineShown());
        connect(outline, &QAction::toggled, this, [this](bool on) { showOutline(on); });
    }
    menu->exec(event->globalPos());
    delete menu;
}

void CodeEditor::addSpellingItems(QMenu& menu, long position) {
    const std::optional<EditorSpelling::Misspelling> found = m_spelling->misspellingAt(position);
    if (!found) {
        return;
    }
    QAction* first = menu.actions().value(0);
    const auto addBefore = [&](const QString& text, std::function<void()> run) {
        auto* action = new QAction(text, &menu);
        connect(action, &QAction::triggered, this, std::move(run));
        menu.insertAction(first, action);
        return action;
    };
    for (const QString& suggestion : found->suggestions) {
        QAction* action = addBefore(suggestion, [this, start = found->start, end = found->end,
                                                 suggestion] {
            const QByteArray utf8 = suggestion.toUtf8();
            replaceSpan(static_cast<std::size_t>(start), static_cast<std::size_t>(end),
                        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        });
        QFont bold = action->font();
        bold.setBold(true);
        action->setFont(bold);
    }
    if (found->suggestions.isEmpty()) {
        addBefore(QStringLiteral("（没有拼写建议）"), [] {})->setEnabled(false);
    }
    addBefore(QStringLiteral("添加“%1”到词典").arg(found->word),
              [this, word = found->word] { m_spelling->addToDictionary(word); });
    menu.insertSeparator(first);
}

bool CodeEditor::refused(int code) const {
    if (!characterFilter) {
        return false;
    }
    const std::optional<bool> answer = characterFilter(code);
    return answer.has_value() && !*answer;
}

void CodeEditor::keyPressEvent(QKeyEvent* event) {
    int code = 0;
    const QString typed = event->text();
    const auto modifiers = event->modifiers();
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier) &&
        event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
        code = event->key() - Qt::Key_A + 1;  // the control character the keys stand for
    } else if (!typed.isEmpty()) {
        code = static_cast<int>(typed.toUcs4().value(0));
    }
    if (code != 0 && refused(code)) {
        event->accept();
        return;
    }
    // Scintilla's own keys for these would skip the overrides.
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        event->matches(QKeySequence::Undo) ? undo() : redo();
        event->accept();
        return;
    }
    // Scintilla's own key map pastes without asking paste(): the filter sees Ctrl+V here.
    if (event->matches(QKeySequence::Paste)) {
        event->accept();
        paste();
        return;
    }
    if (event->key() == Qt::Key_V &&
        (modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) ==
            (Qt::ControlModifier | Qt::ShiftModifier)) {
        event->accept();
        pastePlainText();
        return;
    }
    QsciScintilla::keyPressEvent(event);
}

void CodeEditor::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    if (commit.isEmpty() || !characterFilter) {
        QsciScintilla::inputMethodEvent(event);
        return;
    }
    QString kept;
    for (char32_t c : commit.toUcs4()) {
        if (!refused(static_cast<int>(c))) {
            kept += QString::fromUcs4(&c, 1);
        }
    }
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QsciScintilla::inputMethodEvent(&filtered);
}

void CodeEditor::wheelEvent(QWheelEvent* event) {
    // Ctrl with the wheel would zoom past the remembered zoom (see the constructor).
    if (event->modifiers() & Qt::ControlModifier) {
        event->ignore();
        return;
    }
    QsciScintilla::wheelEvent(event);
}

void CodeEditor::applyLook(const Look& look) {
    const EditorColours& c = themeColours(look.theme).editor;
    const auto q = [](Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); };
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!look.editorFontFamily.empty()) {
        font.setFamily(QString::fromStdString(look.editorFontFamily));
    }
    if (look.editorFontSize > 0) {
        font.setPointSize(look.editorFontSize);
    }
    setFont(font);
    // Without a lexer the text is drawn in style 0, which QScintilla's setColor and setPaper
    // set apart from the default style: the default style gets the colours and is copied to
    // every style, then both calls keep QScintilla's own record of them in step.
    SendScintilla(SCI_STYLESETFORE, STYLE_DEFAULT, q(c.ink));
    SendScintilla(SCI_STYLESETBACK, STYLE_DEFAULT, q(c.paper));
    SendScintilla(SCI_STYLECLEARALL);
    setPaper(q(c.paper));
    setColor(q(c.ink));
    setCaretForegroundColor(q(c.caret));
    setSelectionBackgroundColor(q(c.selection));
    setSelectionForegroundColor(q(c.selectedInk));
    setMarginsBackgroundColor(q(c.margin));
    setMarginsForegroundColor(q(c.marginInk));
    // The current line is marked in the dark theme only: the light one keeps the editor as it
    // always looked.
    setCaretLineVisible(look.theme == Theme::Dark);
    setCaretLineBackgroundColor(q(c.currentLine));
    zoomTo(look.editorZoom);
    // Faint, not gone: halfway between the ink and the paper.
    const auto blend = [](std::uint8_t a, std::uint8_t b) { return (a * 45 + b * 55) / 100; };
    SendScintilla(SCI_INDICSETSTYLE, editor_indicators::kDimmed, INDIC_TEXTFORE);
    SendScintilla(
        SCI_INDICSETFORE, editor_indicators::kDimmed,
        QColor(blend(c.ink.r, c.paper.r), blend(c.ink.g, c.paper.g), blend(c.ink.b, c.paper.b)));
    SendScintilla(SCI_INDICSETSTYLE, editor_indicators::kMisspelt, INDIC_SQUIGGLEPIXMAP);
    SendScintilla(SCI_INDICSETFORE, editor_indicators::kMisspelt, q(c.misspelt));
    m_spelling->setEnabled(look.spelling);
    m_look = look;
    arrangeFocus();
}

void CodeEditor::setFocusMode(bool on) {
    if (on == m_focusMode) {
        return;
    }
    m_focusMode = on;
    arrangeFocus();
}

void CodeEditor::resizeEvent(QResizeEvent* event) {
    QsciScintilla::resizeEvent(event);
    if (m_focusMode) {
        arrangeFocus();
    }
}

void CodeEditor::arrangeFocus() {
    // Scintilla's own defaults when focus mode is off: one pixel each side, the caret kept
    // in view evenly, no scrolling past the last line.
    long side = 1;
    long caretPolicy = CARET_EVEN;
    long caretSlop = 0;
    bool pastEnd = false;
    if (m_focusMode) {
        const QByteArray digits(kFocusColumn, '0');
        const long column = SendScintilla(SCI_TEXTWIDTH, STYLE_DEFAULT, digits.constData());
        side = std::max(1L, (viewport()->width() - column) / 2);
        if (m_look.typewriterScrolling) {
            // Unwanted zones of half a screen above and below leave the caret one place: the
            // middle line. Scrolling past the end lets the last lines come there too.
            const long lines = SendScintilla(SCI_LINESONSCREEN);
            caretPolicy = CARET_SLOP | CARET_STRICT | CARET_EVEN;
            caretSlop = std::max(0L, (lines - 1) / 2);
            pastEnd = true;
        }
    }
    SendScintilla(SCI_SETMARGINLEFT, 0UL, side);
    SendScintilla(SCI_SETMARGINRIGHT, 0UL, side);
    SendScintilla(SCI_SETYCARETPOLICY, static_cast<unsigned long>(caretPolicy), caretSlop);
    SendScintilla(SCI_SETENDATLASTLINE, static_cast<unsigned long>(!pastEnd));
    // Nothing but the text in focus mode: no scroll bar beside it.
    SendScintilla(SCI_SETVSCROLLBAR, static_cast<unsigned long>(!m_focusMode));
    if (m_focusMode && m_look.typewriterScrolling) {
        SendScintilla(SCI_SCROLLCARET);
    }
    dimAroundCaret(true);
}

void CodeEditor::dimAroundCaret(bool force) {
    const bool dimming = m_focusMode && m_look.dimOtherParagraphs;
    // Outside focus mode each keystroke costs nothing here.
    if (!dimming && !m_dimPainted && !force) {
        return;
    }
    const long length = SendScintilla(SCI_GETLENGTH);
    long start = 0;
    long end = length;
    if (dimming) {
        const long caretLine =
            SendScintilla(SCI_LINEFROMPOSITION, SendScintilla(SCI_GETCURRENTPOS));
        const auto lineCount = static_cast<int>(SendScintilla(SCI_GETLINECOUNT));
        const LineSpan paragraph =
            paragraphAround(static_cast<int>(caretLine), lineCount, [this](int line) {
                return SendScintilla(SCI_GETLINEINDENTPOSITION, static_cast<unsigned long>(line)) ==
                       SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
            });
        start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(paragraph.first));
        end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(paragraph.last));
    }
    // Painting the indicator raises another update: nothing is painted again unless the
    // paragraph or the text changed.
    if (!force && start == m_dimmedStart && end == m_dimmedEnd && length == m_dimmedLength) {
        return;
    }
    m_dimmedStart = start;
    m_dimmedEnd = end;
    m_dimmedLength = length;
    SendScintilla(SCI_SETINDICATORCURRENT, editor_indicators::kDimmed);
    SendScintilla(SCI_INDICATORCLEARRANGE, 0UL, length);
    m_dimPainted = dimming;
    if (dimming) {
        SendScintilla(SCI_INDICATORFILLRANGE, 0UL, start);
        SendScintilla(SCI_INDICATORFILLRANGE, static_cast<unsigned long>(end), length - end);
    }
}

int CodeEditor::topTextLine() {
    const auto topDisplayLine = SendScintilla(SCI_GETFIRSTVISIBLELINE);
    return static_cast<int>(SendScintilla(SCI_DOCLINEFROMVISIBLE, topDisplayLine));
}

}  // namespace nivra
