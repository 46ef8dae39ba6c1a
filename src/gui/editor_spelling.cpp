/*
 * Underlines misspelt words in the shown lines, sharing the work between the UI thread and one
 * worker thread. A text or view change restarts a quiet timer; when it fires, submit() copies the
 * text into a job, work() checks the copy, and apply() paints the result back on the UI thread
 * through a queued call. The worker does not touch the editor. A generation number, raised at each
 * text change, travels with the job and its result so that stale byte positions are not painted.
 * The mutex guards the waiting job, the stop flag and the shared checker.
 */
#include "gui/editor_spelling.h"

#include <QMetaObject>
#include <algorithm>

#include "gui/code_editor.h"
#include "gui/editor_indicators.h"
#include "prose/spell_checker.h"
#include "prose/spelling_words.h"
#include "prose/word_list.h"

namespace nivra {

using Sci = QsciScintillaBase;

EditorSpelling::EditorSpelling(CodeEditor* editor) : QObject(editor), m_editor(editor) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, [this] { submit(); });
    // Every change of the text makes results of the text before it stale.
    connect(editor, &QsciScintilla::textChanged, this, [this] {
        ++m_generation;
        schedule();
    });
}

EditorSpelling::~EditorSpelling() {
    {
        // Set under the mutex, or the worker could test the flag, miss the wake-up and then sleep
        // for good, leaving join() waiting. A check already running is finished first.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void EditorSpelling::setEnabled(bool on) {
    if (on == m_enabled) {
        return;
    }
    m_enabled = on;
    if (on) {
        schedule();
    } else {
        m_quiet.stop();
        clearAll();
        m_checkedGeneration = ~0UL;  // turned on again, everything is checked again
    }
}

void EditorSpelling::schedule() {
    if (m_enabled && !m_unavailable) {
        // Starting a running timer begins its interval again, so steady typing keeps putting the
        // check off.
        m_quiet.start();
    }
}

std::pair<long, long> EditorSpelling::visibleLines() {
    const long lineCount = m_editor->SendScintilla(Sci::SCI_GETLINECOUNT);
    const long topDisplay = m_editor->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE);
    const long firstLine = m_editor->SendScintilla(Sci::SCI_DOCLINEFROMVISIBLE, topDisplay);
    // The display line just below the screen is turned into a text line, since wrapping makes the
    // two differ, and one more is added as a margin. The result is held to the last line: with 10
    // lines it is at most 9.
    const long lastLine = std::min(
        lineCount - 1,
        m_editor->SendScintilla(Sci::SCI_DOCLINEFROMVISIBLE,
                                topDisplay + m_editor->SendScintilla(Sci::SCI_LINESONSCREEN)) +
            1);
    return {firstLine, lastLine};
}

void EditorSpelling::viewUpdated() {
    if (m_enabled && !m_unavailable &&
        (m_generation != m_checkedGeneration || visibleLines() != m_checkedLines)) {
        schedule();
    }
}

void EditorSpelling::submit() {
    if (!m_enabled || m_unavailable) {
        return;
    }
    const auto [firstLine, lastLine] = visibleLines();
    // Recorded before the check runs, so the update raised by painting its underlines finds
    // nothing new in viewUpdated() and does not start another check.
    m_checkedGeneration = m_generation;
    m_checkedLines = {firstLine, lastLine};
    ++m_checksMade;
    const long start = m_editor->SendScintilla(Sci::SCI_POSITIONFROMLINE, firstLine);
    const long end = m_editor->SendScintilla(Sci::SCI_GETLINEENDPOSITION, lastLine);
    // One pointer to the whole text (Scintilla closes its gap once): copying out the part the
    // worker needs costs less than the text's lines one by one.
    const auto* text =
        reinterpret_cast<const char*>(m_editor->SendScintilla(Sci::SCI_GETCHARACTERPOINTER));
    if (text == nullptr || end < start) {
        return;
    }
    // Copied at once, because Scintilla's pointer holds only until the text is next changed.
    Job job{m_generation, std::string(text, static_cast<std::size_t>(start)),
            std::string(text + start, static_cast<std::size_t>(end - start)), start};
    {
        std::lock_guard lock(m_mutex);
        m_job = std::move(job);  // a job not yet started is replaced: only the newest counts
        // The thread starts with the first job and stays joinable even after work() has returned,
        // so no second one is started when the dictionary could not be opened.
        if (!m_worker.joinable()) {
            m_worker = std::thread([this] { work(); });
        }
    }
    m_wake.notify_all();
}

