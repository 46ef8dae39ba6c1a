/*
 * Searches the editor's text as a pattern is typed, selects and paints matches, replaces them, and
 * reports the place and count in a status line. A change of pattern or option goes through
 * patternChanged, which compiles a matcher, selects a first match, repaints the visible lines and
 * sets a timer for the full count; steps, replacements and the status all work from that matcher.
 * Edits arrive by two signals: one shifts the painted ranges, the other drops the stale count.
 * m_generation ties these paths together, since a count or a painted view is compared with it
 * before being accepted. Offsets are byte positions in the document, so ranges from the matcher go
 * to Scintilla unconverted.
 */
#include "gui/find_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <memory>

#include "app/toolkit.h"
#include "gui/code_editor.h"
#include "gui/editor_indicators.h"
#include "gui/find_texts.h"
#include "gui/qt_text.h"

namespace nivra {

namespace {

constexpr int kMatchIndicator = editor_indicators::kFindMatch;
constexpr int kCurrentIndicator = editor_indicators::kFindCurrent;
// Highlights of one screen stop here: a pattern matching every character of a long line
// would otherwise fill the indicators one by one.
constexpr std::size_t kMostHighlights = 4000;
// A count waits this long after the last change: a burst of keys makes one count.
constexpr int kCountDelayAfterPatternMs = 20;
constexpr int kCountDelayAfterEditMs = 150;
// "正在计数…" appears only when a count takes longer than this.
constexpr int kCountingNoteDelayMs = 150;
// A selection longer than this (or over several lines) does not fill the find field.
constexpr int kLongestSelectionToFind = 200;

QToolButton* toggle(QWidget* parent, const QString& text, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);  // Tab moves between the two fields only
    return b;
}

// Reuses toggle for the look, tooltip and focus policy, then drops the checked state, so clicking
// such a button leaves the keyboard focus in the field being typed in.
QToolButton* action(QWidget* parent, const QString& text, const QString& tip) {
    auto* b = toggle(parent, text, tip);
    b->setCheckable(false);
    return b;
}

}  // namespace

