#pragma once

// The 导出 button of the editor page's toolbar: a menu of the export choices, each the same
// event the editor's context menu raises, so both doors reach one piece of code per choice.
//
// UI thread only.

namespace nivra {

struct AppContext;
struct MainWindowEvents;

// Fills exportClicked. The choices' own slots (exportHtmlChosen, exportPdfChosen, printChosen)
// are looked up when chosen, so installing before or after them makes no difference.
void installExportMenu(AppContext& context, MainWindowEvents& events);

}  // namespace nivra