void EditorSpelling::work() {
    std::shared_ptr<SpellChecker> checker;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || m_job.has_value(); });
            if (m_stopping) {
                return;
            }
            job = std::move(*m_job);
            m_job.reset();
        }
        // Opened outside the lock, so the UI thread is not held up in submit() or checker() while
        // the dictionary loads.
        if (checker == nullptr) {
            OpenedSpelling opened = openSpelling(systemDictionaryFolders());
            if (opened.problem != SpellingProblem::None) {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // Set on the UI thread, where the flag is also read, so it needs no lock.
                        m_unavailable = true;
                        if (unavailable) {
                            unavailable();
                        }
                    },
                    Qt::QueuedConnection);
                return;
            }
            checker = std::move(opened.checker);
            for (const std::string& word : loadWordList(wordListPath())) {
                checker->add(word);
            }
            // Shared only once the user's own words are in it; until then checker() gives null on
            // the UI thread.
            std::lock_guard lock(m_mutex);
            m_checker = checker;
        }
        Result result{job.generation,
                      job.visibleStart,
                      job.visibleStart + static_cast<long>(job.visible.size()),
                      {}};
        // Whether the first visible line lies inside a code fence depends on the text above it;
        // the state is then carried from line to line.
        FenceState fence = fenceStateAfter(job.before);
        std::size_t lineStart = 0;
        // With "ab\ncd" (size 5) the lines start at 0 and 3, and the next start, 6, ends the loop.
        // The <= lets an empty last line through as well.
        while (lineStart <= job.visible.size()) {
            std::size_t lineEnd = job.visible.find('\n', lineStart);
            if (lineEnd == std::string::npos) {
                lineEnd = job.visible.size();
            }
            std::string_view line(job.visible.data() + lineStart, lineEnd - lineStart);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            const LineWords words = checkableWords(line, fence);
            for (const WordSpan& w : words.words) {
                if (!checker->known(line.substr(w.start, w.length))) {
                    // Word offsets count from the line, so both starts are added: a visible part
                    // at byte 100, a line at 3 and a word at 2 give 105.
                    const long at = job.visibleStart + static_cast<long>(lineStart + w.start);
                    result.misspelt.emplace_back(at, at + static_cast<long>(w.length));
                }
            }
            fence = words.after;
            lineStart = lineEnd + 1;
        }
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)] { apply(result); }, Qt::QueuedConnection);
    }
}

void EditorSpelling::apply(const Result& result) {
    // Spelling may have been turned off while the result was on its way; painting it would bring
    // back underlines that clearAll() removed.
    if (!m_enabled) {
        return;
    }
    if (result.generation != m_generation) {
        schedule();  // the text changed under the check: its places are no longer the words
        return;
    }
    m_editor->SendScintilla(Sci::SCI_SETINDICATORCURRENT, editor_indicators::kMisspelt);
    // Clears just the checked range, so marks on lines outside it stay. Scintilla takes a start
    // and a length here, not an end.
    m_editor->SendScintilla(Sci::SCI_INDICATORCLEARRANGE, static_cast<unsigned long>(result.start),
                            result.end - result.start);
    for (const auto& [start, end] : result.misspelt) {
        m_editor->SendScintilla(Sci::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(start),
                                end - start);
    }
}

void EditorSpelling::clearAll() {
    m_editor->SendScintilla(Sci::SCI_SETINDICATORCURRENT, editor_indicators::kMisspelt);
    m_editor->SendScintilla(Sci::SCI_INDICATORCLEARRANGE, 0UL,
                            m_editor->SendScintilla(Sci::SCI_GETLENGTH));
}

std::shared_ptr<SpellChecker> EditorSpelling::checker() {
    std::lock_guard lock(m_mutex);
    return m_checker;
}

std::optional<EditorSpelling::Misspelling> EditorSpelling::misspellingAt(long position) {
    const auto indicator = static_cast<unsigned long>(editor_indicators::kMisspelt);
    if (!m_enabled ||
        m_editor->SendScintilla(Sci::SCI_INDICATORVALUEAT, indicator, position) == 0) {
        return std::nullopt;
    }
    const std::shared_ptr<SpellChecker> spelling = checker();
    // The checker is null until the worker has opened the dictionary.
    if (spelling == nullptr) {
        return std::nullopt;
    }
    Misspelling found;
    found.start = m_editor->SendScintilla(Sci::SCI_INDICATORSTART, indicator, position);
    found.end = m_editor->SendScintilla(Sci::SCI_INDICATOREND, indicator, position);
    const QByteArray bytes =
        m_editor->bytes(static_cast<int>(found.start), static_cast<int>(found.end));
    // QScintilla's bytes() ends with a NUL of its own.
    const std::string word(bytes.constData(), qstrnlen(bytes.constData(), bytes.size()));
    found.word = QString::fromStdString(word);
    for (const std::string& s : spelling->suggestions(word)) {
        found.suggestions.append(QString::fromStdString(s));
    }
    return found;
}

void EditorSpelling::addToDictionary(const QString& word) {
    const std::string utf8 = word.toStdString();
    // Without a checker yet, the word still reaches the word list on disk below.
    if (const std::shared_ptr<SpellChecker> spelling = checker()) {
        spelling->add(utf8);
    }
    if (addToWordList(wordListPath(), utf8) == WordListChange::NotWritten) {
        qWarning(
            "Nivra: the word list could not be written; the word is accepted in this run only");
    }
    // Every place of the word on the screen loses its line at the next check.
    submit();
}

}  // namespace nivra
