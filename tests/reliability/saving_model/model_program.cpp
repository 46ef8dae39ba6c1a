#include "reliability/saving_model/model_program.h"

#include <fstream>

#include "editing/editing_handlers.h"
#include "editing/local_file_handlers.h"

namespace nivra::test {

namespace {

// The journal writes when the writer pauses (pause() waits for it), never on a timer of its
// own: what a kill finds on disk then depends on the steps alone, not on the machine's speed.
constexpr DraftJournal::Timing kJournalWaitsForThePause{std::chrono::hours(1),
                                                        std::chrono::hours(1)};

// Where the engine keeps the sign-in view's cookies in its profile.
constexpr const char* kEngineCookies = "Cookies";

}  // namespace

ModelProgram::ModelProgram(StandInServer& standIn, const ProgramFolders& folders,
                           const std::function<void(FakeToolkit&)>& beforeStart)
    : m_standIn(standIn), m_folders(folders), m_harness(std::make_unique<HandlerHarness>(standIn)) {
    beforeStart(toolkit());
    m_handlers = wireProgramHandlers(m_harness->context(), m_harness->events(),
                                     {.draftsFolder = folders.drafts.string(),
                                      .recentFilesFile = folders.recentFiles.string(),
                                      .signInProfile = folders.signInProfile.string(),
                                      // The look is not what this model checks: kept in memory.
                                      .settingsFile = {}},
                                     {.startupFile = {},
                                      .serviceAddress = standIn.baseUrl(),
                                      .journalTiming = kJournalWaitsForThePause});
    MainWindowEvents& events = m_harness->events();
    toolkit().loadWindow(Window::Main);
    if (events.created) {
        events.created();
    }
    settle();
    // The sign-in view's profile remembers the session the engine stored last.
    const std::string remembered = readRemembered();
    if (!remembered.empty()) {
        state().setStartupHomePending(true);
        toolkit().setSignInCookie(remembered);
        navigate("/");
    }
}

std::string ModelProgram::readRemembered() const {
    std::ifstream in(m_folders.signInProfile / kEngineCookies, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ModelProgram::~ModelProgram() {
    // The handlers go while the toolkit still takes their last calls; the toolkit then joins
    // whatever thread is left.
    settle();
    // The handlers hold each other as the program wires them (a kill ends them all at once):
    // the links are cut so that each ends here, letting go of its files and locks.
    m_handlers.disconnect(m_harness->events());
    m_handlers = {};
    m_harness.reset();
}

void ModelProgram::navigate(const std::string& path) {
    toolkit().navigateSignIn(m_standIn.baseUrl() + path);
    settle();
}

void ModelProgram::signIn(const std::string& cookie) {
    toolkit().clickTab(kSignInPage);
    settle();
    if (state().signedIn()) {
        return;  // the service's sign-in page sends a signed-in visitor home
    }
    toolkit().setSignInCookie(cookie);
    // The engine stores the site's cookies as the site sets them, in its own time: a deletion
    // at a sign-out may never reach the disk before a crash, so the file keeps the last one.
    std::error_code error;
    std::filesystem::create_directories(m_folders.signInProfile, error);
    std::ofstream(m_folders.signInProfile / kEngineCookies, std::ios::binary | std::ios::trunc)
        << cookie;
    navigate("/sessions");
    navigate("/");
}

void ModelProgram::signOut() {
    toolkit().clickTab(kSignInPage);
    settle();
    navigate("/sign_out");
    toolkit().setSignInCookie("");
    navigate("/");
}

int ModelProgram::rowOf(Grid grid, const std::string& id) {
    const int rows = toolkit().gridRowCount(grid);
    for (int row = 0; row < rows; ++row) {
        if (toolkit().gridGetText(grid, row, 1) == id) {
            return row;  // the heading is row 0
        }
    }
    return -1;
}

bool ModelProgram::openNote(const std::string& notebookId, const std::string& noteId) {
    const int notebook = rowOf(Grid::Notebooks, notebookId);
    if (notebook < 1) {
        return false;
    }
    toolkit().clickGrid(Grid::Notebooks, 10, yOfRow(notebook));
    settle();
    const int note = rowOf(Grid::Notes, noteId);
    if (note < 1) {
        return false;
    }
    toolkit().clickGrid(Grid::Notes, 10, yOfRow(note));
    settle();
    return true;
}

void ModelProgram::openFile(const std::string& path) {
    m_handlers.localFiles->open(path);
    settle();
}

bool ModelProgram::showEditor() {
    // A sign-in that the tab's change sets off may switch to the lists meanwhile: the writer
    // comes back.
    for (int tries = 0; tries < 3 && toolkit().currentPage() != kEditorPage; ++tries) {
        toolkit().clickTab(kEditorPage);
        settle();
    }
    return toolkit().currentPage() == kEditorPage;
}

void ModelProgram::type(const std::string& utf8) {
    toolkit().editorSetText(utf8);
    toolkit().processEvents();
    settle();
}

void ModelProgram::retitle(const std::string& gbkTitle) {
    toolkit().editTitle(gbkTitle);
    settle();
}

void ModelProgram::save() {
    toolkit().clickButton(Control::SaveButton);
    settle();
}

void ModelProgram::pause() {
    toolkit().advanceTime(EditingHandlers::kPauseAutosaveMs + 100);
    settle();
    m_handlers.editing->journal().flush();
    settle();
}

void ModelProgram::fileChangedOnDisk() {
    toolkit().changeWatchedFile();
    settle();
}

}  // namespace nivra::test
