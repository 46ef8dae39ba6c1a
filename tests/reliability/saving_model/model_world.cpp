#include "reliability/saving_model/model_world.h"

#include "reliability/saving_model/model_text.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "app/app_state.h"
#include "backup/backup_runner.h"
#include "backup/fake_clock.h"
#include "drafts/draft.h"
#include "editing/editing_handlers.h"
#include "editing/note_saver.h"
#include "files/atomic_write.h"
#include "local_files/local_file.h"
#include "service_client/service_client.h"
#include "text/conversions.h"

namespace nivra::test {

namespace fs = std::filesystem;

namespace {

// Two accounts: A ("writer") with two notes in one notebook, B ("other") with one.
nlohmann::json startingService() {
    return {{"users",
             {{{"id", 1},
               {"username", "writer"},
               {"password", "a"},
               {"nickname", "写作者"},
               {"slug", "aaaa1111"}},
              {{"id", 2},
               {"username", "other"},
               {"password", "b"},
               {"nickname", "别人"},
               {"slug", "bbbb2222"}}}},
            {"notebooks",
             {{{"id", 101}, {"user_id", 1}, {"name", "日记"}},
              {{"id", 201}, {"user_id", 2}, {"name", "别人的文集"}}}},
            {"notes",
             {{{"id", 10101},
               {"notebook_id", 101},
               {"title", "笔记甲"},
               {"content", "甲的第一行\n甲的第二行\n"},
               {"autosave_control", 2}},
              {{"id", 10102},
               {"notebook_id", 101},
               {"title", "笔记乙"},
               {"content", "乙的内容\n"},
               {"autosave_control", 5}},
              {{"id", 20101},
               {"notebook_id", 201},
               {"title", "别人的笔记"},
               {"content", "别人写的\n"},
               {"autosave_control", 9}}}},
            {"images", nlohmann::json::object()}};
}

// Where a line may go: the start of the text or the start of any line after a line break.
std::string withLine(const std::string& text, std::uint32_t where, const std::string& line) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            starts.push_back(i + 1);
        }
    }
    std::string result = text;
    const std::size_t at = starts[where % starts.size()];
    if (at == text.size() && !text.empty() && text.back() != '\n') {
        return result + "\n" + line + "\n";
    }
    result.insert(at, line + "\n");
    return result;
}

}  // namespace

ModelWorld::ModelWorld(StandInServer& standIn, std::uint64_t answers)
    : m_standIn(standIn), m_answers(answers) {
    const fs::path root = m_folder.path();
    // The program's own folders follow XDG_*, which point into the run's folder.
    for (const auto& [variable, folder] : {std::pair{"XDG_STATE_HOME", "state"},
                                           {"XDG_DATA_HOME", "data"},
                                           {"XDG_CONFIG_HOME", "config"},
                                           {"XDG_CACHE_HOME", "cache"}}) {
        fs::create_directories(root / folder);
        ::setenv(variable, (root / folder).c_str(), 1);
    }
    m_programFolders = {root / "state" / "nivra" / "drafts", root / "config" / "recent-files",
                        root / "data" / "nivra" / "sign-in-profile"};
    m_files = root / "files";
    fs::create_directories(m_files / "日记");
    m_fileList = {
        {"plain.md", "第一行\n第二行\n", true},
        // One Latin-1 byte in a UTF-8 file.
        {"stray.md", "Les caf\xE9s, déjà vu\n第二行\n", true},
        // GB18030 with a four-byte code no character is assigned to.
        {"gb.md", utf8ToGbk("中文的一行\n") + "\x84\x31\xA5\x30\n", false},
        // Where a backup of account A would put note 笔记甲.
        {"日记/笔记甲.md", "我自己写的周报\n", true},
    };
    // NIVRA_MODEL_WITHOUT=odd files: only the plain one, to see what else fails.
    if (const char* without = std::getenv("NIVRA_MODEL_WITHOUT");
        without != nullptr && contains(without, "odd files")) {
        m_fileList.erase(m_fileList.begin() + 1, m_fileList.begin() + 3);
    }
    // NIVRA_MODEL_WITHOUT=nul: no NUL in what the writer types.
    if (const char* without = std::getenv("NIVRA_MODEL_WITHOUT");
        without != nullptr && contains(without, "nul")) {
        m_noNul = true;
    }
    for (const File& file : m_fileList) {
        std::ofstream(m_files / file.name, std::ios::binary) << file.original;
    }
    m_standIn.clearFaults();
    m_standIn.putState(startingService());
    m_standIn.clearRequests();
    m_accounts = {{"writer", m_standIn.sessionCookie("writer")},
                  {"other", m_standIn.sessionCookie("other")}};
    m_notes = {{"10101", "101", 0}, {"10102", "101", 0}, {"20101", "201", 1}};
    m_disk = std::make_unique<PowerCutDisk>(root);
    start();
}

ModelWorld::~ModelWorld() {
    m_program.reset();
    m_disk.reset();
    m_standIn.clearFaults();
}

