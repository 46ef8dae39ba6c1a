#pragma once

// Saving the note open in the editor to the service.
//
// A save writes the open note (its own id and notebook id, as they were taken when it was
// opened), never the targets of the menu commands. Saves run one at a time on a worker thread,
// in the order they were asked for; a save asked for while one runs waits, several waiting ones
// become one, and each reads the editor's text and the title box when it starts, so the
// service never gets an older text after a newer one. The outcome is shown: "保存成功！" for a
// save the user asked for and the service accepted, "保存失败！" for any save it did not
// accept (it stays shown until a save is accepted).
//
// The saver also knows whether the open note holds text or a title that the service has not
// accepted: it remembers the text and title each note was opened with and those of each
// accepted save, and the service's counter they were based on.
//
// A save claims that counter plus one. When the service refuses it as stale (409: someone
// saved the note meanwhile), the saver reads the service's text and merges three ways (base:
// the version last loaded or saved; ours: what was sent; theirs: the service's). A clean merge
// is saved with the fresh counter and shown in the editor; a conflict is never saved blind:
// the writer chooses ("服务器上的内容已被修改") between the merged text with conflict markers,
// overwriting, and keeping the service's copy as a separate note. After kMaxSaveAttempts
// refusals the save fails with the text kept.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace nivra {

struct AppContext;
struct AppFields;

// The note's text as a save sends it (program text with backslashes doubled and line breaks
// and tabs written as \n and \t; the service client adds the other escapes).
std::string saveContent(std::string_view editorTextUtf8);

// What the open note holds: the editor's text (UTF-8) and the title box (program text).
struct NoteVersion {
    std::string text;
    std::string title;
    bool operator==(const NoteVersion&) const = default;
};

class NoteSaver : public std::enable_shared_from_this<NoteSaver> {
public:
    // A save the service accepted: the version it now holds and its counter, and whether that
    // version is the editor's own text as the save read it (not a merge with the service's).
    struct AcceptedSave {
        NoteVersion version;
        long long counter = 0;
        bool asSent = true;
    };
    // Runs on the saving worker after the service accepted a save of the note.
    using AcceptedListener =
        std::function<void(const std::string& documentKey, const AcceptedSave&)>;

    // The context must outlive the object and every thread it starts.
    static std::shared_ptr<NoteSaver> create(AppContext& context);

    // Writes a file document (one with AppFields::openFilePath) instead of the service: runs on
    // the saving worker, gives "" when written, else the failure text to show.
    using FileWriter = std::function<std::string(const std::string& path, const NoteVersion&)>;

    // Runs on the saving worker just before a save sends the editor's own text (not a merge)
    // claiming `counter`; the save goes out once it returns.
    using SendingListener =
        std::function<void(const std::string& documentKey, const NoteVersion&, long long counter)>;

    // Before any save runs.
    void setAcceptedListener(AcceptedListener listener) { m_accepted = std::move(listener); }
    void setSendingListener(SendingListener listener) { m_sending = std::move(listener); }
    void setFileWriter(FileWriter writer) { m_fileWriter = std::move(writer); }

    // UI thread. The open document's text was replaced by the one on disk or written elsewhere
    // (a file reloaded, saved under another name): that version counts as saved.
    void documentReloaded(const NoteVersion& current);
    // Runs on the saving worker when the service refused a save because the session ended
    // (401, or its sign-in page where JSON was expected). Before any save runs.
    void setSessionEndedListener(std::function<void()> listener) {
        m_sessionEnded = std::move(listener);
    }

    // From the refusal for an ended session until the writer signs in again, no save is sent:
    // the cookies the client holds meanwhile are the ended session's, then those of whoever
    // signs in next, whose account is known only once the service names it. Saves asked for
    // meanwhile wait (busy() stays false); a file document's saves go on. Any thread.
    bool held() const;
    // UI thread, once the service named the account signed in: the same account as before
    // the session ended sends the waiting save; another drops it (the note is not its).
    // True when a save was waiting and now goes.
    bool resumeHeldSaves();
    void dropHeldSaves();

    // UI thread. Queues a save of the open note. With `announceSuccess` an accepted save shows
    // "保存成功！". Gives false and queues nothing when no note is open.
    bool requestSave(bool announceSuccess);

    // Whether a save runs or waits. Any thread.
    bool busy() const;

    // UI thread. Pumps window events until no save runs or waits, at most `limit`; true when
    // none does any more.
    bool waitUntilIdle(std::chrono::milliseconds limit);

    // UI thread, with the open note's text and title at each of their changes: the first
    // version seen for a note just opened is the version it was opened with.
    void noteVersion(const NoteVersion& current);

    // UI thread. The open document now holds a recovered draft: `base` (the version the draft
    // was based on) counts as its saved version, with the counter the open note's fields give,
    // so a save that finds the note changed since merges against the draft's own base.
    void recoveredOnto(const NoteVersion& base);
    // The version the open document was opened or last saved with (empty before the first
    // version of the open document was seen).
    NoteVersion savedVersion() const;
    // The service's counter of savedVersion(), when known.
    std::optional<long long> savedCounter() const;

    // UI thread. Whether the version belongs to the open note and differs from the version it
    // was opened with or last saved with.
    bool hasUnsavedChanges(const NoteVersion& current) const;

    // After the saves asked for have ended: whether the last one that ran was accepted (true
    // when none ran since the note was opened). A save is judged by the text it sent, so keys
    // pressed while it ran do not make an accepted save look refused.
    bool lastSaveAccepted() const;

    static constexpr int kMaxSaveAttempts = 4;

    // The program is closing: from now on no save starts, and one under way sends nothing more
    // (the toolkit's reads would give empty texts).
    void close();

private:
    explicit NoteSaver(AppContext& context) : m_context(context) {}

    struct Request {
        std::string documentKey;
        bool announceSuccess = false;
        bool toService = true;  // false for a file document, which no session holds up
    };
    // Under m_mutex: whether the waiting save must wait for the next sign-in.
    bool waitingIsHeld() const { return m_held && m_waiting && m_waiting->toService; }

    void runSaves();  // worker thread
    void save(const Request& request);
    // What a save ended with, and the version and counter the service accepted.
    struct Sent {
        bool accepted = false;
        bool sessionEnded = false;
        NoteVersion version;
        long long counter = 0;
    };
    Sent sendResolvingStale(const AppFields& fields, const NoteVersion& ours);
    bool keepServiceCopy(const AppFields& fields, const NoteVersion& theirs);
    // Worker: the writer's choice for a conflicting merge (the index of the button, -1 for none).
    int askAboutConflict();
    void showAccepted(const std::string& documentKey, const NoteVersion& sent,
                      const NoteVersion& accepted);
    void show(std::string_view status, bool lasting);

    AppContext& m_context;
    AcceptedListener m_accepted;
    SendingListener m_sending;
    FileWriter m_fileWriter;
    std::function<void()> m_sessionEnded;

    mutable std::mutex m_mutex;  // guards the members below; never held while calling out
    std::optional<Request> m_waiting;
    bool m_running = false;
    bool m_closed = false;
    bool m_held = false;  // the session ended; see held()
    // The document whose saved version is known (its key), and that version.
    std::string m_knownDocumentKey;
    NoteVersion m_saved;
    std::optional<long long> m_savedCounter;  // the service's counter of m_saved, when known
    bool m_lastAccepted = true;
};

}  // namespace nivra