// The editor must already exist, because its indicators are styled and its signals connected here.
// It is kept as a plain pointer and used by nearly every method, so it has to stay alive as long
// as the bar is in use.
FindBar::FindBar(CodeEditor* editor, QWidget* parent) : QWidget(parent), m_editor(editor) {
    setObjectName(QStringLiteral("查找栏"));
    m_find = new QLineEdit(this);
    m_find->setObjectName(QStringLiteral("查找内容"));
    m_find->setPlaceholderText(find_texts::kFindPlaceholder);
    m_find->setClearButtonEnabled(true);
    m_case = toggle(this, QStringLiteral("Aa"), find_texts::kMatchCase);
    m_word = toggle(this, QStringLiteral("全字"), find_texts::kWholeWord);
    m_regex = toggle(this, QStringLiteral(".*"), find_texts::kRegex);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("查找结果"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* previous = action(this, QStringLiteral("↑"), find_texts::kPrevious);
    auto* next = action(this, QStringLiteral("↓"), find_texts::kNext);
    auto* close = action(this, QStringLiteral("×"), find_texts::kClose);

    // The replacement field and its buttons are children of this one widget, so showing or hiding
    // it switches the whole row at once.
    m_replaceRow = new QWidget(this);
    m_replace = new QLineEdit(m_replaceRow);
    m_replace->setObjectName(QStringLiteral("替换内容"));
    m_replace->setPlaceholderText(find_texts::kReplacePlaceholder);
    auto* replaceOneButton = action(m_replaceRow, find_texts::kReplace, find_texts::kReplace);
    replaceOneButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* replaceAllButton =
        action(m_replaceRow, find_texts::kReplaceAll, find_texts::kReplaceAllTip);
    replaceAllButton->setObjectName(QStringLiteral("全部替换"));

    // Three rows: the pattern and its options; where the writer stands and the moves; the
    // replacement (Ctrl+H only). The status has a row's width: "已替换 120 处 · 第 3 个，共
    // 120 个" does not fit beside the field in a half-window editor.
    const auto row = [](std::initializer_list<QWidget*> widgets) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(2);
        bool first = true;
        for (QWidget* w : widgets) {
            // The first widget takes the spare width (stretch 1) and the buttons after it keep
            // their natural size, so the field or the status grows with the bar.
            line->addWidget(w, first ? 1 : 0);
            first = false;
        }
        return line;
    };
    auto* replaceRow = row({m_replace, replaceOneButton, replaceAllButton});
    m_replaceRow->setLayout(replaceRow);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 3, 4, 3);
    rows->setSpacing(2);
    rows->addLayout(row({m_find, m_case, m_word, m_regex}));
    rows->addLayout(row({m_status, previous, next, close}));
    rows->addWidget(m_replaceRow);
    setAutoFillBackground(true);
    // An explicit hide keeps the bar closed when its parent is shown; open and startWith bring it
    // up.
    hide();

    m_countTimer = new QTimer(this);
    // Starting a running single-shot timer begins its delay again, which is how a burst of changes
    // ends in one count.
    m_countTimer->setSingleShot(true);
    connect(m_countTimer, &QTimer::timeout, this, [this] { startCount(); });
    m_countingNote = new QTimer(this);
    m_countingNote->setSingleShot(true);
    // Marks the count as late and redraws. The flag stays set until a count is accepted or the
    // pattern changes, so the note does not flicker while more edits come in.
    connect(m_countingNote, &QTimer::timeout, this, [this] {
        m_countLate = true;
        showStatus();
    });

    connect(m_find, &QLineEdit::textChanged, this, [this] { patternChanged(); });
    // The options are compiled into the matcher, so switching one needs the same full rebuild as a
    // new pattern.
    for (QToolButton* option : {m_case, m_word, m_regex}) {
        connect(option, &QToolButton::toggled, this, [this] { patternChanged(); });
    }
    connect(previous, &QToolButton::clicked, this, [this] { findPrevious(); });
    connect(next, &QToolButton::clicked, this, [this] { findNext(); });
    connect(close, &QToolButton::clicked, this, [this] { closeBar(); });
    connect(replaceOneButton, &QToolButton::clicked, this, [this] { replaceOne(); });
    connect(replaceAllButton, &QToolButton::clicked, this, [this] { replaceAll(); });
    // Both fields pass their key presses to eventFilter first, before QLineEdit can act on Enter
    // or Escape.
    m_find->installEventFilter(this);
    m_replace->installEventFilter(this);

    using Sci = QsciScintillaBase;
    const std::pair<int, long> looks[] = {{kMatchIndicator, 0x00D7FF},     // #FFD700, BGR
                                          {kCurrentIndicator, 0x008CFF}};  // #FF8C00
    for (auto [indicator, colour] : looks) {
        m_editor->SendScintilla(Sci::SCI_INDICSETSTYLE, indicator, Sci::INDIC_ROUNDBOX);
        m_editor->SendScintilla(Sci::SCI_INDICSETFORE, indicator, colour);
        // Drawn beneath the text, so the characters stay readable; the current match gets a higher
        // alpha than the others to stand out.
        m_editor->SendScintilla(Sci::SCI_INDICSETUNDER, indicator, 1L);
        m_editor->SendScintilla(Sci::SCI_INDICSETALPHA, indicator,
                                indicator == kCurrentIndicator ? 150L : 90L);
        m_editor->SendScintilla(Sci::SCI_INDICSETOUTLINEALPHA, indicator, 200L);
    }
    // This signal carries the place and size of an edit, which textChanged does not, and
    // textModified needs both to shift the painted ranges. A deletion is passed as a negative
    // length so that one function serves both cases.
    connect(m_editor, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char*, int length, int, int, int, int, int, int) {
                if (type & QsciScintillaBase::SC_MOD_INSERTTEXT) {
                    textModified(static_cast<std::size_t>(position), length);
                } else if (type & QsciScintillaBase::SC_MOD_DELETETEXT) {
                    textModified(static_cast<std::size_t>(position), -static_cast<long>(length));
                }
            });
    connect(m_editor, &QsciScintilla::textChanged, this, [this] { editorTextChanged(); });
    // Unforced, because this also arrives when nothing relevant has moved; refreshHighlights
    // compares the view with the last one painted and returns early if they agree.
    connect(m_editor, &CodeEditor::updated, this, [this] { refreshHighlights(false); });
}

