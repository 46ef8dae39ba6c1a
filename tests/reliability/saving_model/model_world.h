#pragma once

// The world of one model run: the program, its folders on a disk that can lose power, the
// stand-in service with two accounts, three files on disk, and what the writer typed, which the
// oracle follows word by word.
//
// Every word typed is a unique token on a line of its own, so where it went can be read back
// from the service, the files and the drafts. A word counts as kept once the writer paused with
// it in the editor; from then on it must stay within reach: on the service in its own note, in
// its own file, in the editor with its document open, or in a draft of its document. A word
// once seen on the service (the writer's or one typed on the site) must stay there, unless the
// writer chose to overwrite. The final check starts the program afresh, signs in to each account
// and takes every draft it offers, as a writer would after a crash.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/toolkit.h"
#include "reliability/saving_model/model_program.h"
#include "reliability/saving_model/saving_model.h"
#include "support/power_cut_disk.h"
#include "support/temp_dir.h"

namespace nivra::test {

class ModelWorld {
public:
    ModelWorld(StandInServer& standIn, std::uint64_t answers);
    ~ModelWorld();

    void apply(const Step& step);
    // What the oracle found wrong after the last step, if anything.
    std::optional<std::string> check();
    std::optional<std::string> finalCheck();
    // One line on the program's state, for tracing a run.
    std::string summary();

private:
    struct Document {
        bool file = false;
        std::string key;  // the note's id or the file's path
        bool operator==(const Document&) const = default;
    };
    struct Word {
        enum class Origin { Writer, Site, OtherProgram } origin;
        std::string text;  // UTF-8
        Document document;
        bool kept = false;       // the writer paused with it (writer's words)
        bool onService = false;  // seen in its note on the service
        bool onDisk = false;     // seen in its file
        bool let_go = false;     // the writer chose to drop it
    };
    struct Account {
        std::string user;
        std::string cookie;
    };
    struct Note {
        std::string id;
        std::string notebookId;
        std::size_t owner;  // index into m_accounts
    };
    struct File {
        std::string name;
        std::string original;  // its bytes at the start, which nobody's edits touch
        bool utf8Only;         // words typed into it must be written in UTF-8
    };
    // A draft file as found on disk.
    struct DraftSeen {
        std::string path;
        std::string key;
        std::string content;
        bool live;  // "<key>.json", as recovery reads it (not set aside, not a temporary file)
    };
    struct Recovered {
        std::size_t account;
        Document document;
        std::string text;
    };

    void start();
    void restarted();  // after a kill or a power cut
    void stop();       // a kill: nothing more reaches the disk on the way out
    void topUpAnswers(FakeToolkit& toolkit);
    std::optional<Document> openDocument();
    std::size_t ownerOf(const std::string& noteId) const;
    std::string newWord(std::uint32_t variant, bool site);
    std::string filePath(const File& file) const;

    void type(const Step& step);
    void powerCut(const Step& step);
    void kill(const Step& step);
    void webEdit(const Step& step);
    void fileEdited(const Step& step);
    void newNickname(const Step& step);
    void backup(const Step& step);
    const std::string& bytesOf(const std::string& path);
    void serviceDown();

    // Reads the dialogs the writer answered since the last look: what the answers let go.
    void noteChoices();
    nlohmann::json serviceNotes();
    std::vector<DraftSeen> draftsOnDisk() const;
    std::string editorDocumentText();
    bool reachable(const Word& word, const nlohmann::json& notes,
                   const std::vector<DraftSeen>& drafts, bool anyDraft);
    std::optional<std::string> checkRequests();
    std::optional<std::string> checkFiles();

    StandInServer& m_standIn;
    TempDir m_folder;
    ProgramFolders m_programFolders;
    std::filesystem::path m_files;
    std::unique_ptr<PowerCutDisk> m_disk;
    std::unique_ptr<ModelProgram> m_program;
    std::mt19937_64 m_answers;
    std::vector<MessageBoxAnswer> m_boxAnswers;  // queued on this program's toolkit, in order
    std::vector<int> m_choiceAnswers;
    std::size_t m_boxesSeen = 0;
    std::size_t m_choicesSeen = 0;
    std::vector<Account> m_accounts;
    std::vector<Note> m_notes;
    std::vector<File> m_fileList;
    std::vector<Word> m_words;
    int m_nextWord = 1;
    int m_nextNickname = 1;
    bool m_down = false;
    bool m_noNul = false;
    bool m_signedOut = false;  // the writer signed out last (and has not signed in since)
    std::optional<std::string> m_pendingProblem;  // found while a step ran
    std::vector<Recovered> m_recovered;
    std::map<std::string, std::string> m_fileBytes;  // read once per check
    bool m_probing = false;  // the final check: the writer takes every draft offered
    // What the writer's answers in the last step let go of.
    struct Choices {
        bool declined = false;               // a draft offered after a sign-in
        bool diskVersionDropped = false;     // another program's version of the open file
        bool editorDropped = false;          // the editor's unsaved text, for the file's
        bool serviceVersionDropped = false;  // the service's version, for ours (overwrite)
    } m_choices;
};

}  // namespace nivra::test
