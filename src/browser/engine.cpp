/*
 * Turns each entry of the engine function list into a wrapper that forwards to a symbol found at
 * run time. A wrapper's first call goes through lookUp to the shared EngineLibrary, which opens a
 * library if none is open yet and resolves the name. The wrapper then keeps the pointer, so later
 * calls take no lock. Failure at either step ends the process, so wrappers have no error path.
 */
#include "browser/engine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "program_files/program_files.h"

namespace nivra::engine {
namespace {

// Ends the run: the program cannot do without its engine.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "nivra: %s\n", message.c_str());
    // _Exit skips destructors and exit handlers and need not flush streams, so the message is
    // flushed first.
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

std::mutex& loadMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

EngineLibrary::EngineLibrary(std::vector<std::string> candidates)
    : m_candidates(std::move(candidates)) {}

EngineLibrary::~EngineLibrary() {
    // The library stays loaded: callbacks and objects of the engine may outlive this record.
}

void EngineLibrary::load() {
    std::string tried;
    std::string lastError;
    for (const std::string& path : m_candidates) {
        if (path.empty()) {
            continue;
        }
        tried += tried.empty() ? path : ", " + path;
        std::error_code ignored;
        // A path that is absent or cannot be checked leaves lastError alone, so the final message
        // quotes the loader's complaint about a file that does exist.
        if (!std::filesystem::exists(path, ignored)) {
            continue;
        }
        // RTLD_NOW makes unresolved symbols fail here, while the next candidate can still be
        // tried, and not in a later call.
        if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            m_handle = handle;
            m_loadedPath = path;
            return;
        }
        const char* error = dlerror();
        lastError = error != nullptr ? error : "unknown error";
    }
    std::string message =
        std::string("the web engine library ") + kLibraryFileName +
        " could not be loaded (looked for: " + (tried.empty() ? std::string("nowhere") : tried) +
        ")";
    if (!lastError.empty()) {
        message += ": " + lastError;
    }
    fail(message);
}

void* EngineLibrary::function(const char* name) {
    // Held across load(), which takes no lock itself, so two first lookups cannot both open a
    // library.
    std::lock_guard lock(loadMutex());
    if (m_handle == nullptr) {
        load();
    }
    dlerror();
    void* address = dlsym(m_handle, name);
    if (address == nullptr) {
        fail("the web engine library " + m_loadedPath + " has no function " + name);
    }
    return address;
}

std::vector<std::string> engineLibraryCandidates() {
    std::vector<std::string> candidates;
    if (const std::filesystem::path program = runningProgramFolder(); !program.empty()) {
        for (const std::filesystem::path& folder : engineFolders(program)) {
            candidates.push_back((folder / kLibraryFileName).string());
        }
    }
    if (const char* variable = std::getenv(kLibraryVariable); variable != nullptr && *variable) {
        candidates.emplace_back(variable);
    }
    return candidates;
}

EngineLibrary& engineLibrary() {
    // The candidates are computed once; later changes to the environment variable have no effect.
    static EngineLibrary library(engineLibraryCandidates());
    return library;
}

namespace {

template <class Function>
Function lookUp(const char* name) {
    void* address = engineLibrary().function(name);
    Function function;
    static_assert(sizeof(function) == sizeof(address));
    // Copies the bits because C++ does not guarantee a cast from an object pointer to a function
    // pointer.
    std::memcpy(&function, &address, sizeof(function));
    return function;
}

}  // namespace

#define NIVRA_ENGINE_DEFINE(Result, name, params, args)           \
    Result name params {                                          \
        using Function = Result(*) params;                        \
        static const Function function = lookUp<Function>(#name); \
        return function args;                                     \
    }
NIVRA_ENGINE_FUNCTIONS(NIVRA_ENGINE_DEFINE)
#undef NIVRA_ENGINE_DEFINE

}  // namespace nivra::engine
