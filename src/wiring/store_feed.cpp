/*
 * Turns the service client's reports into writes to the signed-in account's local store. Each
 * report is copied into a job, and a queue runs the jobs one after another on its own thread,
 * converting GBK text to UTF-8 there. The account side opens the store at a sign-in, registers a
 * feed for that session and drops both at a sign-out. A generation number, changed under the
 * mutex, tells a slow opening that it has been overtaken, and a shared flag stops a running
 * refresh.
 */
#include "wiring/store_feed.h"

#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "folders/account_folder.h"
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

// Reads left to right and takes an escape as a pair, so a doubled backslash followed by n becomes
// one backslash and the letter n, not a line feed. A backslash at the very end, or before another
// character, is kept as it stands.
std::string savedText(std::string_view escaped) {
    std::string text;
    text.reserve(escaped.size());
    for (std::size_t at = 0; at < escaped.size();) {
        const std::size_t length = characterLength(escaped, at);
        // Only a one-byte character can start an escape; a double-byte one is copied whole, even
        // when its second byte is a backslash.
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

// The feed's writes, in order, on a thread started when the first one comes and ended when the
// queue is empty. The thread holds the queue (and through the jobs the store) until it ends, so
// a sign-out never waits for a long write.
class StoreFeed::Queue : public std::enable_shared_from_this<Queue> {
public:
    void push(std::function<void()> job) {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // At most one thread drains the queue at a time, which is what keeps the writes in order.
        if (!m_running) {
            m_running = true;
            std::thread([self = shared_from_this()] { self->drain(); }).detach();
        }
    }

    // Waits for the running job as well as the queued ones, and for jobs pushed meanwhile. Must
    // not be called from a job: the thread would wait for itself.
    void waitIdle() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [&] { return !m_running; });
    }

private:
    void drain() {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(m_mutex);
                if (m_jobs.empty()) {
                    // Cleared under the same lock that found the queue empty, so a push either
                    // leaves its job for this thread or sees false and starts a new one.
                    m_running = false;
                    m_idle.notify_all();
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // Runs without the lock, so a long write does not hold up push.
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false;
};

StoreFeed::StoreFeed(std::shared_ptr<NoteStore> store, std::function<void()> diskFull)
    : m_store(std::move(store)),
      m_diskFull(std::move(diskFull)),
      m_queue(std::make_shared<Queue>()) {}

void StoreFeed::waitForWrites() {
    m_queue->waitIdle();
}

void StoreFeed::later(std::function<StoreWrite(NoteStore&)> write) {
    // The job holds the store and the callback themselves, not the feed, so it can still run after
    // the feed is gone.
    m_queue->push([store = m_store, diskFull = m_diskFull, write = std::move(write)] {
        if (write(*store) == StoreWrite::DiskFull && diskFull) {
            diskFull();
        }
    });
}

void StoreFeed::notebooksListed(const std::vector<ListedNotebook>& notebooks) {
    // The list is copied because the job runs after this call has returned.
    later([notebooks](NoteStore& store) {
        std::vector<StoredNotebook> stored;
        stored.reserve(notebooks.size());
        for (const ListedNotebook& notebook : notebooks) {
            stored.push_back({notebook.id, gbkToUtf8(notebook.name)});
        }
        return store.putNotebooks(stored);
    });
}

void StoreFeed::notesListed(std::string_view notebookId, const std::vector<ListedNote>& notes) {
    later([notebookId = std::string(notebookId), notes](NoteStore& store) {
        std::vector<NoteListing> listed;
        listed.reserve(notes.size());
        for (const ListedNote& note : notes) {
            listed.push_back({note.id, gbkToUtf8(note.title), note.counter});
        }
        return store.putNoteList(notebookId, listed);
    });
}

void StoreFeed::noteRead(std::string_view noteId, std::string_view content, bool utf8) {
    // The views are copied into strings for the later job, and the time is taken now, so it tells
    // when the text was read and not when the queue got to it. A read brings no title or counter,
    // hence the two nullopt.
    later([noteId = std::string(noteId), content = std::string(content), utf8,
           at = secondsNow()](NoteStore& store) {
        return store.putText(noteId, utf8 ? content : gbkToUtf8(content), std::nullopt,
                             std::nullopt, at);
    });
}

void StoreFeed::noteSaved(std::string_view noteId, std::string_view title,
                          std::string_view escapedContent, long long counter) {
    later([noteId = std::string(noteId), title = std::string(title),
           escaped = std::string(escapedContent), counter, at = secondsNow()](NoteStore& store) {
        // The escapes are undone before the conversion, since savedText steps over the double-byte
        // characters of program text.
        return store.putText(noteId, gbkToUtf8(savedText(escaped)), gbkToUtf8(title), counter, at);
    });
}

void StoreFeed::noteDeleted(std::string_view noteId) {
    later([noteId = std::string(noteId)](NoteStore& store) { return store.removeNote(noteId); });
}

AccountStore::AccountStore(ServiceClient& service, std::filesystem::path folder,
                           std::function<void(std::string_view)> tell)
    : m_service(service), m_folder(std::move(folder)), m_tell(std::move(tell)) {}

void AccountStore::signedIn(const SignedInUser& user) {
    // Taken before the slow opening, so the feed is registered for the session this sign-in
    // belongs to.
    const std::uint64_t session = m_service.sessionNumber();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        // If this sign-in gets 5 and a sign-out comes during the opening, the count is 6 and the
        // check after it gives up.
        generation = ++m_generation;
        m_store.reset();
        m_feed.reset();
        *m_cancelled = true;
        // A new flag rather than the old one set back to false: a refresh still running holds the
        // old one and must go on seeing true.
        m_cancelled = std::make_shared<std::atomic<bool>>(false);
    }
    // The account's folder name, as its drafts have: a renamed writer keeps both.
    const std::string key = user.id.empty() ? std::string() : accountFolderName(user.id);
    // With no folder or no account id nothing is opened; the feed is then null too, and null is
    // what gets registered.
    OpenedStore opened = m_folder.empty() || key.empty()
                             ? OpenedStore{}
                             : openNoteStore(m_folder / key / "store.sqlite");
    if (opened.how == StoreOpening::RebuiltDamaged || opened.how == StoreOpening::RebuiltNewer) {
        m_tell(texts::kStoreRebuilt);
    }
    std::shared_ptr<NoteStore> store = std::move(opened.store);
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation) {
            return;  // signed out, or in again, while the file was opened
        }
        m_store = store;
        m_feed = store ? std::make_shared<StoreFeed>(
                             store, [tell = m_tell] { tell(texts::kStoreDiskFull); })
                       : nullptr;
        // Registered under the lock, so that a sign-out cannot slip in between.
        m_service.setReadings(m_feed, session);
    }
    if (store) {
        // The lists the sign-in loaded while the file was being opened reached no store: the
        // notebooks are read again (one small request), so every search result has its
        // notebook's name. The feed records the answer like any other list.
        m_service.listNotebooks();
    }
}