bool FindBar::replacing() const {
    return isVisible() && m_replaceRow->isVisible();
}

// Returns a view into Scintilla's buffer, not a copy. Callers use it up before they change the
// document, and startCount copies it because its worker runs on while the writer types.
std::string_view FindBar::editorText() const {
    using Sci = QsciScintillaBase;
    const long length = m_editor->SendScintilla(Sci::SCI_GETLENGTH);
    // The document's own bytes, gap closed; valid until its next change.
    const auto* bytes =
        reinterpret_cast<const char*>(m_editor->SendScintilla(Sci::SCI_GETCHARACTERPOINTER));
    return bytes == nullptr ? std::string_view()
                            : std::string_view(bytes, static_cast<std::size_t>(length));
}

// Start is never greater than end, whichever end the caret is on. With nothing selected both equal
// the caret position.
MatchRange FindBar::selection() const {
    using Sci = QsciScintillaBase;
    return {static_cast<std::size_t>(m_editor->SendScintilla(Sci::SCI_GETSELECTIONSTART)),
            static_cast<std::size_t>(m_editor->SendScintilla(Sci::SCI_GETSELECTIONEND))};
}

FindOptions FindBar::options() const {
    return {m_case->isChecked(), m_word->isChecked(), m_regex->isChecked()};
}

// SCI_SETSEL puts the anchor at the start and the caret at the end, and scrolls the caret into
// view, so a match off the screen becomes visible.
void FindBar::select(MatchRange range) {
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(range.start),
                            static_cast<long>(range.end));
}

void FindBar::open(bool replace) {
    const MatchRange selected = selection();
    // Ctrl+F again inside the bar keeps the pattern: the selection is its own match then.
    const bool fromEditor = !isVisible() || !isAncestorOf(QApplication::focusWidget());
    // Searching starts at the selection's beginning, not its end, so the selected text can be its
    // own first match. With "foo" selected at 10..13, the search from 10 finds 10..13 again and
    // the selection stays put.
    m_anchor = selected.start;
    m_replaceRow->setVisible(replace);
    show();
    if (fromEditor && selected.end > selected.start) {
        const std::string_view text =
            editorText().substr(selected.start, selected.end - selected.start);
        const QString chosen = fromUtf8(text);
        if (!chosen.contains(QLatin1Char('\n')) && chosen.size() <= kLongestSelectionToFind) {
            // Without the blocker the new text would run patternChanged through textChanged, and
            // the call at the end would run it a second time.
            const QSignalBlocker quiet(m_find);
            // In regex mode the selection is escaped so that it is found literally: "a.b" becomes
            // "a\.b" and does not match "axb".
            m_find->setText(m_regex->isChecked() ? QRegularExpression::escape(chosen) : chosen);
        }
    }
    m_find->setFocus();
    m_find->selectAll();
    // Needed even when the field's text is unchanged: the anchor may be new, and closeBar has
    // cleared the highlights and stopped the count timer.
    patternChanged();
}

// Shows the bar before calling patternChanged, which selects a first match only while the bar is
// visible.
void FindBar::startWith(const QString& pattern) {
    m_anchor = selection().start;
    m_replaceRow->setVisible(false);
    show();
    {
        const QSignalBlocker quiet(m_find);
        m_find->setText(m_regex->isChecked() ? QRegularExpression::escape(pattern) : pattern);
    }
    patternChanged();
}

