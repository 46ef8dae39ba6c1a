#pragma once

// The program's side of the web engine: one function per engine function, in namespace
// nivra::engine, with the engine's name and parameters. The engine library is loaded the first
// time any of them is called, and each function is looked up by name on its own first call. A
// missing library or function ends the run with a message that names it.
//
// Where the library is looked for, in order: beside the running program (a build tree, so the
// program uses the engine it was built with), in the installed engine folder relative to the
// program (program_files/program_files.h), then the path in the environment variable
// NIVRA_ENGINE_LIBRARY (the tests load their fake engine this way).

#include <string>
#include <vector>

#include "browser/engine_functions.h"

namespace nivra::engine {

inline constexpr const char* kLibraryFileName = "libnivra_engine.so";
inline constexpr const char* kLibraryVariable = "NIVRA_ENGINE_LIBRARY";

// One engine library, opened on the first lookup. Threads: lookups may come from any thread.
class EngineLibrary {
public:
    // Paths tried in order; the first one that loads is used.
    explicit EngineLibrary(std::vector<std::string> candidates);
    ~EngineLibrary();
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;

    // The function's address. Ends the run when the library cannot be loaded or lacks it.
    void* function(const char* name);
    // The path that was loaded; empty before the first lookup.
    const std::string& loadedPath() const { return m_loadedPath; }

private:
    void load();

    std::vector<std::string> m_candidates;
    std::string m_loadedPath;
    void* m_handle = nullptr;
};

// The paths the program's engine is looked for at, in order.
std::vector<std::string> engineLibraryCandidates();

// The process's engine library.
EngineLibrary& engineLibrary();

#define NIVRA_ENGINE_DECLARE(Result, name, params, args) Result name params;
NIVRA_ENGINE_FUNCTIONS(NIVRA_ENGINE_DECLARE)
#undef NIVRA_ENGINE_DECLARE

}  // namespace nivra::engine
