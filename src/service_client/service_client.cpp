/*
 * Talks to the writing service over HTTP and turns its answers into lists, note text or plain
 * statuses. Calls to the service go through request, which takes the cookies and their session
 * number in one snapshot and merges returned cookies under that same number. The number travels on
 * in the answer, so readings reach only the listener registered for that session. Ids are checked
 * before they become part of a path. An image upload takes two exchanges: the service grants a
 * token and key, then a form carrying both goes to the separate storage.
 */
#include "service_client/service_client.h"

#include <charconv>
#include <limits>

#include "http/http_request.h"
#include "json/json_document.h"
#include "json/script_values.h"
#include "regex/regex_matcher.h"
#include "service_client/addresses.h"
#include "text/conversions.h"
#include "text/document_ids.h"
#include "text/json_escape.h"
#include "text/text_search.h"

namespace nivra {

namespace {

constexpr int kGet = 0;
constexpr int kPost = 1;
constexpr int kPut = 3;

constexpr std::string_view kJsonHeaders =
    "accept: application/json\r\ncontent-type: application/json; charset=UTF-8";
constexpr std::string_view kAcceptJson = "accept: application/json";

// kUploadHeaders spells this boundary out a second time. The two literals must stay equal, or the
// receiver cannot split the form into its parts.
constexpr std::string_view kBoundary = "----WebKitFormBoundaryz2mzp9S9OxOW5Av3";
constexpr std::string_view kUploadHeaders =
    "Accept: application/json\r\nContent-Type: multipart/form-data; "
    "boundary=----WebKitFormBoundaryz2mzp9S9OxOW5Av3";

// The user object the home page embeds, its members in this order. "#引号" stands for a double
// quote (the matcher's quote placeholder).
constexpr std::string_view kUserPattern =
    "{#引号id#引号:(\\d+),#引号nickname#引号:#引号(.*?)#引号,#引号slug#引号:#引号\\w+#引号,"
    "#引号avatar#引号:#引号(.*?)#引号,#引号unread_counts#引号:";

// Answer bytes are text up to the first zero byte.
std::string textUpToZero(std::string bytes) {
    const auto zero = bytes.find('\0');
    if (zero != std::string::npos) {
        bytes.resize(zero);
    }
    return bytes;
}

// Titles and names are escaped whole; note content arrives with its backslashes already
// escaped by the caller, and quotes and control bytes are never part of a double-byte
// character.
constexpr JsonEscapeRules kProgramText{.programText = true};
// Content that arrives with a line feed written as the two characters \n keeps them as they are.
// Under kProgramText the backslash would be doubled, and the saved note would show a literal \n
// instead of a line break.
constexpr JsonEscapeRules kCallerEscapedBackslashes{.programText = true,
                                                    .escapeBackslashes = false};

// The nickname as the page's JSON writes it, its escapes decoded; the text as it stands when
// it is no valid JSON string inside.
std::string decodedNickname(const std::string& escaped) {
    const std::optional<JsonValue> value = parseJson("\"" + gbkToUtf8(escaped) + "\"");
    if (!value || !value->is_string()) {
        return escaped;
    }
    return utf8ToGbk(value->get<std::string>());
}

// Status 0, which stands for no answer, falls outside the range just as redirects and errors do.
bool isSuccess(int status) {
    return status >= 200 && status < 300;
}

// Whether an answer is markup rather than JSON: its first character that is not white space
// opens a tag.
bool looksLikeWebPage(std::string_view body) {
    // An empty body, or one of white space only, has no such character and does not count as a web
    // page.
    const std::size_t first = body.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && body[first] == '<';
}

// The last component of the path; "" when the path ends with a separator. Both "/" and "\"
// separate, searched character by character so that a double-byte character whose second
// byte is 0x5C is not taken for a separator.
std::string lastPathComponent(std::string_view path) {
    // Ends just past the last separator. For "C:\a\b.png" that is 5, which leaves "b.png"; without
    // any separator it stays 0 and the whole path is the name.
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < path.size();) {
        const std::size_t length = characterLength(path, pos);
        if (length == 1 && (path[pos] == '\\' || path[pos] == '/')) {
            start = pos + 1;
        }
        // A length of 0 still advances by one byte, otherwise the loop would not end.
        pos += length == 0 ? 1 : length;
    }
    return std::string(path.substr(start));
}

// Builds the multipart body. Each part opens with the delimiter, and an empty line separates its
// headers from its value; the last boundary carries two more hyphens, which closes the form. The
// name goes between quotes unescaped, so the caller passes it percent-encoded: a quote or line
// break in it would break the part's header.
std::string uploadForm(std::string_view token, std::string_view key, std::string_view name,
                       std::string_view data) {
    const std::string delimiter = "--" + std::string(kBoundary) + "\r\n";
    const std::string disposition = "Content-Disposition: form-data; name=";
    std::string form;
    // The image makes up the bulk and 512 bytes are an allowance for the rest; a form that
    // outgrows them is merely reallocated.
    form.reserve(data.size() + 512);
    form += delimiter;
    form += disposition + "\"token\"\r\n\r\n";
    form += token;
    form += "\r\n" + delimiter;
    form += disposition + "\"key\"\r\n\r\n";
    form += key;
    form += "\r\n" + delimiter;
    form += disposition + "\"file\"; filename=\"";
    form += name;
    form += "\"\r\nContent-Type: image/png\r\n\r\n";
    form += data;
    form += "\r\n" + delimiter;
    form += disposition + "\"x:protocol\"\r\n\r\nhttps\r\n";
    form += "--" + std::string(kBoundary) + "--\r\n";
    return form;
}

}  // namespace