// Throws away everything derived from the old pattern, compiles the new one, then searches, paints
// and schedules the count. After a refused pattern m_matcher stays empty, and the other methods
// test for that before searching.
void FindBar::patternChanged() {
    m_note.clear();
    m_error.clear();
    m_matcher.reset();
    m_all.reset();
    m_stepTooComplex = false;
    m_lastCounts.clear();
    ++m_generation;
    m_countLate = false;
    // Runs alongside the count timer. The count starts after 20 ms and the note is due at 150 ms,
    // so a count that takes less than about 130 ms shows no note.
    m_countingNote->start(kCountingNoteDelayMs);
    auto compiled = TextMatcher::compile(toUtf8(m_find->text()), options());
    if (auto* error = std::get_if<PatternError>(&compiled)) {
        m_error = find_texts::badPattern(error->offset, QString::fromStdString(error->message));
    } else {
        m_matcher.emplace(std::get<TextMatcher>(std::move(compiled)));
    }
    // A hidden bar must not move the editor's selection, so the pattern is then compiled but not
    // searched for.
    if (m_matcher && !m_matcher->matchesNothing() && isVisible()) {
        // Found as the writer types: the first match from where the search started.
        const std::string_view text = editorText();
        // The note may have become shorter since the anchor was set, and an anchor past the end
        // would lie outside the text.
        const std::size_t anchor = std::min(m_anchor, text.size());
        // A match right at the start counts (a "^" at the caret is the first), then wrapping.
        const MatchList here = m_matcher->findAll(text, anchor, std::string_view::npos, 1);
        NextMatch first{
            here.matches.empty() ? std::nullopt : std::optional<MatchRange>(here.matches.front()),
            false, here.outcome};
        // Wraps only when the search from the anchor ran to its end without a match. One that
        // stopped as too complex is not tried again, and its outcome reaches the status instead.
        if (!first.match && first.outcome == SearchOutcome::Complete) {
            first = m_matcher->findNext(text, {anchor, anchor});
        }
        m_stepTooComplex = first.outcome == SearchOutcome::TooComplex;
        if (first.match) {
            // The anchor stays where it was, so typing "f", "fo", "foo" searches from the same
            // place each time; deleting a letter can lead back to the earlier match instead of
            // moving on through the note.
            select(*first.match);
        }
    }
    refreshHighlights(true);
    m_countTimer->start(kCountDelayAfterPatternMs);
    showStatus();
}

// With the bar hidden the old count is dropped but no new one is scheduled; open and startWith
// schedule it through patternChanged.
void FindBar::editorTextChanged() {
    if (!m_matcher) {
        return;
    }
    // Counts and highlights of the old text are stale from here on.
    ++m_generation;
    m_all.reset();
    if (isVisible()) {
        m_countTimer->start(kCountDelayAfterEditMs);
        // The count timer starts again at each edit, but a running note timer is left alone.
        // During steady typing the note can therefore appear 300 ms (150 + 150) after the first
        // edit, although no count has begun yet.
        if (!m_countingNote->isActive() && !m_countLate) {
            m_countingNote->start(kCountDelayAfterEditMs + kCountingNoteDelayMs);
        }
    }
}

void FindBar::clearHighlights() {
    using Sci = QsciScintillaBase;
    // Only the part painted last: clearing a 5 MiB note whole at every key costs more than
    // the key itself. Its bounds follow every edit (textModified), as the indicators do.
    if (m_litTo > m_litFrom) {
        for (int indicator : {kMatchIndicator, kCurrentIndicator}) {
            m_editor->SendScintilla(Sci::SCI_SETINDICATORCURRENT, indicator);
            m_editor->SendScintilla(Sci::SCI_INDICATORCLEARRANGE,
                                    static_cast<unsigned long>(m_litFrom),
                                    static_cast<long>(m_litTo - m_litFrom));
        }
    }
    m_litFrom = m_litTo = 0;
    m_litMatches.clear();
    m_litCurrent = {};
    // Puts firstLine back to -1, which refreshHighlights reads as "nothing is painted", and makes
    // the next comparison of views fail so that painting takes place.
    m_painted = {};
}

