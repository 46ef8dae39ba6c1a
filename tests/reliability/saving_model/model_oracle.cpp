/*
 * Decides after each step whether the saving model's words are still where they may be, and turns
 * the first breach it keeps into a message. noteChoices() turns dialog answers into m_choices;
 * check() takes those flags, compares the words with the service's notes, the files, the editor
 * and the drafts, and marks as let go what an answer gave up. Answers therefore have to be noted
 * before the check() that judges their effect. finalCheck() restarts the program, takes the drafts
 * it offers, runs check() again and then stops counting words that lie in drafts alone.
 * Throughout, an owner index equal to m_accounts.size() stands for no account.
 */
#include "reliability/saving_model/model_world.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "app/app_state.h"
#include "drafts/draft.h"
#include "editing/editing_handlers.h"
#include "reliability/saving_model/model_text.h"
#include "text/conversions.h"

// The oracle of the saving model: what the writer's answers let go, and the checks after each
// step and at the end.

namespace nivra::test {

namespace fs = std::filesystem;

namespace {

// Cuts the token out of a whole cookie text, so that other cookies and attributes don't affect a
// comparison: "a=1; session_token=abc; path=/" gives "abc". Without a token the result is empty,
// so two cookies lacking one compare as equal.
std::string tokenOfCookie(std::string_view cookie) {
    const std::size_t at = cookie.find("session_token=");
    if (at == std::string_view::npos) {
        return {};
    }
    // 14 is the length of "session_token=".
    const std::size_t from = at + 14;
    const std::size_t end = cookie.find(';', from);
    return std::string(cookie.substr(from, end == std::string_view::npos ? end : end - from));
}

}  // namespace

// ---- what the writer chose -------------------------------------------------------------------

void ModelWorld::noteChoices() {
    // m_boxesSeen and m_choicesSeen persist between calls, so each dialog is judged once. The
    // flags add up in m_choices until check() takes them.
    FakeToolkit& toolkit = m_program->toolkit();
    const std::vector<std::string> boxes = toolkit.messageBoxes();
    for (; m_boxesSeen < boxes.size(); ++m_boxesSeen) {
        const std::string& box = boxes[m_boxesSeen];
        // Questions and answers are paired by index. A box beyond the recorded answers counts as
        // not answered with Yes, so an unanswered recovery question is a declined one.
        const bool yes =
            m_boxesSeen < m_boxAnswers.size() && m_boxAnswers[m_boxesSeen] == MessageBoxAnswer::Yes;
        // Declining to overwrite drops nothing, but the reload question gives up one side either
        // way: Yes drops the editor's text, anything else the disk's version.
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
        const int answer =
            m_choicesSeen < m_choiceAnswers.size() ? m_choiceAnswers[m_choicesSeen] : -1;
        const auto& offered = choices[m_choicesSeen].choices;
        // No answer (-1) or an index past the offered choices sets no flag: with two choices, 0
        // and 1 count and 2 is passed over.
        if (answer < 0 || static_cast<std::size_t>(answer) >= offered.size()) {
            continue;
        }
        // Read by what the writer chose, whichever question offered it.
        const std::string& chosen = offered[static_cast<std::size_t>(answer)];
        if (contains(chosen, utf8ToGbk(kOverwriting))) {
            m_choices.serviceVersionDropped = true;
        } else if (startsWithGbk(chosen, kKeepingTheOtherVersion)) {
            // Sets the same flag as a refused recovery, so check() may let go of words that remain
            // in nothing but a draft that is not live.
            m_choices.declined = true;
        }
    }
}

// Describes the world in one line for traces. With NIVRA_MODEL_TRACE_NOTE set it also prints the
// editor's text, the drafts and the service's note with that id to stderr; an id that matches no
// note still prints the editor and the drafts.
std::string ModelWorld::summary() {
    if (std::getenv("NIVRA_MODEL_TRACE_NOTE") != nullptr) {
        for (const auto& note : serviceNotes()) {
            if (std::to_string(note.at("id").get<long long>()) ==
                std::getenv("NIVRA_MODEL_TRACE_NOTE")) {
                std::cerr << "    service: " << escaped(note.at("content").get<std::string>())
                          << "\n";
            }
        }
        std::cerr << "    editor: " << escaped(editorDocumentText()) << "\n";
        for (const DraftSeen& draft : draftsOnDisk()) {
            std::cerr << "    draft " << draft.path.substr(draft.path.find("drafts")) << ": "
                      << escaped(draft.content) << "\n";
        }
    }
    const AppFields fields = m_program->state().snapshot();
    std::size_t kept = 0;
    std::size_t onService = 0;
    for (const Word& word : m_words) {
        kept += word.kept ? 1 : 0;
        onService += word.onService ? 1 : 0;
    }
    std::string files;
    std::error_code error;
    // The error_code overloads keep a missing or unreadable folder from throwing; the list of
    // files then just ends early or stays empty.
    for (auto it = fs::recursive_directory_iterator(m_folder.path() / "state", error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        files += " " + it->path().lexically_relative(m_folder.path()).string();
    }
    return std::string(fields.signedIn ? "signed in" : "signed out") + ", open: " +
           (fields.openDocument.isFile() ? fields.openDocument.filePath()
                                         : fields.openDocument.noteId()) +
           ", editor " + std::to_string(m_program->toolkit().editorGetText().size()) + " bytes, " +
           std::to_string(m_words.size()) + " words, " + std::to_string(kept) + " kept, " +
           std::to_string(onService) + " seen on the service, drafts " +
           std::to_string(draftsOnDisk().size()) + ", boxes " + std::to_string(m_boxesSeen) +
           ", choices " + std::to_string(m_choicesSeen) + files + ", unsaved " +
           std::to_string(m_program->editing().saver().hasUnsavedChanges(
               {editorDocumentText(), m_program->toolkit().text(Control::TitleEdit)})) +
           ", page " + std::to_string(m_program->toolkit().currentPage()) + ", statuses " +
           std::to_string(m_program->statuses().size()) + ": " +
           (m_program->statuses().empty() ? "" : gbkToUtf8(m_program->statuses().back()));
}

// ---- the oracle --------------------------------------------------------------------------------

nlohmann::json ModelWorld::serviceNotes() {
    return m_standIn.state().at("notes");
}

// Collects the drafts that decode. A damaged draft is left out, so a word held nowhere else counts
// as lost.
std::vector<ModelWorld::DraftSeen> ModelWorld::draftsOnDisk() const {
    std::vector<DraftSeen> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(m_programFolders.drafts, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Dot files and ".tmp" files don't count as drafts: a word found just there is not yet
        // kept.
        if (!it->is_regular_file() || name.starts_with(".") || name.ends_with(".tmp")) {
            continue;
        }
        if (const std::optional<Draft> draft = decodeDraft(readAll(it->path()))) {
            // The last field, live, tells whether the file is named after its own key: for key
            // "101", "101.json" is live and a draft with that key under another name is not.
            found.push_back({it->path().string(), draft->documentKey, draft->content,
                             name == draft->documentKey + ".json"});
        }
    }
    return found;
}

std::string ModelWorld::editorDocumentText() {
    return m_program->toolkit().editorGetText();
}

// Looks for the word where the writer could still find it: in its file or on the service, then in
// the editor if its document is open, then in the given drafts. With anyDraft false, drafts that
// are not live are ignored; an empty list rules drafts out altogether.
bool ModelWorld::reachable(const Word& word, const nlohmann::json& notes,
                           const std::vector<DraftSeen>& drafts, bool anyDraft) {
    const Document& document = word.document;
    if (document.file) {
        const std::string& bytes = bytesOf(document.key);
        // A file may be stored in either encoding, so both forms of the word count. Whether the
        // encoding suits the file is for checkFiles() to judge.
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
        // A note's word needs a draft with that note's key. For a file's word, a draft whose key
        // belongs to no account's note is enough.
        const bool rightDocument =
            document.file ? ownerOf(draft.key) == m_accounts.size() : draft.key == document.key;
        if ((anyDraft || draft.live) && rightDocument && contains(draft.content, word.text)) {
            return true;
        }
    }
    return false;
}

// Checks that each save of a known note carried the session of the account owning that note.
// Tokens are compared, not whole cookie texts, and a request without a cookie yields an empty
// token, which doesn't match an account that has one.
std::optional<std::string> ModelWorld::checkRequests() {
    for (const RecordedRequest& request : m_standIn.requests()) {
        if (request.method != "PUT" || !request.target.starts_with("/author/notes/")) {
            continue;
        }
        // 14 is the length of "/author/notes/"; the rest of the target is taken as the note's id.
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
    // Clears the log so the next check sees new requests only. Notes can't change owner in
    // hindsight this way: a save is judged against the accounts as they stand at this step.
    m_standIn.clearRequests();
    return std::nullopt;
}

// Checks the bytes on disk of each file in the model. It reads m_choices.diskVersionDropped, which
// check() has to put back before the call.
std::optional<std::string> ModelWorld::checkFiles() {
    for (const File& file : m_fileList) {
        const std::string& bytes = bytesOf(filePath(file));
        // Lines nobody edited keep their bytes.
        std::size_t from = 0;
        // Each line is compared with its newline, so a changed line ending counts as a rewrite.
        // Text after the last newline isn't checked: of "a\nb\nc", "a\n" and "b\n" must remain
        // while "c" may change. Lines are looked up anywhere in the file, so their order isn't
        // checked.
        for (std::size_t end; (end = file.original.find('\n', from)) != std::string::npos;
             from = end + 1) {
            const std::string line = file.original.substr(from, end - from + 1);
            if (!contains(bytes, line)) {
                return file.name + ": the line \"" + escaped(line) +
                       "\" that nobody edited was rewritten, the file is now \"" + escaped(bytes) +
                       "\"";
            }
        }
        for (Word& word : m_words) {
            if (!word.document.file || word.document.key != filePath(file)) {
                continue;
            }
            // The two encodings have to differ for the word to prove anything: plain ASCII has the
            // same bytes in both.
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
                // Let go even while the word is still on disk, because the save that replaces it
                // may come in a later step, when this flag has been reset.
                word.let_go = true;
            } else if (!contains(bytes, word.text)) {
                return file.name + ": " + word.text +
                       ", which another program wrote, is gone without the writer choosing";
            }
        }
    }
    return std::nullopt;
}

// Reads each path at most once per check, so the tests of one step see the same bytes. m_fileBytes
// has to be cleared before a new round, or changes made on disk since then go unnoticed.
const std::string& ModelWorld::bytesOf(const std::string& path) {
    const auto [at, added] = m_fileBytes.try_emplace(path);
    if (added) {
        at->second = readAll(path);
    }
    return at->second;
}

// Runs the checks of one step and returns a problem, or nothing. The order matters: words given up
// by an answer are marked let go before the search for kept words, which would otherwise report
// them as lost.
std::optional<std::string> ModelWorld::check() {
    m_fileBytes.clear();
    const nlohmann::json notes = serviceNotes();
    // The flags are copied and reset at once, so an answer excuses losses found in this check and
    // not those of later steps.
    const Choices choices = m_choices;
    m_choices = {};
    std::optional<std::string> problem = checkRequests();
    // A problem noted earlier takes precedence over one from the requests and is emptied here, so
    // it is reported once. checkRequests() has run by then, so its log is handled either way.
    if (m_pendingProblem) {
        problem = std::exchange(m_pendingProblem, std::nullopt);
    }
    // Nothing lands in another note (or account).
    for (const auto& note : notes) {
        const std::string id = std::to_string(note.at("id").get<long long>());
        const std::string content = note.at("content").get<std::string>();
        const bool copy = note.at("title").get<std::string>().ends_with(kCopySuffix);
        for (Word& word : m_words) {
            if (!contains(content, word.text)) {
                continue;
            }
            // Being seen in its own note sets onService, and from then on the word may not vanish
            // from there unnoticed. A note's word in a copy is allowed; a file's word in a note is
            // a problem even if that note is a copy.
            if (word.document.key == id) {
                word.onService = true;
            } else if (word.document.file || !copy) {
                problem =
                    problem ? problem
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
        // A copy counts as well as the note itself, so a word moved into a copy isn't missing. If
        // it is gone from both, choosing to overwrite the service's version excuses it for good.
        if (!there && choices.serviceVersionDropped) {
            word.let_go = true;
        } else if (!there && !problem) {
            problem = word.text + ", on the service in note " + word.document.key +
                      ", was removed from it without the writer choosing";
        }
    }
    if (!problem) {
        // checkFiles() takes its flag from the member, which was reset above. It is put back for
        // this call and cleared again so that it doesn't leak into the next step.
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
        // The first search accepts drafts under any name. If the writer declined something in this
        // step, a second search without the drafts that are not live shows whether the word
        // depended on one of them.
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

// Tests what survives a restart. It changes the world as it goes (signing in and out, saving
// recovered text, opening files), so it belongs at the end of a run.
std::optional<std::string> ModelWorld::finalCheck() {
    // The writer starts the program again after whatever happened, with the service up, signs
    // in to each account and takes every draft offered.
    m_standIn.clearFaults();
    m_down = false;
    // Stopped before the disk is powered on again, so the old program can't write to the restored
    // disk and the new one starts from what was left there.
    stop();
    m_disk->powerOn();
    m_probing = true;
    start();
    if (m_program->state().signedIn()) {
        m_program->signOut();
    }
    const auto takeOffered = [&](std::size_t account) {
        // Taken before noteChoices(), which moves m_boxesSeen to the end: with 3 boxes seen and 5
        // shown, boxes 3 and 4 are searched for a recovery question.
        const std::size_t before = m_boxesSeen;
        noteChoices();
        bool offered = false;
        const auto boxes = m_program->toolkit().messageBoxes();
        for (std::size_t i = before; i < boxes.size(); ++i) {
            offered = offered || startsWithGbk(boxes[i], kRecoveryQuestion);
        }
        if (const auto open = openDocument(); offered && open) {
            // The text is recorded before the save, so a recovered word counts as offered even if
            // the save doesn't bring it to the service or the file.
            m_recovered.push_back({account, *open, editorDocumentText()});
            m_program->save();
        }
        return offered;
    };
    // Handles a draft offered at the start itself, recorded under no account. For a note's word
    // such a record doesn't count as recovered, since the owner's index is required below.
    takeOffered(m_accounts.size());
    for (std::size_t account = 0; account < m_accounts.size(); ++account) {
        // One sign-in may not bring up all of an account's drafts, so it is repeated until no
        // recovery is offered, at most four times; the limit keeps a draft that is offered again
        // and again from looping forever.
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
    // Judges the whole restart as one step: the answers noted during the sign-ins and file
    // openings have added up and are used together here.
    if (std::optional<std::string> problem = check()) {
        return problem;
    }
    m_fileBytes.clear();
    const nlohmann::json notes = serviceNotes();
    for (const Word& word : m_words) {
        // Passing no drafts is the stricter test: after the restart a word has to be on the
        // service, in its file or in the open editor, or among the recovered texts.
        if (!word.kept || word.let_go || reachable(word, notes, {}, false)) {
            continue;
        }
        // A note's word has to be offered to its owner: a draft of account 0's note that came up
        // under account 1 doesn't count. Files belong to no account, so for them the document and
        // the text are enough.
        const bool recovered =
            std::any_of(m_recovered.begin(), m_recovered.end(), [&](const Recovered& found) {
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
