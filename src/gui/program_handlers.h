#pragma once

#include <string>

namespace nivra {

struct AppContext;
struct MainWindowEvents;

// Fills the events with the handlers of every module: the shell,
// the session, the document lists and commands, the editing. Runs before MainWindow is loaded.
// `startupFile`, when not "", is opened as the open document once the event loop runs.
void installProgramHandlers(AppContext& context, MainWindowEvents& events,
                            const std::string& startupFile = {});

}  // namespace nivra