std::string percentEncode(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // In the worst case each byte turns into three.
    out.reserve(name.size() * 3);
    for (const char ch : name) {
        // Where char is signed, bytes from 0x80 up are negative and would index outside kHex. As
        // unsigned, 0xD6 splits into 13 and 6 and gives "%D6".
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = c == '-' || c == '.' || (c >= '0' && c <= '9') ||
                           (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

ServiceClient::ServiceClient() : ServiceClient(ServiceAddresses{serviceBase(), uploadEndpoint()}) {}

ServiceClient::ServiceClient(ServiceAddresses addresses, ServiceConnection connection)
    : m_addresses(std::move(addresses)), m_connection(std::move(connection)) {}

void ServiceClient::setCookie(std::string_view text) {
    m_cookieText.replace(std::string(text));
}

ServiceClient::Answer ServiceClient::request(std::string_view path, int method,
                                             std::string_view body, std::string_view headers,
                                             std::optional<std::uint64_t> onlyInSession) {
    const std::string url = m_addresses.serviceBase + std::string(path);
    // Text and session number come from one snapshot, so the check below judges exactly the
    // cookies that are sent, even if setCookie runs in the meantime.
    SharedCookieText::Snapshot cookie = m_cookieText.snapshot();
    if (onlyInSession && cookie.session != *onlyInSession) {
        return {};
    }
    // The request points at the local copy of the cookie text, which outlives the call. Automatic
    // merging is off because changes have to go through the shared text, where the session is
    // known.
    HttpResponse response =
        httpRequest(url, {.method = method,
                          .body = body,
                          .cookieText = &cookie.text,
                          .headers = headers,
                          .autoMergeCookies = false,
                          .limits = &m_connection.limits,
                          .trustedCertificates = m_connection.trustedCertificates});
    // Uses the session the request started in, not the current one: an answer arriving after a new
    // sign-in must not put its cookies into the new session.
    m_cookieText.applyChanges(cookie.session, response.returnedCookies);
    return {textUpToZero(std::move(response.body)), response.status,
            std::move(response.responseHeaders), cookie.session};
}

void ServiceClient::setReadings(std::shared_ptr<ServiceReadings> readings, std::uint64_t session) {
    // Listener and session change under one lock, so no reader can pair a new listener with the
    // old session number.
    std::lock_guard lock(m_readings->mutex);
    m_readings->readings = std::move(readings);
    m_readings->session = session;
}

// The pointer is copied under the lock and used after its release. The listener thus runs without
// holding the mutex and stays alive even when setReadings replaces it meanwhile.
std::shared_ptr<ServiceReadings> ServiceClient::readingsOf(std::uint64_t session) const {
    std::lock_guard lock(m_readings->mutex);
    return m_readings->session == session ? m_readings->readings : nullptr;
}

std::optional<SignedInUser> ServiceClient::fetchSignedInUser() {
    const std::string page = utf8ToGbk(request("/", kGet).body);
    RegexMatcher matcher;
    // Letter case is ignored, and the last argument turns the "#引号" marks into quotes. Page and
    // pattern are both converted to GBK first, since that is what the matcher reads. Only match 1
    // is used: its groups are the id, the nickname and the avatar address.
    matcher.execute(utf8ToGbk(kUserPattern), page, false, false, true, true);
    std::string id = matcher.subMatchText(1, 1);
    if (id.empty()) {
        return std::nullopt;  // no match: the pattern takes at least one digit
    }
    return SignedInUser{std::move(id), decodedNickname(matcher.subMatchText(1, 2)),
                        matcher.subMatchText(1, 3)};
}

void ServiceClient::fetchUserInfo(std::string& avatarAddress, std::string& nickname) {
    std::optional<SignedInUser> user = fetchSignedInUser();
    nickname = user ? std::move(user->nickname) : std::string();
    avatarAddress = user ? std::move(user->avatarAddress) : std::string();
}

namespace {

// The whole number a counter's text begins with (the text of a number is its digits).
std::optional<long long> counterOf(const std::string& text) {
    long long number = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), number).ec != std::errc()) {
        return std::nullopt;
    }
    return number;
}

// Each element of the answer's array through `readEntry(document, "[i].")`. Only an array is a
// list: an object's "length" member would otherwise be taken for a count of entries (and a
// huge one would fill memory with empty entries).
template <class Entry, class ReadEntry>
ListAnswer<Entry> readList(int status, std::string headers, const std::string& body,
                           const ReadEntry& readEntry) {
    // Starts out as not read and without entries, so the early return below still hands the caller
    // the status and headers.
    ListAnswer<Entry> answer{status, std::move(headers), false, {}};
    JsonDocument document;
    if (!document.parse(utf8ToGbk(body)) || document.typeOf("") != kJsonTypeArray) {
        return answer;
    }
    // An array under an error status still fills the entries, but only a success status marks the
    // list as read.
    answer.read = isSuccess(status);
    const int count = document.count("");
    answer.entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // For i = 0 the reader receives "[0]." and appends a member name, giving the path
        // "[0].id".
        answer.entries.push_back(readEntry(document, "[" + std::to_string(i) + "]."));
    }
    return answer;
}

}  // namespace

