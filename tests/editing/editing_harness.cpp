#include "editing_harness.h"

#include "app/open_document.h"
#include "app/shell.h"
#include "fakes/engine/fake_engine.h"
#include "text/conversions.h"

namespace nivra::test {

using fake_engine::fakeEngine;

std::string gbk(std::string_view utf8) {
    return utf8ToGbk(utf8);
}

EditingHarness::EditingHarness(StandInServer& standIn, std::string draftsFolder)
    : m_service(ServiceAddresses{standIn.baseUrl(), standIn.uploadUrl()}),
      m_nav(m_windows),
      m_preview(m_windows),
      m_toolkit(std::make_unique<FakeToolkit>(m_events)),
      m_previewPage(*m_toolkit, m_preview),
      m_context{*m_toolkit, m_state, m_service, m_nav, m_previewPage} {
    // The fake must be in place before createInWindow below, which makes the navigation bar's
    // view.
    fake_engine::FakeEngine::install();
    fakeEngine().reset();
    m_nav.createInWindow(0, true);
    // The preview is made by the first script sent to it, as a view without a host window.
    m_toolkit->setControlHandle(Control::PreviewFrame, 0);
    // The session comes from a ready cookie, so no sign-in request is needed before a test's own.
    m_service.setCookie(standIn.sessionCookie(kWriter));
    m_events.mayClose = [this] { return confirmClose(*m_toolkit, m_events.quitConfirmed); };
    // A folder passed in lets two harnesses work on the same drafts, at once or one after the
    // other.
    m_editing = installEditingHandlers(
        m_context, m_events,
        draftsFolder.empty() ? (m_files.path() / "drafts").string() : std::move(draftsFolder),
        // Short pauses, so the tests' waits for drafts stay short.
        DraftJournal::Timing{std::chrono::milliseconds(5), std::chrono::milliseconds(20)});
    // Loaded only now, so that events raised by the loading already find the handlers installed.
    m_toolkit->loadWindow(Window::Main);
    m_toolkit->setCurrentPage(kEditorPage);
}

// Members end in reverse order of declaration, so without this reset the handlers and the context
// would go first, while toolkit threads might still be using them.
EditingHarness::~EditingHarness() {
    m_toolkit.reset();
    // The preview was made without a host window, whose end would have ended it.
    m_preview.destroy();
}

void EditingHarness::openNote(const OpenedNote& note) {
    // The state and the texts as openInEditor leaves them, but on the page shown now: a test
    // may open a note while the editor page is hidden.
    m_state.update([&](AppFields& fields) {
        fields.currentNoteId = note.id;
        fields.currentNotebookId = note.notebookId;
        fields.currentNoteTitle = gbk(note.title);
        fields.openDocument = OpenDocument::note(note.id, note.notebookId, note.counter);
    });
    // The title goes in before the text because edit pumps events, and the update run there must
    // not see the new note with the old title.
    m_toolkit->setText(Control::TitleEdit, gbk(note.title));
    edit(note.content);
}

// The editor takes UTF-8 as it is, unlike the title box, which needs gbk(). Threads started by the
// update are not waited for; that takes settle.
void EditingHarness::edit(std::string_view utf8) {
    m_toolkit->editorSetText(utf8);
    m_toolkit->processEvents();
}

bool EditingHarness::unsaved() {
    return m_editing->saver().hasUnsavedChanges(
        {m_toolkit->editorGetText(), m_toolkit->text(Control::TitleEdit)});
}

// A finished thread may queue events, and handling those may start another thread. With one thread
// started so far whose answer starts a second, the first round sees the count go from 1 to 2 and
// repeats; the second round sees 2 both times and ends.
void EditingHarness::settle() {
    int started = 0;
    do {
        started = m_toolkit->threadsStarted();
        m_toolkit->waitForThreads();
        m_toolkit->processEvents();
    } while (m_toolkit->threadsStarted() != started);
}

std::vector<std::string> EditingHarness::scriptsOf(const BrowserView& view) const {
    std::vector<std::string> scripts;
    for (const auto& call : fakeEngine().callsTo("wkeRunJSW")) {
        if (call.arguments.size() >= 2 &&
            call.arguments[0].address == reinterpret_cast<std::uintptr_t>(view.getView())) {
            scripts.push_back(wideToGbk(std::u16string_view(call.arguments[1].wide)));
        }
    }
    return scripts;
}

std::vector<std::string> EditingHarness::statuses() const {
    std::vector<std::string> texts;
    for (const auto& script : scriptsOf(m_nav)) {
        for (const std::string_view call : {"msg('", "msgKeep('"}) {
            // For msg('abc'), 10 characters long, the 5 of the prefix and the 2 of the ending
            // leave 3. No script matches both prefixes, since msgKeep differs from msg at its
            // fourth character, so none is added twice.
            if (script.starts_with(call) && script.ends_with("')")) {
                texts.push_back(script.substr(call.size(), script.size() - call.size() - 2));
            }
        }
    }
    return texts;
}

std::vector<std::string> EditingHarness::navScripts() const {
    return scriptsOf(m_nav);
}

std::vector<std::string> EditingHarness::previewScripts() const {
    return scriptsOf(m_preview);
}

std::vector<std::string> EditingHarness::previewCalls() const {
    std::vector<std::string> calls;
    // Until the first script makes the preview there is no view, and a null address must not be
    // compared with the recorded ones.
    if (m_preview.getView() == nullptr) {
        return calls;
    }
    // Goes through the full record rather than callsTo, to keep loads and scripts in their common
    // order.
    for (const auto& call : fakeEngine().calls()) {
        if (call.arguments.size() < 2 ||
            call.arguments[0].address != reinterpret_cast<std::uintptr_t>(m_preview.getView())) {
            continue;
        }
        std::string text = wideToGbk(std::u16string_view(call.arguments[1].wide));
        // Trailing NULs are dropped so that the text compares equal to a plain literal.
        while (!text.empty() && text.back() == '\0') {
            text.pop_back();
        }
        if (call.function == "wkeLoadFileW") {
            calls.push_back("load " + text);
        } else if (call.function == "wkeRunJSW") {
            calls.push_back(text);
        }
    }
    return calls;
}

StandInServer& standIn() {
    // Lives until the program ends, so data, faults and recorded requests carry over from one test
    // to the next unless a test resets them.
    static StandInServer server;
    return server;
}

// The JSON library reads a braced list of pairs that begin with strings as an object, and other
// lists as arrays; the extra braces around the single user make it an array of one. Note 10101's
// counter has to agree with kNoteA's.
nlohmann::json writerNotes() {
    return {{"users",
             {{{"id", 1},
               {"username", kWriter},
               {"password", "writer-pass"},
               {"nickname", "写作者"},
               {"slug", "w1r1t3r"}}}},
            {"notebooks",
             {{{"id", 101}, {"user_id", 1}, {"name", "日记"}},
              {{"id", 102}, {"user_id", 1}, {"name", "工作"}}}},
            {"notes",
             {{{"id", 10101},
               {"notebook_id", 101},
               {"title", kNoteA.title},
               {"content", kNoteA.content},
               {"autosave_control", 2}},
              {{"id", 10102},
               {"notebook_id", 101},
               {"title", "笔记 B"},
               {"content", "B 的内容"},
               {"autosave_control", 5}},
              {{"id", 10201},
               {"notebook_id", 102},
               {"title", "笔记 C"},
               {"content", "C 的内容"},
               {"autosave_control", 9}}}},
            {"images", nlohmann::json::object()}};
}

std::vector<RecordedRequest> savesReceived(StandInServer& standIn) {
    std::vector<RecordedRequest> saves;
    for (auto& request : standIn.requests()) {
        if (request.method == "PUT" && request.target.starts_with("/author/notes/")) {
            saves.push_back(std::move(request));
        }
    }
    return saves;
}

// An unknown note gives the same empty string as a note without text.
std::string storedContent(StandInServer& standIn, int noteId) {
    const nlohmann::json state = standIn.state();
    for (const auto& note : state.at("notes")) {
        if (note.at("id").get<int>() == noteId) {
            return note.at("content").get<std::string>();
        }
    }
    return {};
}

}  // namespace nivra::test
