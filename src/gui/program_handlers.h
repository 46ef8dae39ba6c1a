#pragma once

namespace nivra {

struct AppContext;
struct MainWindowEvents;

// Fills the events with the handlers of every module: the shell,
// the session, the document lists and commands, the editing. Runs before MainWindow is loaded.
void installProgramHandlers(AppContext& context, MainWindowEvents& events);

}  // namespace nivra
