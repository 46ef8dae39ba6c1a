#include "drafts/draft_journal.h"

#include <algorithm>
#include <charconv>

#include "drafts/former_folders.h"
#include "text/document_ids.h"

namespace nivra {

DraftJournal::DraftJournal(std::string root, Timing timing, std::function<void()> onWriteFailure)
    : m_root(std::move(root)), m_timing(timing), m_onWriteFailure(std::move(onWriteFailure)) {
    m_writer = std::thread([this] { run(); });
    m_syncer = std::thread([this] { runSyncer(); });
}

void DraftJournal::useFilesFolder() {
    {
        std::lock_guard lock(m_mutex);
        if (m_filesTried) {
            return;
        }
        m_filesTried = true;
    }
    // Made when a file is first opened or looked for, like an account's folder at its sign-in.
    auto files = std::make_shared<DraftFolder>(m_root + "/" + std::string(kFileDraftsFolder));
    const bool usable = !m_root.empty() && files->prepare() && files->lock();
    bool warn = false;
    {
        std::lock_guard lock(m_mutex);
        if (usable) {
            m_files = std::make_shared<Target>(Target{std::move(files), {}});
        }
        // Unusable, or held by another Nivra: files' changes go unjournaled, and the writer
        // is told so once, as for a draft that cannot be written.
        warn = !usable && !m_warned;
        m_warned = m_warned || !usable;
    }
    if (warn && m_onWriteFailure) {
        m_onWriteFailure();
    }
}

DraftJournal::~DraftJournal() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_writer.join();
    // The flushed copies of what the writer wrote last go too.
    {
        std::lock_guard lock(m_mutex);
        m_stopSyncer = true;
    }
    m_changed.notify_all();
    m_syncer.join();
}

std::shared_ptr<DraftFolder> DraftJournal::folder() {
    std::lock_guard lock(m_mutex);
    return m_folder;
}

std::shared_ptr<DraftJournal::Target> DraftJournal::targetFor(std::string_view key) {
    if (isFileKey(key)) {
        useFilesFolder();
    }
    std::lock_guard lock(m_mutex);
    return isFileKey(key) ? m_files : m_account;
}

DraftJournal::AccountStatus DraftJournal::useAccount(std::string_view accountId,
                                                     std::vector<std::string> formerNames) {
    flush();
    const std::string path =
        m_root.empty() ? std::string() : m_root + "/" + accountFolderName(accountId);
    // Under the account folder's lock, before anything is listed or recorded there; again at
    // each sign-in, for a former folder an earlier version still held the last time.
    const auto adoptFormerFolders = [&] {
        for (const std::string& name : formerNames) {
            if (!name.empty() && !m_root.empty()) {
                moveFormerDrafts(m_root + "/" + nicknameFolderName(name), path);
            }
        }
    };
    // The same account again (signing in anew after the session ended): this process holds
    // that folder's lock already.
    if (const auto current = folder(); current && current->path() == path) {
        adoptFormerFolders();
        return AccountStatus::Ready;
    }
    auto next = std::make_shared<DraftFolder>(path);
    AccountStatus status = AccountStatus::Ready;
    if (!next->prepare()) {
        status = AccountStatus::Unusable;
    } else if (!next->lock()) {
        status = AccountStatus::TakenByAnotherProcess;
    }
    if (status == AccountStatus::Ready) {
        adoptFormerFolders();
    }
    std::lock_guard lock(m_mutex);
    m_folder = status == AccountStatus::Ready ? std::move(next) : nullptr;
    // Whatever the folder holds was written before: nothing of it is this run's to replace.
    m_account = m_folder ? std::make_shared<Target>(Target{m_folder, {}}) : nullptr;
    m_forgetWritten = true;
    m_confirmed.clear();  // another account's saves
    return status;
}

