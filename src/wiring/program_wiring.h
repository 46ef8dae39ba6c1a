#pragma once

// Connects the handlers of every module (the shell, the document lists and commands, the
// editor, files on disk, the backup, the session) to the window's events and to each other.
// One wiring for the program and for the tests that run it headless: what the tests drive is
// the program's own set of handlers. Runs before MainWindow is loaded.

#include <memory>
#include <string>

#include "drafts/draft_journal.h"
#include "wiring/store_feed.h"

namespace nivra {

struct AppContext;
struct MainWindowEvents;
class Appearance;
class DocumentLists;
class EditingHandlers;
class LocalFileHandlers;
class NoteSearchBox;
class SessionHandlers;

// Where the program keeps its files between runs (the file system's bytes).
struct ProgramPlaces {
    std::string draftsFolder;     // draftsRoot() in the program
    std::string recentFilesFile;  // recentFilesPath() in the program
    std::string signInProfile;    // the sign-in view's profile folder
    // Pasted pictures until they are sent ("": a paste cannot keep one, and fails)
    std::string pastedPictures = {};
    std::string settingsFile = {};  // settingsFilePath() in the program; "" kept for the run only
    // The folder of the accounts' local stores (storesFolder() in the program); "": no store
    std::string accountStores = {};
};

struct ProgramOptions {
    // Opened as the open document once the window is complete, when not "".
    std::string startupFile;
    // The service's address the session watches ("" for the service's own).
    std::string serviceAddress;
    DraftJournal::Timing journalTiming = {};
};

// The handlers that hold each other; the events hold them too.
struct ProgramHandlers {
    std::shared_ptr<DocumentLists> lists;
    std::shared_ptr<EditingHandlers> editing;
    std::shared_ptr<LocalFileHandlers> localFiles;
    std::shared_ptr<SessionHandlers> session;
    std::shared_ptr<Appearance> appearance;
    // The signed-in account's local store (searched by the documents page).
    std::shared_ptr<AccountStore> store;
    // The search box of page 1, over that store.
    std::shared_ptr<NoteSearchBox> search;

    // Cuts the links between the handlers and empties the events, so that each handler ends
    // once the last of these pointers goes (the program never needs it: it ends as a whole).
    void disconnect(MainWindowEvents& events);
};

ProgramHandlers wireProgramHandlers(AppContext& context, MainWindowEvents& events,
                                    const ProgramPlaces& places,
                                    const ProgramOptions& options = {});

}  // namespace nivra
