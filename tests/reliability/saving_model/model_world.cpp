#include "reliability/saving_model/model_world.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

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

constexpr const char* kCopySuffix = "（服务器版本）";
constexpr const char* kRecoveryQuestion = "发现未保存的内容";  // how the question begins
constexpr const char* kAskReloadStart = "文件已被其他程序修改。是否重新载入";
constexpr const char* kAskOverwriteStart = "文件已被其他程序修改。是否用编辑器中的内容覆盖";

// Bytes as a message can show them: printable ASCII and whole UTF-8 characters as they are,
// any other byte as \xNN.
std::string escaped(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (bytes.size() > 200) {
        return escaped(bytes.substr(0, 200)) + "... (" + std::to_string(bytes.size()) + " bytes)";
    }
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        bool whole = length > 1 && i + length <= bytes.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        }
        if ((length == 1 && byte >= 0x20 && byte < 0x7F) || whole) {
            out.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
        ++i;
    }
    return out;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool startsWithGbk(const std::string& gbkText, const char* utf8) {
    return gbkText.starts_with(utf8ToGbk(utf8));
}

// Two accounts: A ("writer") with two notes in one notebook, B ("other") with one.
nlohmann::json startingService() {
    return {{"users",
             {{{"id", 1}, {"username", "writer"}, {"password", "a"}, {"nickname", "写作者"},
               {"slug", "aaaa1111"}},
              {{"id", 2}, {"username", "other"}, {"password", "b"}, {"nickname", "别人"},
               {"slug", "bbbb2222"}}}},
            {"notebooks",
             {{{"id", 101}, {"user_id", 1}, {"name", "日记"}},
              {{"id", 201}, {"user_id", 2}, {"name", "别人的文集"}}}},
            {"notes",
             {{{"id", 10101}, {"notebook_id", 101}, {"title", "笔记甲"},
               {"content", "甲的第一行\n甲的第二行\n"}, {"autosave_control", 2}},
              {{"id", 10102}, {"notebook_id", 101}, {"title", "笔记乙"},
               {"content", "乙的内容\n"}, {"autosave_control", 5}},
              {{"id", 20101}, {"notebook_id", 201}, {"title", "别人的笔记"},
               {"content", "别人写的\n"}, {"autosave_control", 9}}}},
            {"images", nlohmann::json::object()}};
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

std::string tokenOfCookie(std::string_view cookie) {
    const std::size_t at = cookie.find("session_token=");
    if (at == std::string_view::npos) {
        return {};
    }
    const std::size_t from = at + 14;
    const std::size_t end = cookie.find(';', from);
    return std::string(cookie.substr(from, end == std::string_view::npos ? end : end - from));
}

}  // namespace

