/*
 * Computes where the main window's controls go for a given window size, then writes the result to
 * the toolkit. The computation touches no widget, so it can be checked by comparing step lists.
 * Everything derives from the tab control's size, with the code pane placed first and the preview
 * and its buttons following from its right edge.
 */
#include "app/layout.h"

#include "app/toolkit.h"

namespace nivra {

std::vector<LayoutStep> layoutFor(int width, int height, int editorShare) {
    using C = Control;
    using G = Geometry;
    const int tabsWidth = width - 30;
    const int tabsHeight = height - 110;
    // C++ integer division truncates toward zero, as the design's halvings require; at the even
    // split both shares are its tabsWidth / 2 - 13.
    const int codeWidth = tabsWidth * editorShare / 1000 - 13;
    // With a width of 850 and a share of 600, tabsWidth is 820, so the code pane gets 492 - 13 =
    // 479 and the preview 328 - 13 = 315. Multiplying before dividing matters, as 600 / 1000 alone
    // would be 0.
    const int previewWidth = tabsWidth * (1000 - editorShare) / 1000 - 13;
    const int paneHeight = tabsHeight - 56;
    const int codeLeft = designOf(C::CodeFrameOuter).left;  // never moved
    const int previewLeft = codeLeft + codeWidth + 9;
    // In that example previewLeft is 8 + 479 + 9 = 496, which puts the buttons at 498, 525 and
    // 579.
    const int syntaxLeft = previewLeft + 2;
    return {
        {C::NavFrameOuter, G::Width, width},
        {C::NavFrame, G::Width, width},
        {C::Tabs, G::Width, tabsWidth},
        {C::Tabs, G::Height, tabsHeight},
        {C::SignInBrowser, G::Width, tabsWidth - 12},
        {C::SignInBrowser, G::Height, tabsHeight - 34},
        {C::NotebookGrid, G::Height, tabsHeight - 55},
        {C::NoteGrid, G::Height, tabsHeight - 55},
        {C::CodeFrameOuter, G::Width, codeWidth},
        {C::CodeFrameOuter, G::Height, paneHeight},
        {C::CodeEditor, G::Width, codeWidth - 2},
        {C::CodeEditor, G::Height, paneHeight - 2},
        {C::TitleEdit, G::Width, codeWidth - 160},
        {C::PreviewFrameOuter, G::Left, previewLeft},
        {C::PreviewFrameOuter, G::Width, previewWidth},
        {C::PreviewFrameOuter, G::Height, paneHeight},
        {C::PreviewFrame, G::Width, previewWidth - 2},
        {C::PreviewFrame, G::Height, paneHeight - 2},
        {C::SyntaxButton, G::Left, syntaxLeft},
        {C::HelpButton, G::Left, syntaxLeft + 27},
        // 设置 follows 帮助 by itself; 导出 stands one step after it.
        {C::ExportButton, G::Left, syntaxLeft + 81},
    };
}

void applyLayout(Toolkit& toolkit, int editorShare) {
    const int width = toolkit.geometry(Control::MainWindow, Geometry::Width);
    const int height = toolkit.geometry(Control::MainWindow, Geometry::Height);
    for (const LayoutStep& step : layoutFor(width, height, editorShare)) {
        toolkit.setGeometry(step.control, step.property, step.value);
    }
}

}  // namespace nivra