// Waits for no queued write: the jobs hold the store until they are done. The new generation also
// stops an opening still under way from registering its feed.
void AccountStore::signedOut() {
    std::lock_guard lock(m_mutex);
    ++m_generation;
    *m_cancelled = true;
    m_service.setReadings(nullptr, 0);
    m_store.reset();
    m_feed.reset();
}

StoreRefresh AccountStore::refresh(backup::Clock& clock) {
    std::shared_ptr<NoteStore> store;
    std::shared_ptr<StoreFeed> feed;
    std::shared_ptr<std::atomic<bool>> cancelled;
    {
        // Only the pointers are copied under the lock. The requests run without it, so a sign-out
        // can get in to set the flag, and the copies keep the store, feed and flag alive until the
        // refresh returns.
        std::lock_guard lock(m_mutex);
        store = m_store;
        feed = m_feed;
        cancelled = m_cancelled;
    }
    if (!store || !feed) {
        return {};
    }
    backup::PoliteRequests requests({}, clock, *cancelled);
    return refreshStore(m_service, *store, requests, *cancelled,
                        [&feed] { feed->waitForWrites(); });
}

void AccountStore::waitForWrites() const {
    std::shared_ptr<StoreFeed> feed;
    {
        std::lock_guard lock(m_mutex);
        feed = m_feed;
    }
    // Waited for outside the lock, so a sign-in or sign-out is not held up by the writes.
    if (feed) {
        feed->waitForWrites();
    }
}

// The caller shares the store: it stays usable in its hands after a sign-out has dropped it here.
std::shared_ptr<NoteStore> AccountStore::current() const {
    std::lock_guard lock(m_mutex);
    return m_store;
}

}  // namespace nivra