std::string ModelWorld::filePath(const File& file) const {
    return (m_files / file.name).string();
}

void ModelWorld::start() {
    m_boxAnswers.clear();
    m_choiceAnswers.clear();
    m_boxesSeen = 0;
    m_choicesSeen = 0;
    m_program = std::make_unique<ModelProgram>(
        m_standIn, m_programFolders, [this](FakeToolkit& toolkit) { topUpAnswers(toolkit); });
}

void ModelWorld::stop() {
    noteChoices();
    m_disk->cutAfter(0);
    m_program.reset();
}

void ModelWorld::topUpAnswers(FakeToolkit& toolkit) {
    while (m_boxAnswers.size() < toolkit.messageBoxes().size() + 6) {
        const MessageBoxAnswer answer =
            m_probing || m_answers() % 2 == 0 ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
        m_boxAnswers.push_back(answer);
        toolkit.nextMessageBoxAnswer(answer);
    }
    while (m_choiceAnswers.size() < toolkit.choiceDialogs().size() + 6) {
        // -1: closed unanswered. The final check keeps both versions, with markers.
        const int answer = m_probing ? 0 : static_cast<int>(m_answers() % 4) - 1;
        m_choiceAnswers.push_back(answer);
        toolkit.nextChoice(answer);
    }
}

std::optional<ModelWorld::Document> ModelWorld::openDocument() {
    const AppFields fields = m_program->state().snapshot();
    if (fields.openDocument.isFile()) {
        return Document{true, fields.openDocument.filePath()};
    }
    if (fields.openDocument.isNote()) {
        return Document{false, fields.openDocument.noteId()};
    }
    return std::nullopt;
}

std::size_t ModelWorld::ownerOf(const std::string& noteId) const {
    for (const Note& note : m_notes) {
        if (note.id == noteId) {
            return note.owner;
        }
    }
    return m_accounts.size();
}

std::string ModelWorld::newWord(std::uint32_t variant, bool site) {
    // Each word is its own: found anywhere, it can only have come from where it was typed.
    static const std::string kEndings[] = {"", "é", "中文", "😀", std::string("\0", 1)};
    std::string word = std::string(site ? "[w" : "[k") + std::to_string(m_nextWord++);
    word += kEndings[variant % (site || m_noNul ? 4 : 5)];
    return word + "]";
}

void ModelWorld::apply(const Step& step) {
    topUpAnswers(m_program->toolkit());
    ModelProgram& program = *m_program;
    switch (step.kind) {
        case Step::Kind::Type:
            type(step);
            break;
        case Step::Kind::Retitle:
            if (const auto open = openDocument(); open && !open->file) {
                program.retitle(utf8ToGbk("标题" + std::to_string(m_nextWord++)));
            }
            break;
        case Step::Kind::OpenNote: {
            const Note& note = m_notes[step.a % m_notes.size()];
            program.openNote(note.notebookId, note.id);
            break;
        }
        case Step::Kind::OpenFile:
            program.openFile(filePath(m_fileList[step.a % m_fileList.size()]));
            break;
        case Step::Kind::Save:
            program.save();
            break;
        case Step::Kind::Pause: {
            program.pause();
            const auto open = openDocument();
            const std::string text = program.toolkit().editorGetText();
            for (Word& word : m_words) {
                if (word.origin == Word::Origin::Writer && open && word.document == *open &&
                    contains(text, word.text)) {
                    word.kept = true;
                }
            }
            break;
        }
        case Step::Kind::Kill:
            kill(step);
            break;
        case Step::Kind::PowerCut:
            powerCut(step);
            break;
        case Step::Kind::WebEdit:
            webEdit(step);
            break;
        case Step::Kind::Stale:
            m_standIn.addFault({{"path_prefix", "/author/notes/"},
                                {"method", "PUT"},
                                {"status", 409},
                                {"times", 1}});
            break;
        case Step::Kind::SessionEnds:
            m_standIn.addFault({{"path_prefix", "/author/"}, {"status", 401}, {"times", 1}});
            break;
        case Step::Kind::SignInA:
        case Step::Kind::SignInB:
            program.signIn(m_accounts[step.kind == Step::Kind::SignInA ? 0 : 1].cookie);
            m_signedOut = m_signedOut && !program.state().signedIn();
            break;
        case Step::Kind::SignOut:
            program.signOut();
            m_signedOut = !program.state().signedIn();
            break;
        case Step::Kind::ServiceDown:
            serviceDown();
            break;
        case Step::Kind::ServiceUp:
            m_standIn.clearFaults();
            m_down = false;
            break;
        case Step::Kind::FileEdited:
            fileEdited(step);
            break;
        case Step::Kind::NewNickname:
            newNickname(step);
            break;
        case Step::Kind::Backup:
            backup(step);
            break;
    }
    if (m_program) {
        noteChoices();
    }
}

