#pragma once

// The program's only client of the writing service: every request to its authoring interface
// and the image upload to the object storage. Texts in and out are program text (GBK bytes).
//
// Thread-safe: one object is used from the UI thread and from worker threads at the same time.
// The only shared state is the cookie text (see SharedCookieText). Every call blocks its thread
// for the whole exchange (at most 15 s per phase of each request).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service_client/shared_cookie_text.h"

namespace nivra {

struct ServiceAddresses {
    std::string serviceBase;     // scheme and host, no trailing slash
    std::string uploadEndpoint;  // posted to as it stands
};

class ServiceClient {
public:
    // Talks to the addresses of the build (see addresses.h).
    ServiceClient();
    explicit ServiceClient(ServiceAddresses addresses);

    // The session's cookie text (items "name=value" joined by "; "); "" before the first call.
    // Every request replaces it by the text merged with the cookies its answer set.
    void setCookie(std::string_view text);
    std::string cookieText() const { return m_cookieText.read(); }

    // The signed-in user's avatar address and nickname as the home page writes them (JSON
    // escapes kept); "" for both when the page does not hold the user.
    void fetchUserInfo(std::string& avatarAddress, std::string& nickname);
    // Append one JSON text per notebook / note of the answer; nothing when it fails.
    void listNotebooks(std::vector<std::string>& list);
    void listNotes(std::string_view notebookId, std::vector<std::string>& list);
    // The note's markdown; std::nullopt when it could not be read (no answer, an error
    // status, not JSON, no "content" text), so that a failure is never taken for an empty note.
    std::optional<std::string> getNoteContent(std::string_view noteId);

    // Writes the note with its counter read afresh from the notebook's note list, plus one
    // (1 when the note is not in that list). `content` comes with backslashes doubled and
    // line feeds and tabs written as \n and \t; this adds the remaining JSON escapes.
    // Returns the HTTP status of the save, 0 when no answer arrived.
    int saveNote(std::string_view notebookId, std::string_view noteId, std::string_view content,
                 std::string_view title);

    // Uploads the image file and returns its address on the web; "" when there is none.
    // `fileName` receives the last component of the path, also when nothing is uploaded. A
    // file that cannot be read is not uploaded at all.
    std::string uploadImage(std::string_view path, std::string& fileName);

    // Each returns the HTTP status of its request, 0 when no answer arrived.
    int createNotebook(std::string_view name);
    int deleteNotebook(std::string_view notebookId);
    int createNote(std::string_view title, std::string_view notebookId);
    int deleteNote(std::string_view noteId);

private:
    struct Answer {
        std::string body;  // up to the first zero byte
        int status = 0;
    };
    // One request to the service under the shared rules: the cookie text is sent and the
    // answered cookies are merged back into it.
    Answer request(std::string_view path, int method, std::string_view body = {},
                   std::string_view headers = {});
    void readList(std::string_view path, std::vector<std::string>& list);

    ServiceAddresses m_addresses;
    SharedCookieText m_cookieText;
};

// Percent-encodes a file name byte by byte: "-", ".", digits and ASCII letters stay, every
// other byte becomes "%" and two upper-case hexadecimal digits.
std::string percentEncode(std::string_view name);

}  // namespace nivra
