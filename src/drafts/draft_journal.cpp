#include "drafts/draft_journal.h"

#include <algorithm>

#include "drafts/former_folders.h"

namespace nivra {

DraftJournal::DraftJournal(std::string root, Timing timing, std::function<void()> onWriteFailure)
    : m_root(std::move(root)), m_timing(timing), m_onWriteFailure(std::move(onWriteFailure)) {
    m_writer = std::thread([this] { run(); });
}

DraftJournal::~DraftJournal() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_writer.join();
}

std::shared_ptr<DraftFolder> DraftJournal::folder() {
    std::lock_guard lock(m_mutex);
    return m_folder;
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
    m_forgetWritten = true;
    return status;
}

void DraftJournal::record(Draft draft) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_folder) {
            return;
        }
        const Clock::time_point now = Clock::now();
        if (m_pending.empty()) {
            m_firstPending = now;
        }
        m_lastRecord = now;
        std::string id = draft.noteId;
        m_pending.insert_or_assign(std::move(id), std::move(draft));
    }
    m_changed.notify_all();
}

void DraftJournal::confirmSaved(std::string noteId, std::string content, std::string title) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_folder) {
            return;
        }
        m_confirmations.push_back({std::move(noteId), std::move(content), std::move(title)});
    }
    m_changed.notify_all();
}

void DraftJournal::flush() {
    std::unique_lock lock(m_mutex);
    ++m_flushes;
    m_changed.notify_all();
    m_changed.wait(lock, [&] {
        return m_stop || (m_pending.empty() && m_confirmations.empty() && !m_writing);
    });
    --m_flushes;
}

std::vector<DraftFolder::Found> DraftJournal::drafts() {
    flush();
    const auto current = folder();
    return current ? current->list() : std::vector<DraftFolder::Found>{};
}

bool DraftJournal::setAside(std::string_view fileName, std::string_view reason) {
    flush();
    const auto current = folder();
    return current && current->setAside(fileName, reason);
}

bool DraftJournal::remove(std::string_view noteId) {
    flush();
    const auto current = folder();
    return current && current->remove(noteId);
}

void DraftJournal::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] {
            return m_stop || !m_pending.empty() || !m_confirmations.empty();
        });
        if (!m_pending.empty() && !m_stop && m_flushes == 0) {
            const Clock::time_point due =
                std::min(m_lastRecord + m_timing.quiet, m_firstPending + m_timing.maxWait);
            if (Clock::now() < due) {
                m_changed.wait_until(lock, due);
                continue;
            }
        }
        if (m_pending.empty() && m_confirmations.empty()) {
            if (m_stop) {
                return;
            }
            continue;
        }
        std::map<std::string, Draft> pending;
        pending.swap(m_pending);
        std::vector<Confirmation> confirmations;
        confirmations.swap(m_confirmations);
        const std::shared_ptr<DraftFolder> target = m_folder;
        m_writing = true;
        if (m_forgetWritten) {
            m_written.clear();
            m_forgetWritten = false;
        }
        lock.unlock();

        bool failed = false;
        for (auto& [id, draft] : pending) {
            if (target && target->write(draft)) {
                m_written[id] = {std::move(draft.content), std::move(draft.title)};
            } else if (target) {
                failed = true;
            }
        }
        for (const auto& confirmation : confirmations) {
            const auto written = m_written.find(confirmation.noteId);
            if (target && written != m_written.end() &&
                written->second.first == confirmation.content &&
                written->second.second == confirmation.title) {
                target->remove(confirmation.noteId);
                m_written.erase(written);
            }
        }

        lock.lock();
        m_writing = false;
        const bool warn = failed && !m_warned;
        m_warned = m_warned || failed;
        m_changed.notify_all();
        if (warn && m_onWriteFailure) {
            lock.unlock();
            m_onWriteFailure();
            lock.lock();
        }
    }
}

}  // namespace nivra
