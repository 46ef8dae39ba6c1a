#pragma once

// What the client read from the service or had confirmed by it, told to whoever keeps a copy of
// the account (the local store). Only the session it was registered for is told (see
// ServiceClient::setReadings): an answer to a request of an earlier session, arriving after a
// sign-out or another sign-in, is not. Called on the thread of the request, after the answer;
// texts in program text unless said otherwise.

#include <string_view>
#include <vector>

#include "service_client/service_lists.h"

namespace nivra {

class ServiceReadings {
public:
    virtual ~ServiceReadings() = default;
    // A whole list (ListAnswer::read).
    virtual void notebooksListed(const std::vector<ListedNotebook>& notebooks) = 0;
    virtual void notesListed(std::string_view notebookId, const std::vector<ListedNote>& notes) = 0;
    // A note's text as read; `utf8` when it was read as the service's UTF-8 (the backup).
    virtual void noteRead(std::string_view noteId, std::string_view content, bool utf8) = 0;
    // A save the service accepted: the text as sent (backslashes doubled, line feeds and tabs
    // written \n and \t, see ServiceClient::saveNoteAt) and the counter it claimed.
    virtual void noteSaved(std::string_view noteId, std::string_view title,
                           std::string_view escapedContent, long long counter) = 0;
    virtual void noteDeleted(std::string_view noteId) = 0;
};

}  // namespace nivra
