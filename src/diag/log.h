#pragma once

// The diagnostics log, for finding out why something failed ("保存失败！" says nothing about
// the reason). Off unless the environment has NIVRA_LOG=debug; then every line goes to
// stderr and to $XDG_STATE_HOME/nivra/nivra.log (folder 0700, file 0600, rotated at 1 MiB,
// three old files kept; ~/.local/state when XDG_STATE_HOME is unset).
//
// Callers write facts about the program's work: what was asked of whom, and what came
// back. Never a cookie, token, password, note text or any other text of the writer's.
// Every function may be called from any thread.

#include <string>
#include <string_view>

namespace nivra::diag {

// Whether lines are written. Cheap: check it before building a line.
bool debugEnabled();

// Writes one line (a line break in it is written as "\n"); nothing when the log is off.
void debug(std::string_view line);

// Reads NIVRA_LOG and XDG_STATE_HOME again and reopens the log accordingly. The first use
// of the log does this by itself; the program's start and tests call it after changing
// the environment.
void reopenFromEnvironment();

// The file the log is written to; "" when the log is off or the file could not be opened.
std::string logFilePath();

}  // namespace nivra::diag