ListAnswer<ListedNotebook> ServiceClient::listNotebooks() {
    Answer answer = request("/author/notebooks", kGet);
    ListAnswer<ListedNotebook> list =
        readList<ListedNotebook>(answer.status, std::move(answer.headers), answer.body,
                                 [](const JsonDocument& document, const std::string& element) {
                                     return ListedNotebook{document.getText(element + "id"),
                                                           document.getText(element + "name")};
                                 });
    // Only a list marked as read is passed on; a failed answer would otherwise look to the
    // listener like an account without notebooks.
    if (const auto readings = readingsOf(answer.session); readings && list.read) {
        readings->notebooksListed(list.entries);
    }
    return list;
}

ListAnswer<ListedNote> ServiceClient::listNotes(std::string_view notebookId) {
    if (!isServiceId(notebookId)) {
        return {};
    }
    Answer answer = request("/author/notebooks/" + percentEncode(notebookId) + "/notes", kGet);
    ListAnswer<ListedNote> list = readList<ListedNote>(
        answer.status, std::move(answer.headers), answer.body,
        [&](const JsonDocument& document, const std::string& element) {
            // The notebook id comes from the argument, the other fields from the answer. A counter
            // that is no number stays std::nullopt here, and findNote later turns it into 0.
            return ListedNote{document.getText(element + "id"), document.getText(element + "title"),
                              counterOf(document.getText(element + "autosave_control")),
                              std::string(notebookId)};
        });
    if (const auto readings = readingsOf(answer.session); readings && list.read) {
        readings->notesListed(notebookId, list.entries);
    }
    return list;
}

