#pragma once

// The signed-in account's local store, kept current from what the service client reads and
// what the service confirms (service_readings.h): every list load, opened note, confirmed save,
// deletion and backup run reaches it there, whichever handler made the request. The store is
// only ever written from those answers; nothing saves from it.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "service_client/service_client.h"
#include "store/note_store.h"
#include "wiring/store_refresh.h"

namespace nivra {

// The text a save sent, from the form saveNoteAt takes (backslashes doubled, line feeds and
// tabs written \n and \t), stepping over double-byte characters whose second byte is a
// backslash. Program text in and out.
std::string savedText(std::string_view escaped);

// Writes what the client reports into one account's store. Any thread. The writes run in
// order on a thread of the feed's own, so the request that read a text (opening a note of
// megabytes, say) never waits for its indexing.
class StoreFeed : public ServiceReadings {
public:
    // `diskFull` is called once, on the feed's thread.
    StoreFeed(std::shared_ptr<NoteStore> store, std::function<void()> diskFull);

    // Returns once every write reported so far is done.
    void waitForWrites();

    void notebooksListed(const std::vector<ListedNotebook>& notebooks) override;
    void notesListed(std::string_view notebookId, const std::vector<ListedNote>& notes) override;
    void noteRead(std::string_view noteId, std::string_view content, bool utf8) override;
    void noteSaved(std::string_view noteId, std::string_view title, std::string_view escapedContent,
                   long long counter) override;
    void noteDeleted(std::string_view noteId) override;

private:
    class Queue;
    void later(std::function<StoreWrite(NoteStore&)> write);

    std::shared_ptr<NoteStore> m_store;
    std::function<void()> m_diskFull;
    std::shared_ptr<Queue> m_queue;
};

// The store of whoever is signed in: opened at a sign-in and registered with the client for
// that session, dropped (kept on disk) at a sign-out.
class AccountStore {
public:
    // Each account's store is <folder>/<account key>/store.sqlite; an empty folder keeps none.
    // `tell` shows a text (program text) to the writer; called on any thread.
    AccountStore(ServiceClient& service, std::filesystem::path folder,
                 std::function<void(std::string_view)> tell);

    // Opens the account's store (a check of the whole file: call it off the UI thread). A
    // sign-out or another sign-in that comes meanwhile wins: this one then registers nothing.
    void signedIn(const SignedInUser& user);
    void signedOut();
    // Reads what the store lacks (store_refresh.h), on the calling thread, until done or until
    // a sign-out or another sign-in cancels it. Nothing when no store is open.
    StoreRefresh refresh(backup::Clock& clock);
    // The open store; nullptr when signed out or when it could not be opened.
    std::shared_ptr<NoteStore> current() const;
    // Returns once the store's feed has written everything reported so far.
    void waitForWrites() const;

private:
    ServiceClient& m_service;
    std::filesystem::path m_folder;
    std::function<void(std::string_view)> m_tell;
    mutable std::mutex m_mutex;
    std::shared_ptr<NoteStore> m_store;
    std::shared_ptr<StoreFeed> m_feed;
    std::uint64_t m_generation = 0;  // counts sign-ins and sign-outs
    // Set when the account's refresh should stop; a new one for each sign-in.
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace nivra