void FindBar::textModified(std::size_t position, long delta) {
    // Text inserted (delta > 0) or deleted (delta < 0) at position moves the painted range
    // as Scintilla moves the indicators in it.
    const auto moved = [&](std::size_t at) {
        if (at < position) {
            return at;
        }
        if (delta < 0 && at < position + static_cast<std::size_t>(-delta)) {
            return position;
        }
        return static_cast<std::size_t>(static_cast<long>(at) + delta);
    };
    if (m_litTo > m_litFrom) {
        m_litFrom = moved(m_litFrom);
        // Text inserted exactly at the end stays outside the painted range. For 100..200, 3 bytes
        // inserted at 200 leave the range as it is, while 3 inserted at 100 move it to 103..203.
        m_litTo = delta > 0 && position == m_litTo ? m_litTo : moved(m_litTo);
    }
    // The painted matches move too; an edit touching one of them may change what it matches.
    const std::size_t editEnd = position + (delta < 0 ? static_cast<std::size_t>(-delta) : 0);
    // An edit that only meets an edge counts as touching. Typing at 13 right after a match at
    // 10..13 can make it longer or, with whole words, end it, so the screen has to be painted
    // again.
    if (m_litCurrent.end > m_litCurrent.start && position <= m_litCurrent.end &&
        editEnd >= m_litCurrent.start) {
        m_litDirty = true;
    }
    for (MatchRange& m : m_litMatches) {
        if (position <= m.end && editEnd >= m.start) {
            m_litDirty = true;
        } else if (m.start >= position) {
            // A match wholly after the edit is only shifted: with 4 bytes deleted at 10, 20..23
            // becomes 16..19. These ranges must follow the text exactly, since refreshHighlights
            // compares them with fresh results to decide whether painting can be skipped.
            m = {moved(m.start), moved(m.end)};
        }
    }
    if (m_litCurrent.start >= editEnd && m_litCurrent.end > m_litCurrent.start) {
        m_litCurrent = {moved(m_litCurrent.start), moved(m_litCurrent.end)};
    }
}

// Works in stages, each able to stop early: nothing to search for, the same view as last time, the
// same matches as already painted. With force set, the last two checks are passed over.
void FindBar::refreshHighlights(bool force) {
    using Sci = QsciScintillaBase;
    if (!isVisible() || !m_matcher || m_matcher->matchesNothing()) {
        // Clears once; afterwards firstLine is -1 and further updates of a hidden or empty bar
        // cost nothing.
        if (m_painted.firstLine >= 0) {
            clearHighlights();
        }
        return;
    }
    const long firstDisplay = m_editor->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE);
    const long onScreen = m_editor->SendScintilla(Sci::SCI_LINESONSCREEN);
    const MatchRange selected = selection();
    Painted now;
    // Folding and wrapping make display lines differ from document lines, hence the conversion.
    // Without either, a first line of 40 and 30 lines on screen give 40 to 70, one more than fits
    // whole, which covers a line partly shown at the bottom.
    now.firstLine = m_editor->SendScintilla(Sci::SCI_DOCLINEFROMVISIBLE, firstDisplay);
    now.lastLine = m_editor->SendScintilla(Sci::SCI_DOCLINEFROMVISIBLE, firstDisplay + onScreen);
    now.generation = m_generation;
    now.selectionStart = static_cast<long>(selected.start);
    now.selectionEnd = static_cast<long>(selected.end);
    // Painting indicators raises another update: the same view is not painted twice.
    if (!force && now == m_painted) {
        return;
    }
    // The visible lines whole, line feed included, are searched on their own: reading the
    // whole document would close its gap, moving megabytes at every key.
    const long length = m_editor->SendScintilla(Sci::SCI_GETLENGTH);
    const auto from =
        static_cast<std::size_t>(m_editor->SendScintilla(Sci::SCI_POSITIONFROMLINE, now.firstLine));
    // The line's end position leaves out its line feed, so one byte is added. On the last line
    // there is none to add: in a document of 500 bytes, 501 is cut back to 500.
    const auto to = static_cast<std::size_t>(
        std::min(length, m_editor->SendScintilla(Sci::SCI_GETLINEENDPOSITION, now.lastLine) + 1));
    const auto* bytes = reinterpret_cast<const char*>(m_editor->SendScintilla(
        Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), static_cast<long>(to - from)));
    const std::string_view view =
        bytes == nullptr ? std::string_view() : std::string_view(bytes, to - from);
    const MatchList visible = m_matcher->findAll(view, 0, std::string_view::npos, kMostHighlights);
    // A selection partly off the screen is not tested. The check must come before the subtractions
    // below, because the offsets are unsigned and a start before the view would wrap to a huge
    // number.
    const bool selectionShown = selected.start >= from && selected.end <= to;
    const bool currentIsMatch =
        selectionShown &&
        m_matcher->matchAt(view, {selected.start - from, selected.end - from}).has_value();
    std::vector<MatchRange> others;
    for (MatchRange m : visible.matches) {
        // Results are relative to the visible bytes and are moved to document positions: with the
        // view starting at 1000, a match at 5..8 becomes 1005..1008.
        m = {m.start + from, m.end + from};
        // Empty matches have no bytes to paint, and the current match is kept out so that it
        // carries its own indicator alone.
        if (m.end > m.start && !(currentIsMatch && m == selected)) {
            others.push_back(m);
        }
    }
    const MatchRange current = currentIsMatch ? selected : MatchRange{};
    // A key that changed no match on screen needs no painting: Scintilla has moved the
    // painted indicators with the text already, and painting them again would draw the
    // editor a second time for the key.
    if (!force && !m_litDirty && others == m_litMatches && current == m_litCurrent) {
        // The new view is recorded although nothing was painted, so the next update for it ends at
        // the first comparison.
        m_painted = now;
        showStatus();
        return;
    }
    // Has to run before the new bounds are stored, because it clears the range that m_litFrom and
    // m_litTo still describe.
    clearHighlights();
    m_painted = now;
    m_litFrom = from;
    m_litTo = to;
    m_litMatches = others;
    m_litCurrent = current;
    m_litDirty = false;
    m_editor->SendScintilla(Sci::SCI_SETINDICATORCURRENT, kMatchIndicator);
    for (const MatchRange& m : others) {
        m_editor->SendScintilla(Sci::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(m.start),
                                static_cast<long>(m.end - m.start));
    }
    if (currentIsMatch && selected.end > selected.start) {
        m_editor->SendScintilla(Sci::SCI_SETINDICATORCURRENT, kCurrentIndicator);
        m_editor->SendScintilla(Sci::SCI_INDICATORFILLRANGE,
                                static_cast<unsigned long>(selected.start),
                                static_cast<long>(selected.end - selected.start));
    }
    // The place among all matches follows the selection.
    showStatus();
}