ServiceClient::ContentAnswer ServiceClient::readNoteContent(std::string_view noteId,
                                                            ServiceText form) {
    if (!isServiceId(noteId)) {
        return {};
    }
    Answer answer = request("/author/notes/" + percentEncode(noteId) + "/content", kGet);
    ContentAnswer read{answer.status, std::move(answer.headers), std::nullopt};
    // Content is still std::nullopt here, so an error answer cannot pass for an empty note,
    // whatever its body holds.
    if (!isSuccess(answer.status)) {
        return read;
    }
    const bool utf8 = form == ServiceText::Utf8;
    JsonDocument document;
    // The parser and the getter further down must follow the same form: the UTF-8 route takes the
    // answer's bytes directly, the other converts them to GBK before parsing.
    const bool parsed =
        utf8 ? document.parseUtf8Text(answer.body) : document.parse(utf8ToGbk(answer.body));
    if (!parsed || document.typeOf("") != kJsonTypeObject) {
        return read;
    }
    // The service sends an empty note's content as null, or leaves it out (both read as null).
    const int type = document.typeOf("content");
    // An empty string, unlike std::nullopt, says that the note was read and holds nothing. Types
    // other than null and string leave the content unset.
    if (type == kJsonTypeNull) {
        read.content = std::string();
    } else if (type == kJsonTypeString) {
        read.content = utf8 ? document.getUtf8Text("content") : document.getText("content");
    }
    // An empty note is reported too, since the test is whether content exists, not whether it has
    // text. The last argument tells the listener which encoding it receives.
    if (const auto readings = readingsOf(answer.session); readings && read.content) {
        readings->noteRead(noteId, *read.content, utf8);
    }
    return read;
}

std::optional<ServiceClient::NoteState> ServiceClient::findNote(std::string_view notebookId,
                                                                std::string_view noteId) {
    // Fetches the whole list on each call, so a registered listener hears of it as well. The
    // result is std::nullopt both when the list could not be fetched and when the note is not in
    // it.
    const ListAnswer<ListedNote> notes = listNotes(notebookId);
    const ListedNote* note = findListed(notes.entries, noteId);
    if (note == nullptr) {
        return std::nullopt;
    }
    // note points into the entries of the local list, so its title is copied out before that list
    // goes away.
    return NoteState{note->counter.value_or(0), note->title};
}

int ServiceClient::saveNote(std::string_view notebookId, std::string_view noteId,
                            std::string_view content, std::string_view title) {
    if (!isServiceId(notebookId) || !isServiceId(noteId)) {
        return 0;
    }
    long long number = 0;
    if (const auto found = findNote(notebookId, noteId)) {
        number = found->autosaveControl;
    }
    // A listed counter of 7 is sent as 8. The largest value is sent unchanged, because adding one
    // would overflow a signed number, which is undefined behaviour.
    if (number < std::numeric_limits<long long>::max()) {
        ++number;
    }
    return saveNoteAt(noteId, content, title, number);
}

int ServiceClient::saveNoteAt(std::string_view noteId, std::string_view content,
                              std::string_view title, long long counter,
                              std::optional<std::uint64_t> onlyInSession) {
    if (!isServiceId(noteId)) {
        return 0;
    }
    std::string body = "{\"id\":\"";
    body += jsonEscaped(noteId, kProgramText);
    body += "\",\"autosave_control\":" + std::to_string(counter) + ",\"title\":\"";
    body += jsonEscaped(title, kProgramText);
    body += "\",\"content\":\"";
    // The content needs the rules that leave backslashes alone, unlike the id and title above;
    // swapping them would corrupt the escapes the caller has already written.
    body += jsonEscaped(content, kCallerEscapedBackslashes);
    body += "\"}";
    const Answer answer =
        request("/author/notes/" + percentEncode(noteId), kPut, body, kJsonHeaders, onlyInSession);
    // A web page where the JSON answer belongs is the service's sign-in page: the session
    // ended and nothing was saved.
    if (isSuccess(answer.status) && looksLikeWebPage(answer.body)) {
        return 401;
    }
    // Reached only after the sign-in page has been ruled out, so the listener is told of confirmed
    // saves alone. It receives the content as the caller passed it, with its backslashes still
    // doubled.
    if (const auto readings = readingsOf(answer.session); readings && isSuccess(answer.status)) {
        readings->noteSaved(noteId, title, content, counter);
    }
    return answer.status;
}