void DraftJournal::record(Draft draft) {
    if (isFileKey(draft.documentKey)) {
        useFilesFolder();
    }
    {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<Target> target = isFileKey(draft.documentKey) ? m_files : m_account;
        if (!target) {
            return;
        }
        const Clock::time_point now = Clock::now();
        if (m_pending.empty()) {
            m_firstPending = now;
        }
        m_lastRecord = now;
        if (const auto sending = m_sending.find(draft.documentKey); sending != m_sending.end()) {
            stamp(draft, &sending->second);
        }
        rebaseOntoConfirmed(draft);
        std::string id = draft.documentKey;
        m_pending.insert_or_assign(std::move(id), Pending{std::move(draft), std::move(target)});
    }
    m_changed.notify_all();
}

void DraftJournal::stamp(Draft& draft, const Sending* sending) {
    if (sending == nullptr) {
        draft.sentText.reset();
        draft.sentTitle.reset();
        draft.sentAutosaveControl.clear();
        return;
    }
    draft.sentText = sending->content;
    draft.sentTitle = sending->title;
    draft.sentAutosaveControl = sending->counter;
}

namespace {

std::optional<long long> counterValue(std::string_view counter) {
    long long value = 0;
    const auto [end, error] =
        std::from_chars(counter.data(), counter.data() + counter.size(), value);
    return error == std::errc() && end == counter.data() + counter.size() ? std::optional(value)
                                                                          : std::nullopt;
}

}  // namespace

void DraftJournal::rebaseOntoConfirmed(Draft& draft) const {
    // The editor reads the saver's base and then records: a save confirmed in between (on the
    // saving worker) leaves the draft naming the version before it, although its text grew
    // from the confirmed one. Named so on disk, a later recovery would take the writer's own
    // save for a change made elsewhere.
    const auto confirmed = m_confirmed.find(draft.documentKey);
    if (confirmed == m_confirmed.end()) {
        return;
    }
    const std::optional<long long> base = counterValue(draft.baseAutosaveControl);
    const std::optional<long long> saved = counterValue(confirmed->second.counter);
    if (base && saved && *base < *saved) {
        draft.baseText = confirmed->second.content;
        draft.baseTitle = confirmed->second.title;
        draft.baseAutosaveControl = confirmed->second.counter;
        if (draft.sentAutosaveControl == confirmed->second.counter) {
            stamp(draft, nullptr);  // the save it names is over
        }
    }
}

void DraftJournal::sending(std::string documentKey, std::string content, std::string title,
                           std::string counter) {
    {
        std::lock_guard lock(m_mutex);
        if (!(isFileKey(documentKey) ? m_files : m_account)) {
            return;
        }
        Sending& save = m_sending[documentKey];
        save = {std::move(content), std::move(title), std::move(counter)};
        if (const auto pending = m_pending.find(documentKey); pending != m_pending.end()) {
            stamp(pending->second.draft, &save);
        } else {
            m_restamp.insert(std::move(documentKey));
        }
    }
    // The newest copy is what a kill leaves; the save need not wait for the disk's flush.
    waitFor(Written::Newest);
}

void DraftJournal::confirmSaved(std::string documentKey, std::string content, std::string title,
                                std::optional<std::string> baseCounter) {
    {
        std::lock_guard lock(m_mutex);
        if (!(isFileKey(documentKey) ? m_files : m_account)) {
            return;
        }
        // Drafts recorded from now on are based on the saved version (the saver knows it
        // before it tells the journal); the writer rebases the one on disk.
        m_sending.erase(documentKey);
        if (baseCounter) {
            m_confirmed[documentKey] = {content, title, *baseCounter};
        }
        m_confirmations.push_back(
            {std::move(documentKey), std::move(content), std::move(title), std::move(baseCounter)});
    }
    m_changed.notify_all();
}

void DraftJournal::waitFor(Written what) {
    std::unique_lock lock(m_mutex);
    ++m_flushes;
    m_changed.notify_all();
    m_changed.wait(lock, [&] {
        const bool newest =
            m_pending.empty() && m_confirmations.empty() && m_restamp.empty() && !m_writing;
        const bool flushed = m_unsynced.empty() && !m_syncing;
        return m_stop || (newest && (what == Written::Newest || flushed));
    });
    --m_flushes;
}