// Hands the worker its own copies of the text and the matcher, so later edits cannot reach them,
// and notes the generation they belong to. Without a toolkit the same search blocks the UI thread
// until it is done.
void FindBar::startCount() {
    if (!m_matcher || m_matcher->matchesNothing()) {
        return;
    }
    const quint64 generation = m_generation;
    // Held by a shared pointer so that copies of the worker's closure share one string instead of
    // duplicating the whole note.
    auto text = std::make_shared<const std::string>(editorText());
    TextMatcher matcher = *m_matcher;
    if (m_toolkit == nullptr) {
        countArrived(generation, matcher.findAll(*text));
        return;
    }
    Toolkit* toolkit = m_toolkit;
    // The bar may be destroyed while the worker runs. The pointer is tested in the posted call, on
    // the UI thread where the bar lives, so it cannot disappear between test and use. The toolkit
    // is captured as a plain pointer and must outlive the worker.
    QPointer<FindBar> self(this);
    toolkit->startThread([toolkit, self, generation, text, matcher] {
        MatchList list = matcher.findAll(*text);
        toolkit->postToUiThread([self, generation, list = std::move(list)]() mutable {
            if (self) {
                self->countArrived(generation, std::move(list));
            }
        });
    });
}

void FindBar::countArrived(quint64 generation, MatchList list) {
    // A count started in generation 7 is dropped if an edit has made it 8 meanwhile; the note
    // timer is left running, as the newer count is still to come.
    if (generation != m_generation) {
        return;  // made for a text or pattern that has changed since
    }
    m_countingNote->stop();
    m_countLate = false;
    m_all = std::move(list);
    showStatus();
}

QString FindBar::status() const {
    return m_status->text();
}

