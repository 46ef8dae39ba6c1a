#pragma once

// The program as the saving model drives it: the handlers of every module wired by the
// program's own wiring (wiring/program_wiring.h), over the fake toolkit and the stand-in
// service, with its drafts, recent files and sign-in profile in the test's folders. Dropping the
// object is a kill: the test cuts the disk off first, so nothing is flushed on the way out.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/handler_harness.h"
#include "wiring/program_wiring.h"

namespace nivra::test {

struct ProgramFolders {
    std::filesystem::path drafts;         // the drafts root
    std::filesystem::path recentFiles;    // the recent files list
    std::filesystem::path signInProfile;  // the sign-in view's profile (its cookies)
};

class ModelProgram {
public:
    // Starts the program; with a session its sign-in profile remembers, it signs in as the
    // program does at start. `beforeStart` runs once the toolkit exists, before any handler
    // does (to queue answers).
    ModelProgram(StandInServer& standIn, const ProgramFolders& folders,
                 const std::function<void(FakeToolkit&)>& beforeStart);
    ~ModelProgram();
    ModelProgram(const ModelProgram&) = delete;
    ModelProgram& operator=(const ModelProgram&) = delete;

    FakeToolkit& toolkit() { return m_harness->toolkit(); }
    AppState& state() { return m_harness->state(); }
    EditingHandlers& editing() { return *m_handlers.editing; }
    void settle() { m_harness->settle(); }

    // The writer signs in on the service's form with the account's cookie (signed in already,
    // the form is not shown: nothing happens).
    void signIn(const std::string& cookie);
    void signOut();
    // Opens the note from the lists as a click does: its notebook, then its row. False when
    // the lists do not show it (signed out, the service down).
    bool openNote(const std::string& notebookId, const std::string& noteId);
    void openFile(const std::string& path);
    // Shows the editor page (the writer types only into the editor they see). False when
    // it cannot be shown.
    bool showEditor();
    // The writer's keys, with the editor shown: its whole text replaced, the update run.
    void type(const std::string& utf8);
    void retitle(const std::string& gbkTitle);
    void save();
    // The writer pauses: the autosave pause passes (on the fake's clock).
    void pause();
    // Another program changed the open file on disk.
    void fileChangedOnDisk();

    // The status texts shown so far (program text).
    std::vector<std::string> statuses() const { return m_harness->statuses(); }

private:
    void navigate(const std::string& path);
    std::string readRemembered() const;
    int rowOf(Grid grid, const std::string& id);

    StandInServer& m_standIn;
    const ProgramFolders m_folders;
    std::unique_ptr<HandlerHarness> m_harness;
    ProgramHandlers m_handlers;
};

}  // namespace nivra::test