void DraftJournal::queueSynced(const Draft& draft, const std::shared_ptr<Target>& target) {
    const std::uint64_t generation = target->folder->syncedGeneration(draft.documentKey);
    {
        std::lock_guard lock(m_mutex);
        m_unsynced.insert_or_assign(target->folder->path() + "/" + draft.documentKey,
                                    Unsynced{draft, target, generation});
    }
    m_changed.notify_all();
}

void DraftJournal::warnOnce(bool failed, std::unique_lock<std::mutex>& lock) {
    const bool warn = failed && !m_warned;
    m_warned = m_warned || failed;
    if (warn && m_onWriteFailure) {
        lock.unlock();
        m_onWriteFailure();
        lock.lock();
    }
}

void DraftJournal::runSyncer() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopSyncer || !m_unsynced.empty(); });
        if (m_unsynced.empty()) {
            return;  // stopped, with nothing left to flush
        }
        Unsynced next = std::move(m_unsynced.begin()->second);
        m_unsynced.erase(m_unsynced.begin());
        m_syncing = true;
        lock.unlock();
        const bool written = next.target->folder->writeSynced(next.draft, next.generation);
        lock.lock();
        m_syncing = false;
        m_changed.notify_all();
        warnOnce(!written, lock);
    }
}

std::vector<DraftFolder::Found> DraftJournal::drafts() {
    flush();
    const auto current = folder();
    return current ? current->list() : std::vector<DraftFolder::Found>{};
}

std::vector<DraftFolder::Found> DraftJournal::fileDrafts() {
    flush();
    const auto files = targetFor("file-");
    return files ? files->folder->list() : std::vector<DraftFolder::Found>{};
}

bool DraftJournal::setAside(std::string_view fileName, std::string_view reason) {
    flush();
    const auto target = targetFor(fileName);
    std::lock_guard disk(m_diskMutex);
    return target && target->folder->setAside(fileName, reason);
}

bool DraftJournal::remove(std::string_view documentKey) {
    flush();
    const auto target = targetFor(documentKey);
    std::lock_guard disk(m_diskMutex);
    return target && target->folder->remove(documentKey);
}

std::optional<Draft> DraftJournal::earlierDraft(std::string_view key) {
    const auto target = targetFor(key);
    if (!target) {
        return std::nullopt;
    }
    {
        std::lock_guard lock(m_mutex);
        if (target->owned.contains(std::string(key))) {
            return std::nullopt;
        }
    }
    auto found = target->folder->find(key);
    return found ? std::move(found->draft) : std::nullopt;
}

void DraftJournal::adopt(std::string_view key) {
    if (const auto target = targetFor(key)) {
        std::lock_guard lock(m_mutex);
        target->owned.emplace(key);
    }
}

bool DraftJournal::setAsideEarlier(std::string_view key, std::string_view reason) {
    const auto target = targetFor(key);
    if (!target || !isDraftKey(key)) {
        return false;
    }
    std::lock_guard disk(m_diskMutex);
    {
        std::lock_guard lock(m_mutex);
        if (target->owned.contains(std::string(key))) {
            return false;
        }
    }
    const bool moved = target->folder->setAside(std::string(key) + ".json", reason);
    if (moved) {
        std::lock_guard lock(m_mutex);
        target->owned.emplace(key);  // nothing of an earlier run is left in its place
    }
    return moved;
}

bool DraftJournal::writeNewest(const Pending& pending) {
    const Draft& draft = pending.draft;
    DraftFolder& folder = *pending.target->folder;
    bool owned = false;
    {
        std::lock_guard lock(m_mutex);
        owned = pending.target->owned.contains(draft.documentKey);
    }
    // A draft this run did not write may hold the only copy of a crash's text.
    if (!owned && folder.holds(draft.documentKey) &&
        !folder.setAside(draft.documentKey + ".json", "earlier")) {
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        pending.target->owned.insert(draft.documentKey);
    }
    return folder.writeNewest(draft);
}

