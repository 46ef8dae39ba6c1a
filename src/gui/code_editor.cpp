#include "gui/code_editor.h"

#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>

namespace nivra {

CodeEditor::CodeEditor(QWidget* parent) : QsciScintilla(parent) {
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
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) {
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
        SendScintilla(SCI_SETTARGETRANGE, static_cast<unsigned long>(start), static_cast<long>(end));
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

int CodeEditor::topTextLine() {
    const auto topDisplayLine = SendScintilla(SCI_GETFIRSTVISIBLELINE);
    return static_cast<int>(SendScintilla(SCI_DOCLINEFROMVISIBLE, topDisplayLine));
}

}  // namespace nivra
