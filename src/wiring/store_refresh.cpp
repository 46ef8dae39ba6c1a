/*
 * Reads the notebook list, then each notebook's notes, then the texts the store says it lacks, one
 * request after another. The answers are used here only for ids and success; the store is just
 * asked which notes need text. Cancelling is checked between requests, and the counts so far are
 * returned.
 */
#include "wiring/store_refresh.h"

#include <string>
#include <vector>

namespace nivra {

namespace {

// One request through the politeness; the answer's own form is kept in `answer`.
template <class Answer, class Call>
Answer politely(backup::PoliteRequests& requests, const Call& call) {
    Answer answer{};
    requests.send([&] {
        answer = call();
        return backup::Reply{answer.status, {}, answer.headers};
    });
    return answer;
}

}  // namespace

StoreRefresh refreshStore(ServiceClient& service, const NoteStore& store,
                          backup::PoliteRequests& requests, const std::atomic<bool>& cancelled,
                          const std::function<void()>& listsWritten) {
    StoreRefresh refresh;
    ++refresh.listRequests;
    const auto notebooks =
        politely<ListAnswer<ListedNotebook>>(requests, [&] { return service.listNotebooks(); });
    // Without the notebook list there is nothing to walk; complete stays false.
    if (!notebooks.read) {
        return refresh;
    }
    bool allRead = true;
    for (const ListedNotebook& notebook : notebooks.entries) {
        if (cancelled) {
            return refresh;
        }
        ++refresh.listRequests;
        // The request stands before allRead in the expression: the other way round, one failed
        // list would skip the requests for all later notebooks.
        allRead = politely<ListAnswer<ListedNote>>(requests,
                                                   [&] { return service.listNotes(notebook.id); })
                      .read &&
                  allRead;
    }
    // Must come before notesNeedingText, which would otherwise judge by the old lists.
    listsWritten();
    for (const std::string& id : store.notesNeedingText()) {
        if (cancelled) {
            return refresh;
        }
        ++refresh.textRequests;
        politely<ServiceClient::ContentAnswer>(
            requests, [&] { return service.readNoteContent(id, ServiceText::Utf8); });
    }
    // A text that failed to load does not clear this. The flag is read again because it may have
    // been set during the last request.
    refresh.complete = allRead && !cancelled;
    return refresh;
}

}  // namespace nivra