void DraftJournal::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] {
            return m_stop || !m_pending.empty() || !m_confirmations.empty() || !m_restamp.empty();
        });
        if (!m_pending.empty() && !m_stop && m_flushes == 0) {
            const Clock::time_point due =
                std::min(m_lastRecord + m_timing.quiet, m_firstPending + m_timing.maxWait);
            if (Clock::now() < due) {
                m_changed.wait_until(lock, due);
                continue;
            }
        }
        if (m_pending.empty() && m_confirmations.empty() && m_restamp.empty()) {
            if (m_stop) {
                return;
            }
            continue;
        }
        std::map<std::string, Pending> pending;
        pending.swap(m_pending);
        std::vector<Confirmation> confirmations;
        confirmations.swap(m_confirmations);
        // The drafts on disk of notes whose save just started, with that save.
        std::vector<std::pair<std::string, std::optional<Sending>>> restamps;
        for (const std::string& key : m_restamp) {
            const auto save = m_sending.find(key);
            restamps.emplace_back(
                key, save != m_sending.end() ? std::optional(save->second) : std::nullopt);
        }
        m_restamp.clear();
        const std::shared_ptr<Target> account = m_account;
        const std::shared_ptr<Target> files = m_files;
        m_writing = true;
        if (m_forgetWritten) {
            // Another account's folder: what was written to the last one says nothing here.
            const std::string filesPrefix = files ? files->folder->path() + "/" : std::string();
            std::erase_if(m_written, [&](const auto& entry) {
                return filesPrefix.empty() || !entry.first.starts_with(filesPrefix);
            });
            m_forgetWritten = false;
        }
        lock.unlock();

        std::unique_lock disk(m_diskMutex);
        bool failed = false;
        // The newest copies, each renamed into place at once; the syncer flushes copies of
        // them behind, so a kill finds the newest text even while a flush waits for the disk.
        for (const auto& [id, entry] : pending) {
            if (writeNewest(entry)) {
                m_written[entry.target->folder->path() + "/" + id] = entry.draft;
                queueSynced(entry.draft, entry.target);
            } else {
                failed = true;
            }
        }
        for (const auto& confirmation : confirmations) {
            const std::shared_ptr<Target>& target =
                isFileKey(confirmation.documentKey) ? files : account;
            if (!target) {
                continue;
            }
            const auto last =
                m_written.find(target->folder->path() + "/" + confirmation.documentKey);
            if (last == m_written.end()) {
                continue;
            }
            Draft& draft = last->second;
            if (draft.content == confirmation.content && draft.title == confirmation.title) {
                target->folder->remove(confirmation.documentKey);
                {
                    std::lock_guard guard(m_mutex);
                    m_unsynced.erase(last->first);
                }
                m_written.erase(last);
            } else if (confirmation.baseCounter) {
                // The draft grew from the saved version (a draft is recorded before any save
                // reads the editor): that version is now its base.
                draft.baseText = confirmation.content;
                draft.baseTitle = confirmation.title;
                draft.baseAutosaveControl = *confirmation.baseCounter;
                // The save it names is over; a later one already under way still counts.
                if (draft.sentAutosaveControl == *confirmation.baseCounter) {
                    stamp(draft, nullptr);
                }
                const Pending rebased{draft, target};
                if (writeNewest(rebased)) {
                    queueSynced(draft, target);
                } else {
                    failed = true;
                }
            }
        }
        // After the confirmations: a save that started once the last one was accepted names
        // itself on the draft that was just rebased onto that one.
        for (const auto& [key, save] : restamps) {
            const std::shared_ptr<Target>& target = isFileKey(key) ? files : account;
            const auto last =
                target ? m_written.find(target->folder->path() + "/" + key) : m_written.end();
            if (!save || last == m_written.end()) {
                continue;  // confirmed meanwhile, or no draft of the note on disk
            }
            stamp(last->second, &*save);
            const Pending stamped{last->second, target};
            if (writeNewest(stamped)) {
                queueSynced(last->second, target);
            } else {
                failed = true;
            }
        }
        disk.unlock();

        lock.lock();
        m_writing = false;
        m_changed.notify_all();
        warnOnce(failed, lock);
    }
}

}  // namespace nivra