std::string ServiceClient::uploadImage(std::string_view path, std::string& fileName,
                                       ImageFileProblem* problem) {
    const std::string name = lastPathComponent(path);
    fileName = name;
    // The path is program text; the file system names files in UTF-8.
    std::string data;
    // The file is read before the service is asked for anything, so a refused file costs no
    // request. A problem of None together with an empty result means that the file passed but no
    // address came back.
    const ImageFileProblem found = readImageFile(gbkToUtf8(path), kMaxImageBytes, data);
    if (problem != nullptr) {
        *problem = found;
    }
    if (found != ImageFileProblem::None) {
        return "";
    }
    // The same encoded name goes into the query of the grant request and into the form, which
    // keeps the two consistent and free of quotes and separators.
    const std::string encoded = percentEncode(name);

    JsonDocument grant;
    grant.parse(request("/upload_images/token.json?filename=" + encoded, kGet).body);
    // Both values are placed in the form, where they accompany the image to the storage.
    const std::string token = grant.getText("token");
    const std::string key = grant.getText("key");

    const std::string form = uploadForm(token, key, encoded, data);
    // The storage is not the service: it gets no cookie and its cookies are not kept.
    const HttpResponse stored = httpRequest(
        m_addresses.uploadEndpoint, {.method = kPost,
                                     .headers = kUploadHeaders,
                                     .bodyBytes = form,
                                     .limits = &m_connection.limits,
                                     .trustedCertificates = m_connection.trustedCertificates});
    JsonDocument answer;
    answer.parse(textUpToZero(stored.body));
    return answer.getText("url");
}

int ServiceClient::createNotebook(std::string_view name) {
    const std::string body = "{\"name\":\"" + jsonEscaped(name, kProgramText) + "\"}";
    return request("/author/notebooks", kPost, body, kJsonHeaders).status;
}

int ServiceClient::deleteNotebook(std::string_view notebookId) {
    if (!isServiceId(notebookId)) {
        return 0;
    }
    // The request carries no body, so it sends only the accept header and no content type.
    return request("/author/notebooks/" + percentEncode(notebookId) + "/soft_destroy", kPost, {},
                   kAcceptJson)
        .status;
}

int ServiceClient::createNote(std::string_view title, std::string_view notebookId,
                              std::string* newNoteId) {
    if (!isServiceId(notebookId)) {
        return 0;
    }
    std::string body = "{\"notebook_id\":\"";
    body += jsonEscaped(notebookId, kProgramText);
    body += "\",\"title\":\"" + jsonEscaped(title, kProgramText) + "\",\"at_bottom\":true}";
    const Answer answer = request("/author/notes", kPost, body, kJsonHeaders);
    if (newNoteId != nullptr) {
        // Cleared before the status is looked at, so a failed creation does not leave an older id
        // behind.
        newNoteId->clear();
        if (answer.status >= 200 && answer.status < 300) {
            JsonDocument created;
            created.parse(answer.body);
            const std::string id = created.getText("id");
            // Later calls build request paths from this id, so one that is no service id is
            // dropped here and the caller sees an empty string.
            if (isServiceId(id)) {
                *newNoteId = id;
            }
        }
    }
    return answer.status;
}

int ServiceClient::deleteNote(std::string_view noteId) {
    if (!isServiceId(noteId)) {
        return 0;
    }
    const Answer answer =
        request("/author/notes/" + percentEncode(noteId) + "/soft_destroy", kPost, {}, kAcceptJson);
    // The listener hears of a deletion only once the service has confirmed it; after a refusal or
    // a lost answer the note may still exist.
    if (const auto readings = readingsOf(answer.session); readings && isSuccess(answer.status)) {
        readings->noteDeleted(noteId);
    }
    return answer.status;
}

}  // namespace nivra