ModelWorld::ModelWorld(StandInServer& standIn, std::uint64_t answers)
    : m_standIn(standIn), m_answers(answers) {
    const fs::path root = m_folder.path();
    // The program's own folders follow XDG_*, which point into the run's folder.
    for (const auto& [variable, folder] :
         {std::pair{"XDG_STATE_HOME", "state"}, {"XDG_DATA_HOME", "data"},
          {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"}}) {
        fs::create_directories(root / folder);
        ::setenv(variable, (root / folder).c_str(), 1);
    }
    m_programFolders = {root / "state" / "nivra" / "drafts", root / "config" / "recent-files"};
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
    start("");
}

ModelWorld::~ModelWorld() {
    m_program.reset();
    m_disk.reset();
    m_standIn.clearFaults();
}

std::string ModelWorld::filePath(const File& file) const {
    return (m_files / file.name).string();
}

void ModelWorld::start(const std::string& rememberedCookie) {
    m_boxAnswers.clear();
    m_choiceAnswers.clear();
    m_boxesSeen = 0;
    m_choicesSeen = 0;
    m_program = std::make_unique<ModelProgram>(m_standIn, m_programFolders, rememberedCookie,
                                               [this](FakeToolkit& toolkit) { topUpAnswers(toolkit); });
}

void ModelWorld::stop() {
    noteChoices();
    m_disk->freezeAfter(0);
    m_program.reset();
}

void ModelWorld::topUpAnswers(FakeToolkit& toolkit) {
    while (m_boxAnswers.size() < toolkit.messageBoxes().size() + 6) {
        const MessageBoxAnswer answer = m_probing || m_answers() % 2 == 0 ? MessageBoxAnswer::Yes
                                                                          : MessageBoxAnswer::No;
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
    if (!fields.openFilePath.empty()) {
        return Document{true, fields.openFilePath};
    }
    if (!fields.openNoteId.empty()) {
        return Document{false, fields.openNoteId};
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
            m_standIn.addFault(
                {{"path_prefix", "/author/notes/"}, {"method", "PUT"}, {"status", 409}, {"times", 1}});
            break;
        case Step::Kind::SessionEnds:
            m_standIn.addFault({{"path_prefix", "/author/"}, {"status", 401}, {"times", 1}});
            break;
        case Step::Kind::SignInA:
        case Step::Kind::SignInB:
            program.signIn(m_accounts[step.kind == Step::Kind::SignInA ? 0 : 1].cookie);
            break;
        case Step::Kind::SignOut:
            program.signOut();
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
    const std::string cookie = m_program->signInCookie();
    if (step.a % 2 == 1 && openDocument()) {
        // Killed while the journal writes the newest words.
        type(step);
        m_disk->freezeAfter(step.b % 16);
        m_program->pause();
    }
    stop();
    m_disk->powerOn();
    start(cookie);
}

void ModelWorld::powerCut(const Step& step) {
    const std::string cookie = m_program->signInCookie();
    if (step.a % 3 != 0 && openDocument()) {
        // The power goes while the journal writes the newest words.
        type(step);
        m_disk->freezeAfter(step.b % 16);
        m_program->pause();
    }
    stop();
    const std::size_t unflushed = m_disk->unflushedChanges();
    // Of the folder changes not flushed, none, all, or the first few reached the disk.
    const std::uint32_t mode = (step.b >> 4) % 4;
    const std::size_t kept = mode == 0   ? 0
                             : mode == 1 ? PowerCutDisk::kAll
                                         : (step.b >> 6) % (unflushed + 1);
    m_disk->cut(kept);
    m_disk->powerOn();
    start(cookie);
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
        const std::string text = withLine(entry.at("content").get<std::string>(), step.b >> 8, word);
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

// ---- what the writer chose -------------------------------------------------------------------

void ModelWorld::noteChoices() {
    FakeToolkit& toolkit = m_program->toolkit();
    const std::vector<std::string> boxes = toolkit.messageBoxes();
    for (; m_boxesSeen < boxes.size(); ++m_boxesSeen) {
        const std::string& box = boxes[m_boxesSeen];
        const bool yes = m_boxesSeen < m_boxAnswers.size() &&
                         m_boxAnswers[m_boxesSeen] == MessageBoxAnswer::Yes;
        if (startsWithGbk(box, kRecoveryQuestion) && !yes) {
            m_choices.declined = true;
        } else if (startsWithGbk(box, kAskOverwriteStart) && yes) {
            m_choices.diskVersionDropped = true;
        } else if (startsWithGbk(box, kAskReloadStart)) {
            (yes ? m_choices.editorDropped : m_choices.diskVersionDropped) = true;
        }
    }
    const auto choices = toolkit.choiceDialogs();
    for (; m_choicesSeen < choices.size(); ++m_choicesSeen) {
        if (m_choicesSeen < m_choiceAnswers.size() && m_choiceAnswers[m_choicesSeen] == 1) {
            m_choices.serviceVersionDropped = true;
        }
    }
}

std::string ModelWorld::summary() {
    const AppFields fields = m_program->state().snapshot();
    std::size_t kept = 0;
    std::size_t onService = 0;
    for (const Word& word : m_words) {
        kept += word.kept ? 1 : 0;
        onService += word.onService ? 1 : 0;
    }
    std::string files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(m_folder.path() / "state", error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        files += " " + it->path().lexically_relative(m_folder.path()).string();
    }
    return std::string(fields.signedIn ? "signed in" : "signed out") + ", open: " +
           (fields.openFilePath.empty() ? fields.openNoteId : fields.openFilePath) + ", editor " +
           std::to_string(m_program->toolkit().editorGetText().size()) + " bytes, " +
           std::to_string(m_words.size()) + " words, " + std::to_string(kept) + " kept, " +
           std::to_string(onService) + " seen on the service, drafts " +
           std::to_string(draftsOnDisk().size()) + ", boxes " + std::to_string(m_boxesSeen) +
           ", choices " + std::to_string(m_choicesSeen) + files + " status " +
           (m_program->statuses().empty() ? "" : m_program->statuses().back());
}

// ---- the oracle --------------------------------------------------------------------------------

nlohmann::json ModelWorld::serviceNotes() {
    return m_standIn.state().at("notes");
}

std::vector<ModelWorld::DraftSeen> ModelWorld::draftsOnDisk() const {
    std::vector<DraftSeen> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(m_programFolders.drafts, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!it->is_regular_file() || name.starts_with(".") || name.ends_with(".tmp")) {
            continue;
        }
        if (const std::optional<Draft> draft = decodeDraft(readAll(it->path()))) {
            found.push_back({it->path().string(), draft->noteId, draft->content,
                             name == draft->noteId + ".json"});
        }
    }
    return found;
}

std::string ModelWorld::editorDocumentText() {
    return m_program->toolkit().editorGetText();
}

bool ModelWorld::reachable(const Word& word, const nlohmann::json& notes,
                           const std::vector<DraftSeen>& drafts, bool anyDraft) {
    const Document& document = word.document;
    if (document.file) {
        const std::string& bytes = bytesOf(document.key);
        if (contains(bytes, word.text) || contains(bytes, utf8ToGbk(word.text))) {
            return true;
        }
    } else {
        for (const auto& note : notes) {
            const std::string id = std::to_string(note.at("id").get<long long>());
            const std::string title = note.at("title").get<std::string>();
            // The service's copy the writer chose to keep holds the note's words too.
            if ((id == document.key || title.ends_with(kCopySuffix)) &&
                ownerOf(id) == ownerOf(document.key) &&
                contains(note.at("content").get<std::string>(), word.text)) {
                return true;
            }
            if (title.ends_with(kCopySuffix) && ownerOf(id) == m_accounts.size() &&
                contains(note.at("content").get<std::string>(), word.text)) {
                return true;  // a copy is a new note: its owner is its notebook's
            }
        }
    }
    if (openDocument() == document && contains(editorDocumentText(), word.text)) {
        return true;
    }
    for (const DraftSeen& draft : drafts) {
        const bool rightDocument = document.file ? ownerOf(draft.key) == m_accounts.size()
                                                 : draft.key == document.key;
        if ((anyDraft || draft.live) && rightDocument && contains(draft.content, word.text)) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> ModelWorld::checkRequests() {
    for (const RecordedRequest& request : m_standIn.requests()) {
        if (request.method != "PUT" || !request.target.starts_with("/author/notes/")) {
            continue;
        }
        const std::string id = request.target.substr(14);
        const std::size_t owner = ownerOf(id);
        if (owner == m_accounts.size()) {
            continue;  // a copy the program made
        }
        std::string cookie;
        for (const auto& [name, value] : request.headers) {
            if (name == "Cookie" || name == "cookie") {
                cookie = value;
            }
        }
        if (tokenOfCookie(cookie) != tokenOfCookie(m_accounts[owner].cookie)) {
            return "a save of note " + id + " (account " + m_accounts[owner].user +
                   ") went out with another account's session";
        }
    }
    m_standIn.clearRequests();
    return std::nullopt;
}

std::optional<std::string> ModelWorld::checkFiles() {
    for (const File& file : m_fileList) {
        const std::string& bytes = bytesOf(filePath(file));
        // Lines nobody edited keep their bytes.
        std::size_t from = 0;
        for (std::size_t end; (end = file.original.find('\n', from)) != std::string::npos;
             from = end + 1) {
            const std::string line = file.original.substr(from, end - from + 1);
            if (!contains(bytes, line)) {
                return file.name + ": the line \"" + escaped(line) +
                       "\" that nobody edited was rewritten, the file is now \"" +
                       escaped(bytes) + "\"";
            }
        }
        for (Word& word : m_words) {
            if (!word.document.file || word.document.key != filePath(file)) {
                continue;
            }
            if (word.origin == Word::Origin::Writer && file.utf8Only &&
                !contains(bytes, word.text) && contains(bytes, utf8ToGbk(word.text)) &&
                utf8ToGbk(word.text) != word.text) {
                return file.name + ": " + word.text + " was written in GB18030 into a UTF-8 file";
            }
            if (word.origin != Word::Origin::OtherProgram || word.let_go) {
                continue;
            }
            // The writer chose the editor's text over the disk's: the next save replaces it.
            if (m_choices.diskVersionDropped && openDocument() == word.document) {
                word.let_go = true;
            } else if (!contains(bytes, word.text)) {
                return file.name + ": " + word.text +
                       ", which another program wrote, is gone without the writer choosing";
            }
        }
    }
    return std::nullopt;
}

const std::string& ModelWorld::bytesOf(const std::string& path) {
    const auto [at, added] = m_fileBytes.try_emplace(path);
    if (added) {
        at->second = readAll(path);
    }
    return at->second;
}

std::optional<std::string> ModelWorld::check() {
    m_fileBytes.clear();
    const nlohmann::json notes = serviceNotes();
    const Choices choices = m_choices;
    m_choices = {};
    std::optional<std::string> problem = checkRequests();
    // Nothing lands in another note (or account).
    for (const auto& note : notes) {
        const std::string id = std::to_string(note.at("id").get<long long>());
        const std::string content = note.at("content").get<std::string>();
        const bool copy = note.at("title").get<std::string>().ends_with(kCopySuffix);
        for (Word& word : m_words) {
            if (!contains(content, word.text)) {
                continue;
            }
            if (word.document.key == id) {
                word.onService = true;
            } else if (word.document.file || !copy) {
                problem = problem ? problem
                                  : word.text + " of " + word.document.key + " was saved into note " + id;
            }
        }
    }
    // What was on the service stays there unless the writer chose to overwrite it.
    for (Word& word : m_words) {
        if (word.document.file || !word.onService || word.let_go) {
            continue;
        }
        bool there = false;
        for (const auto& note : notes) {
            const std::string id = std::to_string(note.at("id").get<long long>());
            there = there || ((id == word.document.key ||
                               note.at("title").get<std::string>().ends_with(kCopySuffix)) &&
                              contains(note.at("content").get<std::string>(), word.text));
        }
        if (!there && choices.serviceVersionDropped) {
            word.let_go = true;
        } else if (!there && !problem) {
            problem = word.text + ", on the service in note " + word.document.key +
                      ", was removed from it without the writer choosing";
        }
    }
    if (!problem) {
        m_choices.diskVersionDropped = choices.diskVersionDropped;
        problem = checkFiles();
        m_choices = {};
    }
    // The writer chose the disk's version of the open file over the editor's: what only the
    // editor (and its draft) held goes.
    if (const auto open = openDocument(); choices.editorDropped && open && open->file) {
        const std::string bytes = readAll(open->key);
        const std::string editor = editorDocumentText();
        for (Word& word : m_words) {
            if (word.document == *open && !contains(bytes, word.text) &&
                !contains(editor, word.text)) {
                word.let_go = true;
            }
        }
    }
    // Every word kept for a pause is within reach.
    const std::vector<DraftSeen> drafts = draftsOnDisk();
    for (Word& word : m_words) {
        if (!word.kept || word.let_go || problem) {
            continue;
        }
        if (reachable(word, notes, drafts, /*anyDraft=*/true)) {
            // Only in a draft the writer declined: let go by the writer.
            if (choices.declined && !reachable(word, notes, drafts, false)) {
                word.let_go = true;
            }
            continue;
        }
        problem = "the kept word " + word.text + " of " + (word.document.file ? "file " : "note ") +
                  word.document.key + " is out of reach";
    }
    return problem;
}

std::optional<std::string> ModelWorld::finalCheck() {
    // The writer starts the program again after whatever happened, with the service up, signs
    // in to each account and takes every draft offered.
    m_standIn.clearFaults();
    m_down = false;
    stop();
    m_disk->powerOn();
    m_probing = true;
    start("");
    const auto takeOffered = [&](std::size_t account) {
        const std::size_t before = m_boxesSeen;
        noteChoices();
        bool offered = false;
        const auto boxes = m_program->toolkit().messageBoxes();
        for (std::size_t i = before; i < boxes.size(); ++i) {
            offered = offered || startsWithGbk(boxes[i], kRecoveryQuestion);
        }
        if (const auto open = openDocument(); offered && open) {
            m_recovered.push_back({account, *open, editorDocumentText()});
            m_program->save();
        }
        return offered;
    };
    takeOffered(m_accounts.size());
    for (std::size_t account = 0; account < m_accounts.size(); ++account) {
        for (int round = 0; round < 4; ++round) {
            topUpAnswers(m_program->toolkit());
            m_program->signIn(m_accounts[account].cookie);
            const bool offered = takeOffered(account);
            if (std::getenv("NIVRA_MODEL_TRACE") != nullptr) {
                std::cerr << "final, signed in as " << m_accounts[account].user << ": " << summary()
                          << "\n";
            }
            m_program->signOut();
            if (!offered) {
                break;
            }
        }
    }
    for (const File& file : m_fileList) {
        topUpAnswers(m_program->toolkit());
        m_program->openFile(filePath(file));
        takeOffered(m_accounts.size());
    }
    if (std::optional<std::string> problem = check()) {
        return problem;
    }
    m_fileBytes.clear();
    const nlohmann::json notes = serviceNotes();
    for (const Word& word : m_words) {
        if (!word.kept || word.let_go || reachable(word, notes, {}, false)) {
            continue;
        }
        const bool recovered = std::any_of(
            m_recovered.begin(), m_recovered.end(), [&](const Recovered& found) {
                return found.document == word.document && contains(found.text, word.text) &&
                       (word.document.file || found.account == ownerOf(word.document.key));
            });
        if (!recovered) {
            return "after a restart, the kept word " + word.text + " of " +
                   (word.document.file ? "file " : "note ") + word.document.key +
                   " is neither saved nor offered as a draft of its own account";
        }
    }
    return std::nullopt;
}

}  // namespace nivra::test