void ModelWorld::serviceDown() {
    // Every request of the program and of the site fails; the test's own calls still work.
    m_standIn.addFault({{"path_prefix", "/"}, {"close", true}});
    m_down = true;
}

void ModelWorld::type(const Step& step) {
    // Showing the editor may sign in again (and change what it holds): typed into afterwards.
    if (!openDocument() || !m_program->showEditor()) {
        return;
    }
    const auto open = openDocument();
    if (!open) {
        return;
    }
    // No NUL in files: a file with one is not text, and is not opened at all.
    std::string word = newWord(open->file && step.b % 5 == 4 ? 0 : step.b, false);
    m_words.push_back({Word::Origin::Writer, word, *open});
    m_program->type(withLine(m_program->toolkit().editorGetText(), step.a, word));
}

void ModelWorld::kill(const Step& step) {
    if (step.a % 2 == 1 && openDocument()) {
        // Killed while the journal writes the newest words.
        type(step);
        m_disk->cutAfter(step.b % 16);
        m_program->pause();
    }
    stop();
    m_disk->powerOn();
    restarted();
}

void ModelWorld::powerCut(const Step& step) {
    if (step.a % 3 == 2 && !m_down) {
        serviceDown();  // the storm took the network first: the writer goes on offline
    }
    if (step.a % 3 != 0 && openDocument()) {
        // The power goes while the journal writes the newest words.
        type(step);
        m_disk->cutAfter(step.b % 16);
        m_program->pause();
    }
    stop();
    const std::size_t unflushed = m_disk->unflushedChanges();
    // Of the folder changes not flushed, none, all, or the first few reached the disk.
    const std::uint32_t mode = (step.b >> 4) % 4;
    const std::size_t kept = mode == 0   ? 0
                             : mode == 1 ? PowerCutDisk::kAll
                                         : (step.b >> 6) % (unflushed + 1);
    m_disk->restore(kept);
    m_disk->powerOn();
    restarted();
}

void ModelWorld::restarted() {
    start();
    // A writer who signed out last starts signed out, whatever the engine kept of the session.
    if (m_signedOut && m_program->state().signedIn()) {
        m_pendingProblem = "the program started signed in again after the writer signed out";
    }
}

void ModelWorld::webEdit(const Step& step) {
    if (m_down) {
        return;  // the site is down too
    }
    const Note& note = m_notes[step.a % m_notes.size()];
    for (const auto& entry : serviceNotes()) {
        if (std::to_string(entry.at("id").get<long long>()) != note.id) {
            continue;
        }
        const std::string word = newWord(step.b, true);
        const std::string text =
            withLine(entry.at("content").get<std::string>(), step.b >> 8, word);
        ServiceClient site(ServiceAddresses{m_standIn.baseUrl(), m_standIn.uploadUrl()});
        site.setCookie(m_accounts[note.owner].cookie);
        const int status = site.saveNoteAt(note.id, saveContent(text),
                                           utf8ToGbk(entry.at("title").get<std::string>()),
                                           entry.at("autosave_control").get<long long>() + 1);
        if (status == 200) {
            m_words.push_back({Word::Origin::Site, word, {false, note.id}, false, true});
        }
        m_standIn.clearRequests();  // the site's own request is not the program's
        return;
    }
}

void ModelWorld::fileEdited(const Step& step) {
    const File& file = m_fileList[step.a % m_fileList.size()];
    const std::string path = filePath(file);
    const std::string word = "[x" + std::to_string(m_nextWord++) + "]";
    std::string bytes = readAll(path) + word + "\n";
    const auto open = openDocument();
    if (step.b % 6 == 0 && open && open->key == path && bytes.size() < kLargestLocalFile) {
        // Grown past what the program reads: its save must not take that for a missing file.
        bytes += std::string(kLargestLocalFile, '-') + "\n";
    }
    // Another program that writes its files whole and flushed.
    if (!writeFileReplacing(fs::path(path), bytes)) {
        return;
    }
    m_words.push_back({Word::Origin::OtherProgram, word, {true, path}, false, false, true});
    if (open && open->file && open->key == path) {
        m_program->fileChangedOnDisk();
    }
}

void ModelWorld::newNickname(const Step& step) {
    nlohmann::json state = m_standIn.state();
    auto& user = state.at("users").at(step.a % 2);
    user["nickname"] = "新昵称" + std::to_string(m_nextNickname++);
    m_standIn.putState(state);
}

void ModelWorld::backup(const Step& step) {
    const Account& account = m_accounts[step.a % m_accounts.size()];
    ServiceClient service(ServiceAddresses{m_standIn.baseUrl(), m_standIn.uploadUrl()});
    service.setCookie(account.cookie);
    backup::FakeClock clock;
    backup::BackupRunner runner(service, clock, {m_files, m_standIn.uploadUrl(), {}, {}});
    runner.run([](const backup::BackupProgress&) {});
    m_standIn.clearRequests();  // the backup's reads are not the editor's saves
}

}  // namespace nivra::test
