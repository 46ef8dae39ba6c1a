#pragma once

// The refresh of the account's store after a sign-in: the lists again, and the text of only
// those notes whose counter moved since the store last read them (or that it never read), each
// request made politely (backup/polite_requests.h). The answers reach the store through the
// client's readings (store_feed.h), as every other read does.

#include <atomic>
#include <functional>

#include "backup/polite_requests.h"
#include "service_client/service_client.h"
#include "store/note_store.h"

namespace nivra {

struct StoreRefresh {
    int listRequests = 0;   // the notebook list and each notebook's note list
    int textRequests = 0;   // notes whose text was read
    bool complete = false;  // every list read and every text asked for, not cancelled
};

// `listsWritten` returns once the lists read have reached the store (the feed writes later).
StoreRefresh refreshStore(ServiceClient& service, const NoteStore& store,
                          backup::PoliteRequests& requests, const std::atomic<bool>& cancelled,
                          const std::function<void()>& listsWritten);

}  // namespace nivra
