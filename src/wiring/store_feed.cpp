#include "wiring/store_feed.h"

#include <chrono>
#include <vector>

#include "store/account_key.h"
#include "text/conversions.h"
#include "text/text_search.h"
#include "wiring/store_texts.h"

namespace nivra {

namespace {

std::int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string savedText(std::string_view escaped) {
    std::string text;
    text.reserve(escaped.size());
    for (std::size_t at = 0; at < escaped.size();) {
        const std::size_t length = characterLength(escaped, at);
        if (length == 1 && escaped[at] == '\\' && at + 1 < escaped.size()) {
            const char next = escaped[at + 1];
            if (next == '\\' || next == 'n' || next == 't') {
                text += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
                at += 2;
                continue;
            }
        }
        text.append(escaped.substr(at, length));
        at += length;
    }
    return text;
}

StoreFeed::StoreFeed(std::shared_ptr<NoteStore> store, std::function<void()> diskFull)
    : m_store(std::move(store)), m_diskFull(std::move(diskFull)) {}

void StoreFeed::written(StoreWrite result) {
    if (result == StoreWrite::DiskFull && m_diskFull) {
        m_diskFull();
    }
}

void StoreFeed::notebooksListed(const std::vector<ListedNotebook>& notebooks) {
    std::vector<StoredNotebook> stored;
    stored.reserve(notebooks.size());
    for (const ListedNotebook& notebook : notebooks) {
        stored.push_back({notebook.id, gbkToUtf8(notebook.name)});
    }
    written(m_store->putNotebooks(stored));
}

void StoreFeed::notesListed(std::string_view notebookId, const std::vector<ListedNote>& notes) {
    std::vector<NoteListing> listed;
    listed.reserve(notes.size());
    for (const ListedNote& note : notes) {
        listed.push_back({note.id, gbkToUtf8(note.title), note.counter});
    }
    written(m_store->putNoteList(std::string(notebookId), listed));
}

void StoreFeed::noteRead(std::string_view noteId, std::string_view content, bool utf8) {
    written(m_store->putText(std::string(noteId), utf8 ? std::string(content) : gbkToUtf8(content),
                             std::nullopt, std::nullopt, secondsNow()));
}

void StoreFeed::noteSaved(std::string_view noteId, std::string_view title,
                          std::string_view escapedContent, long long counter) {
    written(m_store->putText(std::string(noteId), gbkToUtf8(savedText(escapedContent)),
                             gbkToUtf8(title), counter, secondsNow()));
}

void StoreFeed::noteDeleted(std::string_view noteId) {
    written(m_store->removeNote(std::string(noteId)));
}

AccountStore::AccountStore(ServiceClient& service, std::filesystem::path folder,
                           std::function<void(std::string_view)> tell)
    : m_service(service), m_folder(std::move(folder)), m_tell(std::move(tell)) {}

void AccountStore::signedIn(const SignedInUser& user) {
    const std::uint64_t session = m_service.sessionNumber();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        generation = ++m_generation;
        m_store.reset();
        *m_cancelled = true;
        m_cancelled = std::make_shared<std::atomic<bool>>(false);
    }
    const std::string key = storeAccountKey(user.id, user.nickname);
    OpenedStore opened = m_folder.empty() || key.empty()
                             ? OpenedStore{}
                             : openNoteStore(m_folder / key / "store.sqlite");
    if (opened.how == StoreOpening::RebuiltDamaged || opened.how == StoreOpening::RebuiltNewer) {
        m_tell(texts::kStoreRebuilt);
    }
    std::shared_ptr<NoteStore> store = std::move(opened.store);
    std::lock_guard lock(m_mutex);
    if (generation != m_generation) {
        return;  // signed out, or in again, while the file was opened
    }
    m_store = store;
    // Registered under the lock, so that a sign-out cannot slip in between.
    m_service.setReadings(
        store ? std::make_shared<StoreFeed>(store, [tell = m_tell] { tell(texts::kStoreDiskFull); })
              : nullptr,
        session);
}

void AccountStore::signedOut() {
    std::lock_guard lock(m_mutex);
    ++m_generation;
    *m_cancelled = true;
    m_service.setReadings(nullptr, 0);
    m_store.reset();
}

StoreRefresh AccountStore::refresh(backup::Clock& clock) {
    std::shared_ptr<NoteStore> store;
    std::shared_ptr<std::atomic<bool>> cancelled;
    {
        std::lock_guard lock(m_mutex);
        store = m_store;
        cancelled = m_cancelled;
    }
    if (!store) {
        return {};
    }
    backup::PoliteRequests requests({}, clock, *cancelled);
    return refreshStore(m_service, *store, requests, *cancelled);
}

std::shared_ptr<NoteStore> AccountStore::current() const {
    std::lock_guard lock(m_mutex);
    return m_store;
}

}  // namespace nivra
