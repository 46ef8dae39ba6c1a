#pragma once

// The editor's spelling: the English words of the visible lines checked on a worker thread a
// moment after the text or the view last changed, the unknown ones underlined; suggestions and
// "添加到词典" for the context menu. The dictionary is opened by the worker the first time there
// is something to check, so a run that never shows the editor never loads it.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nivra {

class CodeEditor;
class SpellChecker;

class EditorSpelling : public QObject {
public:
    explicit EditorSpelling(CodeEditor* editor);
    ~EditorSpelling() override;

    void setEnabled(bool on);
    bool enabled() const { return m_enabled; }

    struct Misspelling {
        long start = 0;  // bytes of the editor's text
        long end = 0;
        QString word;
        QStringList suggestions;
    };
    // The underlined word at a byte position, with what the dictionary suggests for it.
    std::optional<Misspelling> misspellingAt(long position);
    // Accepted from now on, in this run and (through the word list) the next.
    void addToDictionary(const QString& word);

    // Once per run, on the UI thread, when there is no dictionary: spelling stays off.
    std::function<void()> unavailable;

    // A check is due (the text or the view changed): it runs once the editor has been quiet
    // this long.
    static constexpr int kQuietMs = 150;
    void schedule();
    // The editor's update (a scroll, a caret move, a repaint): a check only when other lines
    // came into view. Underlining raises an update too, which must not check again.
    void viewUpdated();
    // Checks handed to the worker so far.
    int checksMade() const { return m_checksMade; }

private:
    struct Job {
        unsigned long generation = 0;
        std::string before;   // the text before the first visible line (for open code fences)
        std::string visible;  // the visible lines
        long visibleStart = 0;
    };
    struct Result {
        unsigned long generation = 0;
        long start = 0;
        long end = 0;
        std::vector<std::pair<long, long>> misspelt;  // [start, end) bytes
    };

    // The text lines shown now, first and last.
    std::pair<long, long> visibleLines();
    void submit();
    void apply(const Result& result);
    void clearAll();
    void work();
    std::shared_ptr<SpellChecker> checker();

    CodeEditor* m_editor;
    QTimer m_quiet;
    bool m_enabled = false;
    bool m_unavailable = false;
    unsigned long m_generation = 0;
    // What the last check was asked for: the text's generation and the lines shown.
    unsigned long m_checkedGeneration = ~0UL;
    std::pair<long, long> m_checkedLines{-1, -1};
    int m_checksMade = 0;

    // Shared with the worker.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_job;
    bool m_stopping = false;
    std::shared_ptr<SpellChecker> m_checker;
    std::thread m_worker;
};

}  // namespace nivra
