#pragma once

// The program's only client of the writing service: every request to its authoring interface
// and the image upload to the object storage. Texts in and out are program text (GBK bytes).
//
// Thread-safe: one object is used from the UI thread and from worker threads at the same time.
// The only shared state is the cookie text (see SharedCookieText). Every call blocks its thread
// for the whole exchange, within the limits of its connection settings.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request_limits.h"
#include "service_client/image_file.h"
#include "service_client/service_lists.h"
#include "service_client/service_readings.h"
#include "service_client/shared_cookie_text.h"

namespace nivra {

struct ServiceAddresses {
    std::string serviceBase;     // scheme and host, no trailing slash
    std::string uploadEndpoint;  // posted to as it stands
};

struct ServiceConnection {
    RequestLimits limits{};
    std::string trustedCertificates{};  // "" for the system's (see Transport)
};

// The form a read gives the service's text in: program text (GBK) for the program's windows, or
// the UTF-8 the service sent, for copies kept byte for byte (the backup), which would otherwise
// pass through program text and back.
enum class ServiceText { Program, Utf8 };

struct SignedInUser {
    // The account's number as the service gives it (ASCII digits). It stays when the writer
    // renames themselves, so whatever is kept per account is kept under it.
    std::string id;
    std::string nickname;  // program text, the page's JSON escapes decoded
    std::string avatarAddress;
};

class ServiceClient {
public:
    // Talks to the addresses of the build (see addresses.h).
    ServiceClient();
    explicit ServiceClient(ServiceAddresses addresses, ServiceConnection connection = {});

    // The session's cookie text (items "name=value" joined by "; "); "" before the first call.
    // setCookie starts a new session; each answer's Set-Cookie lines then change the text of
    // the session its request started in (see SharedCookieText).
    void setCookie(std::string_view text);
    std::string cookieText() const { return m_cookieText.read(); }
    // Which session the cookie text belongs to: each setCookie starts the next one.
    std::uint64_t sessionNumber() const { return m_cookieText.snapshot().session; }

    // Tells `readings` what the requests of session `session` (see sessionNumber) read and what
    // the service confirmed; nullptr stops telling. Any thread.
    void setReadings(std::shared_ptr<ServiceReadings> readings, std::uint64_t session);

    // The signed-in user as the home page's user object names them; std::nullopt when the
    // page does not hold the user.
    std::optional<SignedInUser> fetchSignedInUser();
    // The avatar address and nickname of fetchSignedInUser; "" for both when there is no user.
    void fetchUserInfo(std::string& avatarAddress, std::string& nickname);
    // The account's notebooks and a notebook's notes, each element of the answer's array read
    // into an entry (service_lists.h). The entries are whatever array the answer holds, also
    // under an error status; `read` tells a whole list from a failure.
    ListAnswer<ListedNotebook> listNotebooks();
    ListAnswer<ListedNote> listNotes(std::string_view notebookId);

    struct ContentAnswer {
        int status = 0;       // 0 when no answer came (or the id was refused)
        std::string headers;  // the answer's header lines joined by "\r\n"
        // The note's markdown; std::nullopt when it could not be read (no answer, an error
        // status, not a JSON object, a "content" that is neither text nor null), so that a
        // failure is never taken for an empty note. A null or missing "content" is an empty note.
        std::optional<std::string> content;
    };
    // In UTF-8, an answer that is not valid UTF-8 is not read; in program text, its stray bytes
    // read as U+FFFD.
    ContentAnswer readNoteContent(std::string_view noteId, ServiceText form = ServiceText::Program);
    std::optional<std::string> getNoteContent(std::string_view noteId) {
        return readNoteContent(noteId).content;
    }

    // Writes the note with its counter read afresh from the notebook's note list, plus one
    // (1 when the note is not in that list). `content` comes with backslashes doubled and
    // line feeds and tabs written as \n and \t; this adds the remaining JSON escapes.
    // Returns the HTTP status of the save, 0 when no answer arrived.
    int saveNote(std::string_view notebookId, std::string_view noteId, std::string_view content,
                 std::string_view title);

    // The note's entry in its notebook's list: its counter and title (program text).
    struct NoteState {
        long long autosaveControl = 0;
        std::string title;
    };
    std::optional<NoteState> findNote(std::string_view notebookId, std::string_view noteId);
    // Writes the note claiming the given counter (the counter the text was based on, plus one):
    // the service refuses it with 409 when its own counter is not below. Returns the HTTP
    // status, 0 when no answer arrived, 401 also when a web page (the service's sign-in page)
    // came where the JSON answer belongs. With `onlyInSession`, the save is sent only with the
    // cookies of that session (see sessionNumber), checked as the request takes them: a save
    // begun before a sign-out or another sign-in gives 0 and sends nothing.
    int saveNoteAt(std::string_view noteId, std::string_view content, std::string_view title,
                   long long counter, std::optional<std::uint64_t> onlyInSession = std::nullopt);

    // Uploads the image file and returns its address on the web; "" when there is none.
    // `fileName` receives the last component of the path, also when nothing is uploaded. Only
    // a readable regular file of at most kMaxImageBytes is uploaded; `problem`, when given,
    // says why a file was not (ImageFileProblem::None when it was sent).
    std::string uploadImage(std::string_view path, std::string& fileName,
                            ImageFileProblem* problem = nullptr);

    // Each returns the HTTP status of its request, 0 when no answer arrived. Every call taking
    // an id refuses, without sending anything, an id that is no service id (isServiceId).
    int createNotebook(std::string_view name);
    int deleteNotebook(std::string_view notebookId);
    // newNoteId, when given, receives the id the service gave the note ("" if its answer
    // names none).
    int createNote(std::string_view title, std::string_view notebookId,
                   std::string* newNoteId = nullptr);
    int deleteNote(std::string_view noteId);

private:
    struct Answer {
        std::string body;  // up to the first zero byte
        int status = 0;
        std::string headers;        // the answer's header lines joined by "\r\n"
        std::uint64_t session = 0;  // whose cookies the request carried
    };

    // Who is told of the readings of which session; shared by copies of the client.
    struct ReadingsSlot {
        std::mutex mutex;
        std::shared_ptr<ServiceReadings> readings;
        std::uint64_t session = 0;
    };
    // The readings registered for that session; nullptr when none.
    std::shared_ptr<ServiceReadings> readingsOf(std::uint64_t session) const;

    // One request to the service under the shared rules: the cookie text is sent and the
    // answered cookies are merged back into it.
    // With `onlyInSession`, nothing is sent (status 0) when the cookies belong to another.
    Answer request(std::string_view path, int method, std::string_view body = {},
                   std::string_view headers = {},
                   std::optional<std::uint64_t> onlyInSession = std::nullopt);

    ServiceAddresses m_addresses;
    ServiceConnection m_connection;
    SharedCookieText m_cookieText;
    std::shared_ptr<ReadingsSlot> m_readings = std::make_shared<ReadingsSlot>();
};

// Percent-encodes a file name byte by byte: "-", ".", digits and ASCII letters stay, every
// other byte becomes "%" and two upper-case hexadecimal digits.
std::string percentEncode(std::string_view name);

}  // namespace nivra
