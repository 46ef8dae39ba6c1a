// Figures of the find bar in the real editor (Qt, offscreen): a key typed into a 5 MiB note
// with the bar open on 10,000 matches (the editor's insert, then the bar's refresh of the
// visible highlights as the editor paints), beside the same key with the bar closed; and
// replace all of those 10,000 matches through the bar, as the writer's one undo step, and
// that step's undo; a key in the find field. The editor's own cost of a key in a 5 MiB note
// (the bar closed) is printed beside the bar's, near the top of the note and in its middle.
// The outline panel's refresh after an edit of a 100,000-字 note.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <string>

#include "gui/code_editor.h"
#include "gui/find_bar.h"
#include "gui/outline_panel.h"

namespace nivra {
namespace {

std::string fiveMebibyteNote() {
    const std::string line = "这是一段普通的文字，写作者在这里写下 some Latin words 和标点。\n";
    const std::size_t lines = 5u * 1024 * 1024 / line.size();
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        text += line;
        if (i % (lines / 10'000) == 0 && i / (lines / 10'000) < 10'000) {
            text.insert(text.size() - 1, "旧名");
        }
    }
    return text;
}

struct Editor {
    QWidget window;
    CodeEditor* editor;
    FindBar* bar;
    Editor() {
        auto* column = new QVBoxLayout(&window);
        editor = new CodeEditor(&window);
        bar = new FindBar(editor, &window);
        column->addWidget(editor, 1);
        column->addWidget(bar);
        window.resize(640, 800);
        window.show();
        editor->setUtf8Text(fiveMebibyteNote());
        settle();
    }
    // Scintilla lays out (wraps) the lines of a new text when idle, a hundred-odd lines at a
    // time for seconds in a 5 MiB note; a key measured meanwhile measures that work. The
    // writer's key after the note has been open a while comes when it is done.
    void settle() {
        QElapsedTimer spent;
        spent.start();
        for (int quiet = 0; quiet < 50 && spent.elapsed() < 120'000;) {
            QElapsedTimer one;
            one.start();
            QApplication::processEvents();
            quiet = one.nsecsElapsed() < 1'000'000 ? quiet + 1 : 0;
        }
    }
    void paint() {
        editor->viewport()->repaint();  // Scintilla reports its update while painting
        QApplication::processEvents();
    }
};

void BM_KeyInFiveMebibyteNote(benchmark::State& state) {
    Editor e;
    const bool barOpen = state.range(0) == 1;
    if (barOpen) {
        e.bar->openFind();
        e.bar->findField()->setText(QStringLiteral("旧名"));
    }
    e.editor->setFocus();
    // Near the top or in the middle: QScintilla's cost of an edit grows with its offset.
    const bool inMiddle = state.range(1) == 1;
    const long at = inMiddle ? e.editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) / 2 : 2000;
    e.editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(at));
    e.paint();
    for (auto _ : state) {
        e.editor->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, 1UL, "x");
        e.paint();
    }
    state.SetLabel(std::string(barOpen ? "find bar open, 10,000 matches" : "find bar closed") +
                   (inMiddle ? ", in the middle" : ", near the top"));
}
BENCHMARK(BM_KeyInFiveMebibyteNote)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

void BM_ReplaceAllInEditor(benchmark::State& state) {
    Editor e;
    e.bar->openReplace();
    e.bar->findField()->setText(QStringLiteral("旧名"));
    e.bar->replaceField()->setText(QStringLiteral("新的名字"));
    for (auto _ : state) {
        e.bar->replaceAll();
        state.PauseTiming();
        e.editor->undo();  // one step back to the 10,000 matches
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReplaceAllInEditor)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_UndoReplaceAllInEditor(benchmark::State& state) {
    Editor e;
    e.bar->openReplace();
    e.bar->findField()->setText(QStringLiteral("旧名"));
    e.bar->replaceField()->setText(QStringLiteral("新的名字"));
    for (auto _ : state) {
        state.PauseTiming();
        e.bar->replaceAll();
        QApplication::processEvents();
        state.ResumeTiming();
        e.editor->undo();  // the writer's one Ctrl+Z
    }
}
BENCHMARK(BM_UndoReplaceAllInEditor)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_KeyInFindField(benchmark::State& state) {
    // A key in the find field: the first match from the caret selected and the visible
    // matches highlighted, painted (the count follows on a worker in the program).
    Editor e;
    e.bar->openFind();
    bool longer = false;
    for (auto _ : state) {
        e.bar->findField()->setText(longer ? QStringLiteral("旧名") : QStringLiteral("旧"));
        longer = !longer;
        e.paint();
    }
}
BENCHMARK(BM_KeyInFindField)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_OutlinePanelRefreshAfterEdit(benchmark::State& state) {
    // The outline panel beside the editor, a 100,000-字 note with a heading every 20 lines:
    // the pause's work after a key (scan, compare, mark), on the UI thread.
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* editor = new CodeEditor(&window);
    auto* panel = new OutlinePanel(editor, &window);
    row->addWidget(panel);
    row->addWidget(editor, 1);
    window.resize(900, 800);
    window.show();
    std::string note;
    for (int line = 0, characters = 0; characters < 100'000; ++line) {
        if (line % 20 == 0) {
            note += (line % 60 == 0 ? "# 第" : "## 第") + std::to_string(line) + "节\n\n";
        } else {
            for (int i = 0; i < 50; ++i) {
                note += "字";
            }
            note += "。\n\n";
            characters += 51;
        }
    }
    editor->setUtf8Text(note);
    panel->show();
    editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                          static_cast<unsigned long>(note.size() / 2));
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        editor->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, 1UL, "x");
        state.ResumeTiming();
        panel->refresh();
    }
    state.counters["headings"] = panel->list()->count();
}
BENCHMARK(BM_OutlinePanelRefreshAfterEdit)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
}  // namespace nivra

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