// Builds the line from the last action's note and a counts part. For the counts, a refused pattern
// comes first, then an empty one, a search too complex, a finished count, the late notice, and
// last the previous count.
void FindBar::showStatus() {
    QString counts;
    if (!m_error.isEmpty()) {
        counts = m_error;
    } else if (!m_matcher || m_matcher->matchesNothing()) {
        counts.clear();
    } else if (m_stepTooComplex || (m_all && m_all->outcome == SearchOutcome::TooComplex)) {
        counts = find_texts::kTooComplex;
    } else if (m_all) {
        const std::vector<MatchRange>& all = m_all->matches;
        const MatchRange selected = selection();
        // The binary search relies on the matches being in order of position. With 4..7, 10..13
        // and 20..23, a selection of 10..13 is found at index 1 and shown as 2 of 3; a selection
        // of 11..12 lands on 20..23, is not equal, and gives just the total of 3.
        const auto at = std::lower_bound(
            all.begin(), all.end(), selected, [](const MatchRange& a, const MatchRange& b) {
                return a.start < b.start || (a.start == b.start && a.end < b.end);
            });
        if (all.empty()) {
            counts = find_texts::kNone;
        } else if (at != all.end() && *at == selected) {
            counts =
                find_texts::position(static_cast<std::size_t>(at - all.begin()) + 1, all.size());
        } else {
            counts = find_texts::total(all.size());
        }
    } else if (m_countLate) {
        counts = find_texts::kCounting;
    } else {
        // The count of the changed text is on its way: the last one stays until it comes.
        counts = m_lastCounts;
    }
    // Keeps finished counts and error texts only. The counting notice is not stored, or it would
    // come back later as if it were the last known count.
    if (m_all || counts == m_error) {
        m_lastCounts = counts;
    }
    QStringList parts;
    if (!m_note.isEmpty()) {
        parts << m_note;
    }
    // The note and the counts can be the same text, for instance when replaceAll finds nothing; it
    // is then shown once.
    if (!counts.isEmpty() && counts != m_note) {
        parts << counts;
    }
    m_status->setText(parts.join(QStringLiteral(" · ")));
    m_status->setToolTip(m_status->text());
}

// Works with the bar hidden too, as long as a pattern was compiled earlier. With no usable
// pattern, a hidden bar opens to ask for one and a visible bar does nothing.
void FindBar::step(bool forward) {
    if (!m_matcher || m_matcher->matchesNothing()) {
        if (!isVisible()) {
            openFind();
        }
        return;
    }
    const std::string_view text = editorText();
    const MatchRange current = selection();
    const NextMatch found =
        forward ? m_matcher->findNext(text, current) : m_matcher->findPrevious(text, current);
    m_note.clear();
    m_stepTooComplex = found.outcome == SearchOutcome::TooComplex;
    if (found.match) {
        select(*found.match);
        // Moves the starting point along, so that a pattern edited after stepping is searched for
        // from this match and not from where the bar was opened.
        m_anchor = found.match->start;
        if (found.wrapped) {
            m_note = forward ? find_texts::kWrappedToStart : find_texts::kWrappedToEnd;
        }
    }
    refreshHighlights(true);
    showStatus();
}

void FindBar::findNext() {
    step(true);
}

void FindBar::findPrevious() {
    step(false);
}

void FindBar::replaceOne() {
    if (!m_matcher || m_matcher->matchesNothing()) {
        return;
    }
    const MatchRange current = selection();
    // The replacement is built as a string of its own before the edit, which invalidates the view
    // given by editorText. It is empty when the selection is not a match, and then only the step
    // below happens.
    const std::optional<std::string> replacement =
        m_matcher->replacementFor(editorText(), current, toUtf8(m_replace->text()));
    if (replacement) {
        using Sci = QsciScintillaBase;
        m_editor->SendScintilla(Sci::SCI_SETTARGETRANGE, static_cast<unsigned long>(current.start),
                                static_cast<long>(current.end));
        m_editor->SendScintilla(Sci::SCI_REPLACETARGET,
                                static_cast<unsigned long>(replacement->size()),
                                replacement->data());
        const std::size_t after = current.start + replacement->size();
        // Puts the caret behind the inserted text so the next search does not find its own result:
        // replacing "a" at 10..11 with "aa" continues from 12.
        select({after, after});
    }
    step(true);
}

