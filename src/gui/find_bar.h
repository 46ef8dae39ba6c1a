#pragma once

// 查找栏: find and replace in the code editor, a bar inside the editor's frame below the text.
// The matching is TextMatcher's (src/find); the bar draws its answers: the matches of the
// visible lines as indicators (the current one distinct), the writer's place among all
// matches, and the notes of wrapping, replacing and refused patterns.
//
// Threads: the bar lives on the UI thread. The total count of a long note runs on a worker
// started through the toolkit, over a copy of the text, and comes back through the toolkit's
// postToUiThread; a count whose text or pattern has changed since it started is dropped.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <string_view>
#include <vector>

#include "find/text_matcher.h"

class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace nivra {

class CodeEditor;
class Toolkit;

class FindBar : public QWidget {
    Q_OBJECT

public:
    FindBar(CodeEditor* editor, QWidget* parent);

    // The toolkit whose workers count; without one (widget tests) the count runs in place.
    void setToolkit(Toolkit* toolkit) { m_toolkit = toolkit; }

    // Ctrl+F and Ctrl+H: shows the bar (with the replacement row for Ctrl+H), filled with
    // the selection when there is one on a single line, and puts the focus in the find field.
    void openFind() { open(false); }
    void openReplace() { open(true); }
    // Opens the bar (find only) with `pattern`, leaving the focus where it is.
    void startWith(const QString& pattern);
    // Enter / F3, Shift+Enter / Shift+F3: selects the next or previous match, wrapping.
    void findNext();
    void findPrevious();
    // Replaces the selected match and selects the next one; only selects the next when the
    // selection is no match.
    void replaceOne();
    // Every match of the note replaced in one change, one undo step.
    void replaceAll();
    // Esc: hides the bar, leaves the current match selected, gives the editor the focus.
    void closeBar();

    QString status() const;
    QLineEdit* findField() const { return m_find; }
    QLineEdit* replaceField() const { return m_replace; }
    bool replacing() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void open(bool replace);
    void patternChanged();
    void editorTextChanged();
    void refreshHighlights(bool force);
    void clearHighlights();
    void textModified(std::size_t position, long delta);
    void startCount();
    void countArrived(quint64 generation, MatchList list);
    void showStatus();
    void select(MatchRange range);
    void step(bool forward);
    std::string_view editorText() const;
    MatchRange selection() const;
    FindOptions options() const;

    CodeEditor* m_editor;
    Toolkit* m_toolkit = nullptr;
    QLineEdit* m_find;
    QLineEdit* m_replace;
    QWidget* m_replaceRow;
    QToolButton* m_case;
    QToolButton* m_word;
    QToolButton* m_regex;
    QLabel* m_status;
    QTimer* m_countTimer;
    QTimer* m_countingNote;

    std::optional<TextMatcher> m_matcher;
    QString m_error;  // why the pattern was refused; "" when it compiled
    QString m_note;   // the last action's note (wrapped, replaced, too complex)
    // Bumped by every change of the pattern, its options or the editor's text: a count or a
    // highlight made for an older generation is stale.
    quint64 m_generation = 0;
    std::optional<MatchList> m_all;  // every match of the current generation, once counted
    bool m_stepTooComplex = false;
    bool m_countLate = false;   // the count has taken long enough to say so
    QString m_lastCounts;       // the counts part of the status as last counted
    std::size_t m_anchor = 0;   // where finding as the writer types starts
    std::size_t m_litFrom = 0;  // the bytes whose matches are painted, as they stand now
    std::size_t m_litTo = 0;
    std::vector<MatchRange> m_litMatches;  // painted as matches, where they stand now
    MatchRange m_litCurrent;               // painted as the current match (empty: none)
    bool m_litDirty = false;               // an edit touched a painted match
    struct Painted {
        long firstLine = -1;
        long lastLine = -1;
        quint64 generation = 0;
        long selectionStart = -1;
        long selectionEnd = -1;
        bool operator==(const Painted&) const = default;
    } m_painted;
};

}  // namespace nivra
