#pragma once

// Saving the note open in the editor to the service.
//
// A save writes the open note (its own id and notebook id, as they were taken when it was
// opened), never the targets of the menu commands. Saves run one at a time on a worker thread,
// in the order they were asked for; a save asked for while one runs waits, several waiting ones
// become one, and each reads the editor's text and the title box when it starts, so the
// service never gets an older text after a newer one. The outcome is shown: "保存成功！" for a
// save the user asked for and the service accepted, "保存失败！" for any save it did not
// accept.
//
// The saver also knows whether the editor holds text of the open note that the service has not
// accepted: it remembers the text each note was opened with and the text of each accepted save.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace nivra {

struct AppContext;

// The note's text as a save sends it (program text with backslashes doubled and line breaks
// and tabs written as \n and \t; the service client adds the other escapes).
std::string saveContent(std::string_view editorTextUtf8);

class NoteSaver : public std::enable_shared_from_this<NoteSaver> {
public:
    // The context must outlive the object and every thread it starts.
    static std::shared_ptr<NoteSaver> create(AppContext& context);

    // UI thread. Queues a save of the open note. With `announceSuccess` an accepted save shows
    // "保存成功！". Gives false and queues nothing when no note is open.
    bool requestSave(bool announceSuccess);

    // Whether a save runs or waits. Any thread.
    bool busy() const;

    // UI thread. Pumps window events until no save runs or waits, at most `limit`; true when
    // none does any more.
    bool waitUntilIdle(std::chrono::milliseconds limit);

    // UI thread, with the editor's text at each of its updates: the first text seen for a note
    // just opened is the text it was opened with.
    void noteEditorText(std::string_view editorText);

    // UI thread. Whether the editor's text belongs to the open note and differs from the text
    // it was opened with or last saved with.
    bool hasUnsavedChanges(std::string_view editorText) const;

    // The program is closing: from now on no save starts, and one under way sends nothing more
    // (the toolkit's reads would give empty texts).
    void close();

private:
    explicit NoteSaver(AppContext& context) : m_context(context) {}

    struct Request {
        std::string noteId;
        bool announceSuccess = false;
    };

    void runSaves();  // worker thread
    void save(const Request& request);
    void show(std::string_view status);

    AppContext& m_context;

    mutable std::mutex m_mutex;  // guards the members below; never held while calling out
    std::optional<Request> m_waiting;
    bool m_running = false;
    bool m_closed = false;
    // The note whose saved text is known, and that text (UTF-8, as the editor holds it).
    std::string m_knownNoteId;
    std::string m_savedText;
};

}  // namespace nivra
