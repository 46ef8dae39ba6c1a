#pragma once

// 代码编辑框: a Scintilla editor holding UTF-8 text with line-feed line ends. Its update
// notification (text, selection or scroll position changed; Scintilla sends it while painting,
// so not while the editor is hidden) is reported once per burst, from the event loop. Typed
// characters are offered to a filter first, which may refuse them.

#include <Qsci/qsciscintilla.h>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/look.h"
#include "gui/editor_spelling.h"

namespace nivra {

class CodeEditor : public QsciScintilla {
    Q_OBJECT

public:
    explicit CodeEditor(QWidget* parent = nullptr);

    std::string utf8Text() const;
    void setUtf8Text(std::string_view utf8);
    void insertAtCaret(std::string_view utf8);
    // Replaces `length` bytes at `start` (clipped to the text); the caret moves with the text.
    void replaceRange(std::size_t start, std::size_t length, std::string_view utf8);
    // The text line (from 0) of the top display line.
    int topTextLine();
    // Bytes [start, end) become `text` as one undo step; every other byte stays. With word
    // wrap on, Scintilla measures every line of a large changed span again at once (seconds
    // for a 5 MiB span); wrap is off for a large change and on again after it, which wraps
    // the visible lines at once and the rest when idle. Undo and redo of such a step do the
    // same (undo, redo, and their keys).
    void replaceSpan(std::size_t start, std::size_t end, std::string_view text);
    void undo() override;
    void redo() override;
    // Ctrl+V and the context menu's paste: offered the clipboard's data first (a picture, which
    // is no text); true when it took it.
    std::function<bool(const QMimeData& mime)> pasteFilter;
    // A drop: offered first; true when it took it (local files).
    std::function<bool(const QMimeData& mime)> dropFilter;
    // The context menu's export item; no item when empty.
    std::function<void()> exportPdf;
    std::function<void()> exportHtml;
    std::function<void()> print;
    // The context menu's outline item, ticked while the outline panel is shown; none when empty.
    std::function<bool()> outlineShown;
    std::function<void(bool shown)> showOutline;
    // Whether a drag brings what dropFilter takes.
    std::function<bool(const QMimeData& mime)> dropAccepted;
    // Font, zoom and the theme's colours (caret, selection, current line, margins), and focus
    // mode's options.
    void applyLook(const Look& look);
    // Focus mode: the text in a centred column; with the look's options, the caret's line kept
    // at the middle height while typing and the other paragraphs drawn faint.
    void setFocusMode(bool on);
    bool focusMode() const { return m_focusMode; }
    // Characters of the centred column (measured in the font's digits).
    static constexpr int kFocusColumn = 80;
    // English words underlined (the look turns it on and off); its context menu items.
    EditorSpelling* spelling() const { return m_spelling; }

    // Answers false to refuse a character (its code); std::nullopt lets it in.
    std::function<std::optional<bool>(int code)> characterFilter;

public slots:
    void paste() override;

signals:
    void updated();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool refused(int code) const;
    template <class Change>
    void unwrappedWhile(bool large, Change change);

    // Focus mode's column, caret policy and dimming for the size, zoom and options now.
    void arrangeFocus();
    // Dims all but the caret's paragraph (when it moved to another one or the text changed).
    void dimAroundCaret(bool force);

    // Ctrl+Shift+V: the clipboard's plain text, whatever else it holds.
    void pastePlainText();
    // The spelling's items at the top of the context menu, for the word at `position`.
    void addSpellingItems(QMenu& menu, long position);
    bool m_updatePending = false;
    EditorSpelling* m_spelling;
    Look m_look;
    bool m_focusMode = false;
    // The undimmed span last painted, as bytes [start, end) of a text of m_dimmedLength bytes.
    long m_dimmedStart = -1;
    long m_dimmedEnd = -1;
    long m_dimmedLength = -1;
    bool m_dimPainted = false;
    // A large change has been made since the text was last set: its undo or redo may come.
    bool m_largeStepInHistory = false;
};

}  // namespace nivra