void FindBar::replaceAll() {
    if (!m_matcher || m_matcher->matchesNothing()) {
        return;
    }
    using Sci = QsciScintillaBase;
    const ReplaceAllChange change = m_matcher->replaceAll(editorText(), toUtf8(m_replace->text()));
    m_note.clear();
    if (change.outcome == SearchOutcome::TooComplex) {
        m_note = find_texts::kTooComplex;
    } else if (change.count == 0) {
        m_note = find_texts::kNone;
    } else {
        // One change of the span from the first match to the end of the last: one undo step,
        // and the bytes outside the span are never touched.
        const auto caret =
            static_cast<std::size_t>(m_editor->SendScintilla(Sci::SCI_GETCURRENTPOS));
        // Remembered as a document line, because the replacement can change the wrapping and with
        // it the display line that stood at the top; it is converted back after the change.
        const long firstVisibleLine = m_editor->topTextLine();
        m_editor->replaceSpan(change.start, change.end, change.text);
        std::size_t newCaret = caret;
        // Keeps the caret on the same text. If 10..50 becomes 30 bytes, a caret at 60 moves to 50
        // (60 - 50 + 10 + 30), one at 25 goes to the span's start at 10, and one at 5 stays.
        if (caret >= change.end) {
            newCaret = caret - change.end + change.start + change.text.size();
        } else if (caret > change.start) {
            newCaret = change.start;
        }
        m_editor->SendScintilla(Sci::SCI_SETEMPTYSELECTION, static_cast<unsigned long>(newCaret));
        m_editor->SendScintilla(Sci::SCI_SETFIRSTVISIBLELINE,
                                static_cast<unsigned long>(m_editor->SendScintilla(
                                    Sci::SCI_VISIBLEFROMDOCLINE, firstVisibleLine)));
        m_note = find_texts::replaced(change.count);
        // The old counts are of the text before: the new one is counted at once.
        m_lastCounts.clear();
        m_countTimer->start(kCountDelayAfterPatternMs);
    }
    refreshHighlights(true);
    showStatus();
}

// Hides first, so that an update arriving afterwards finds the bar invisible and does not paint
// again. The matcher is kept, which lets findNext and findPrevious go on working from the editor.
void FindBar::closeBar() {
    hide();
    clearHighlights();
    m_countTimer->stop();
    m_editor->setFocus();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries an extra modifier; removing it makes the exact comparisons below
    // treat both Enter keys alike.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && mods == (Qt::ControlModifier | Qt::AltModifier)) {
        // The order of the tests matters for plain Enter: in the replacement field it must reach
        // replaceOne before the general case that finds the next match. Keys handled here return
        // true and do not reach the field.
        replaceAll();
    } else if (enter && watched == m_replace && mods == Qt::NoModifier) {
        replaceOne();
    } else if ((enter || key->key() == Qt::Key_F3) && mods == Qt::ShiftModifier) {
        findPrevious();
    } else if ((enter || key->key() == Qt::Key_F3) && mods == Qt::NoModifier) {
        findNext();
    } else if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        closeBar();
    } else if (mods == Qt::AltModifier &&
               (key->key() == Qt::Key_C || key->key() == Qt::Key_W || key->key() == Qt::Key_R)) {
        QToolButton* option = key->key() == Qt::Key_C   ? m_case
                              : key->key() == Qt::Key_W ? m_word
                                                        : m_regex;
        // Goes through the button's toggled signal, so the shortcut recompiles the pattern just as
        // a click does.
        option->toggle();
    } else {
        return QWidget::eventFilter(watched, event);
    }
    return true;
}

// With two fields both directions come to the same swap, so the argument is not needed. Returning
// true even when the replacement row is hidden tells Qt the key was handled, which keeps the focus
// from leaving the bar.
bool FindBar::focusNextPrevChild(bool) {
    // Tab and Shift+Tab go between the find and replacement fields and stay in the bar.
    if (m_replaceRow->isVisible()) {
        (m_find->hasFocus() ? m_replace : m_find)->setFocus();
    }
    return true;
}

}  // namespace nivra
