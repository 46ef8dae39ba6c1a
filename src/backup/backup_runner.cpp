#include "backup/backup_runner.h"

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "backup/backup_index.h"
#include "backup/backup_plan.h"
#include "backup/backup_root.h"
#include "backup/folder_moves.h"
#include "backup/image_download.h"
#include "backup/image_links.h"
#include "files/atomic_write.h"
#include "files/regular_file.h"
#include "files/safe_names.h"
#include "http/http_request.h"
#include "service_client/service_client.h"
#include "text/conversions.h"
#include "text/document_ids.h"

namespace nivra::backup {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRetryLater = "再次运行备份即可重试";  // run the backup again to retry
constexpr std::string_view kCheckFolder = "检查备份文件夹后再次运行备份";

// A name read back from an index file must still be one plain component of the folder: an
// edited or damaged index must not steer a move or a write elsewhere.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

// The entries of a list the backup can take, texts in UTF-8. An id outside the service's rule
// never reaches a path, an index or a request: its entry is left out and counted in `refused`.
// An element that names no id at all is no entry.
template <class Entry, class ToItem>
std::vector<ListedItem> usableItems(const std::vector<Entry>& entries, const ToItem& toItem,
                                    int& refused) {
    std::vector<ListedItem> items;
    for (const Entry& entry : entries) {
        if (entry.id.empty()) {
            continue;
        }
        if (!isServiceId(entry.id)) {
            ++refused;
            continue;
        }
        items.push_back(toItem(entry));
    }
    return items;
}

// One read through the client under the run's politeness: sent again after no answer, a 429 or
// a 5xx, as the answer's status and headers say.
template <class Read>
auto askPolitely(PoliteRequests& requests, const Read& read) -> decltype(read()) {
    decltype(read()) answer;
    requests.send([&] {
        answer = read();
        return Reply{answer.status, {}, answer.headers};
    });
    return answer;
}

// The records whose name still holds what the backup put there (a folder for a notebook, a
// file for a note) or nothing at all. A record whose name now holds something else is dropped:
// that thing is the writer's now, and the item takes another name.
std::vector<RecordedItem> stillOurs(const fs::path& folder, std::vector<RecordedItem> records,
                                    fs::file_type kind) {
    std::erase_if(records, [&](const RecordedItem& record) {
        std::error_code error;
        const fs::file_type found =
            fs::symlink_status(folder / utf8Path(record.file), error).type();
        return found != fs::file_type::not_found && found != kind;
    });
    return records;
}

// Plans the folder and retires what the service no longer lists. An item that could not be
// retired stays where it is and is no longer counted as the backup's; the folder is then
// planned again, so that no other item takes its name.
FolderPlan planAndRetire(const fs::path& folder, std::vector<RecordedItem> recorded,
                         const std::vector<ListedItem>& listing, const std::string& extension,
                         const std::set<std::string>& reserved,
                         std::vector<std::string>& notRetired) {
    FolderPlan plan = planFolder(recorded, listing, namesIn(folder), extension, reserved);
    for (const std::string& name : plan.retired) {
        if (!retire(folder, name)) {
            notRetired.push_back(name);
        }
    }
    if (notRetired.empty()) {
        return plan;
    }
    std::erase_if(recorded, [&](const RecordedItem& record) {
        return std::find(notRetired.begin(), notRetired.end(), record.file) != notRetired.end();
    });
    return planFolder(recorded, listing, namesIn(folder), extension, reserved);
}

// Carries out the renames of the plan: an item whose rename failed keeps its old name; one that
// lost even that is left out of this run (the next one fetches it again).
void applyRenames(const fs::path& folder, std::vector<PlannedItem>& items) {
    const RenameOutcome outcome = renameAll(folder, items);
    std::erase_if(items, [&](const PlannedItem& item) { return outcome.lost.contains(item.id); });
    for (PlannedItem& item : items) {
        if (outcome.keptOldName.contains(item.id)) {
            item.file = item.previousFile;
        }
    }
}

}  // namespace

// One notebook's share of the run.
struct BackupRunner::NotebookJob {
    std::string id;
    std::string name;
    fs::path folder;
    std::vector<ListedItem> notes;

    // Guarded by `mutex`: the index as it is on disk, the image names taken.
    std::mutex mutex;
    NotebookIndex index;
    std::map<std::string, std::string> imageFiles;  // address -> file in images/
    std::set<std::string> takenImageNames;          // nameKey of every file in images/
};

BackupRunner::BackupRunner(ServiceClient& service, Clock& clock, BackupOptions options)
    : m_service(service),
      m_options(std::move(options)),
      m_requests(m_options.politeness, clock, m_cancelled) {
    if (!m_options.writeFile) {
        m_options.writeFile = writeFileAtomically;
    }
}

Reply BackupRunner::getImage(const std::string& url) {
    return m_requests.send([&] {
        HttpResponse response = downloadImage(url);
        return Reply{response.status, std::move(response.body),
                     std::move(response.responseHeaders)};
    });
}

void BackupRunner::fail(std::string what, std::string retry) {
    std::lock_guard lock(m_mutex);
    m_summary.failures.push_back({std::move(what), std::move(retry)});
}

bool BackupRunner::writeFile(const fs::path& target, std::string_view bytes,
                             const std::string& what) {
    const std::error_code error = m_options.writeFile(target, bytes);
    if (!error) {
        return true;
    }
    if (error == std::errc::no_space_on_device || error.value() == EDQUOT) {
        {
            std::lock_guard lock(m_mutex);
            if (m_summary.stoppedBy.empty()) {
                m_summary.stoppedBy = "磁盘空间不足，备份已停止（" + what + "）";
            }
        }
        m_cancelled = true;
        return false;
    }
    fail(what + "：无法写入（" + error.message() + "）", std::string(kCheckFolder));
    return false;
}

void BackupRunner::reportProgress(const std::string& notebook, const std::string& note,
                                  bool finished) {
    BackupProgress progress{notebook, note, 0, 0, m_subfolder};
    {
        std::lock_guard lock(m_mutex);
        if (finished) {
            ++m_done;
        }
        progress.done = m_done;
        progress.total = m_total;
    }
    if (m_progress) {
        m_progress(progress);
    }
}

BackupSummary BackupRunner::run(const std::function<void(const BackupProgress&)>& progress) {
    m_progress = progress;
    const std::optional<BackupRoot> chosen = chooseBackupRoot(m_options.folder);
    if (!chosen) {
        fail("备份文件夹无法创建：" + pathUtf8(m_options.folder), std::string(kCheckFolder));
        return m_summary;
    }
    // Set before any helper thread starts; read-only after.
    m_subfolder = chosen->subfolder;
    m_summary.folder = chosen->folder;
    m_summary.subfolder = chosen->subfolder;
    const fs::path& root = chosen->folder;
    removeLeftovers(root, {std::string(kIndexFile)});

    // The account's notebooks and, for each, the list of its notes: small texts, read first so
    // that the progress knows the total.
    const auto notebooksAnswer = askPolitely(m_requests, [&] { return m_service.listNotebooks(); });
    if (!notebooksAnswer.read) {
        fail("文集列表读取失败（HTTP " + std::to_string(notebooksAnswer.status) + "）",
             std::string(kRetryLater));
        m_summary.cancelled = m_cancelled;
        return m_summary;
    }
    int refused = 0;
    const std::vector<ListedItem> notebooks = usableItems(
        notebooksAnswer.entries,
        [](const ListedNotebook& notebook) {
            return ListedItem{notebook.id, gbkToUtf8(notebook.name), 0};
        },
        refused);
    std::vector<std::unique_ptr<NotebookJob>> jobs;
    std::vector<ListedItem> listedNotebooks;
    std::set<std::string> unlisted;  // notebooks whose notes could not be listed: left alone
    for (const ListedItem& notebook : notebooks) {
        if (m_cancelled) {
            break;
        }
        reportProgress(notebook.title, {}, false);
        const auto notesAnswer =
            askPolitely(m_requests, [&] { return m_service.listNotes(notebook.id); });
        std::vector<ListedItem> notes;
        if (notesAnswer.read) {
            notes = usableItems(
                notesAnswer.entries,
                [](const ListedNote& note) {
                    return ListedItem{note.id, gbkToUtf8(note.title), note.counter.value_or(0)};
                },
                refused);
        } else {
            fail("文集《" + notebook.title + "》的文档列表读取失败（HTTP " +
                     std::to_string(notesAnswer.status) + "）",
                 std::string(kRetryLater));
            unlisted.insert(notebook.id);
        }
        auto job = std::make_unique<NotebookJob>();
        job->id = notebook.id;
        job->name = notebook.title;
        job->notes = std::move(notes);
        {
            std::lock_guard lock(m_mutex);
            m_total += static_cast<int>(job->notes.size());
        }
        jobs.push_back(std::move(job));
        listedNotebooks.push_back(notebook);
    }
    if (refused > 0) {
        fail(std::to_string(refused) + " 个条目的 id 无法识别，未备份", "请联系开发者");
    }
    if (m_cancelled) {
        std::lock_guard lock(m_mutex);
        m_summary.cancelled = m_summary.stoppedBy.empty();
        return m_summary;
    }

    // The notebook folders: retire the gone ones, rename the renamed ones, create the new ones.
    const fs::path accountIndexPath = root / std::string(kIndexFile);
    AccountIndex previous;
    if (const auto text = readWholeFile(accountIndexPath)) {
        previous = accountIndexFromJson(*text).value_or(AccountIndex{});
    }
    std::vector<RecordedItem> recordedNotebooks;
    for (const NotebookRecord& record : previous.notebooks) {
        if (isPlainName(record.folder)) {
            // A notebook that could not be listed keeps its folder as it is.
            if (unlisted.contains(record.id)) {
                listedNotebooks.erase(
                    std::remove_if(listedNotebooks.begin(), listedNotebooks.end(),
                                   [&](const ListedItem& item) { return item.id == record.id; }),
                    listedNotebooks.end());
                listedNotebooks.push_back({record.id, record.name, 0});
            }
            recordedNotebooks.push_back({record.id, 0, record.folder});
        }
    }
    std::vector<std::string> notRetired;
    FolderPlan plan = planAndRetire(
        root, stillOurs(root, recordedNotebooks, fs::file_type::directory), listedNotebooks, "",
        {std::string(kIndexFile), std::string(kDeletedFolder)}, notRetired);
    for (const std::string& folder : notRetired) {
        fail("文集文件夹“" + folder + "”无法移入 deleted", std::string(kCheckFolder));
    }
    applyRenames(root, plan.items);

    // Every folder is recorded before a new one is made, so that a stop in between leaves no
    // folder of the backup's that the next run would take for the writer's.
    AccountIndex account;
    for (const PlannedItem& item : plan.items) {
        account.notebooks.push_back({item.id, item.title, item.file});
    }
    if (!writeFile(accountIndexPath, toJson(account), "index.json")) {
        std::lock_guard lock(m_mutex);
        m_summary.cancelled = m_cancelled && m_summary.stoppedBy.empty();
        return m_summary;
    }
    std::map<std::string, fs::path> folders;
    std::erase_if(account.notebooks, [&](const NotebookRecord& record) {
        const fs::path folder = root / utf8Path(record.folder);
        const bool isNew = std::any_of(plan.items.begin(), plan.items.end(), [&](const auto& item) {
            return item.id == record.id && item.previousFile.empty();
        });
        // A new folder must be made by this run: one that appeared meanwhile is not the backup's.
        if (isNew ? !createNewFolder(folder) : !ensureRealFolder(folder)) {
            fail("文集文件夹“" + record.folder + "”无法使用", std::string(kCheckFolder));
            return true;
        }
        folders[record.id] = folder;
        return false;
    });
    if (account.notebooks.size() != plan.items.size() &&
        !writeFile(accountIndexPath, toJson(account), "index.json")) {
        std::lock_guard lock(m_mutex);
        m_summary.cancelled = m_cancelled && m_summary.stoppedBy.empty();
        return m_summary;
    }

    for (auto& job : jobs) {
        if (m_cancelled) {
            break;
        }
        const auto folder = folders.find(job->id);
        if (folder == folders.end() || unlisted.contains(job->id)) {
            continue;
        }
        job->folder = folder->second;
        backUpNotebook(*job);
        job->notes.clear();
    }
    std::lock_guard lock(m_mutex);
    m_summary.cancelled = m_cancelled && m_summary.stoppedBy.empty();
    return m_summary;
}

void BackupRunner::backUpNotebook(NotebookJob& job) {
    const fs::path& folder = job.folder;
    const fs::path indexPath = folder / std::string(kIndexFile);
    NotebookIndex previous;
    if (const auto text = readWholeFile(indexPath)) {
        previous = notebookIndexFromJson(*text).value_or(NotebookIndex{});
    }
    std::vector<RecordedItem> recorded;
    std::map<std::string, NoteRecord> records;
    std::set<std::string> recordedNames = {std::string(kIndexFile)};
    for (NoteRecord& note : previous.notes) {
        if (isPlainName(note.file)) {
            std::erase_if(note.images,
                          [](const ImageRecord& image) { return !isPlainName(image.file); });
            recorded.push_back({note.id, note.counter, note.file});
            recordedNames.insert(note.file);
            records[note.id] = std::move(note);
        }
    }
    removeLeftovers(folder, recordedNames);
    std::vector<std::string> notRetired;
    FolderPlan plan = planAndRetire(
        folder, stillOurs(folder, recorded, fs::file_type::regular), job.notes, ".md",
        {std::string(kIndexFile), std::string(kImagesFolder), std::string(kDeletedFolder)},
        notRetired);
    for (const std::string& file : notRetired) {
        fail("《" + job.name + "》中的“" + file + "”无法移入 deleted", std::string(kCheckFolder));
    }
    applyRenames(folder, plan.items);

    // The index as the folder now is: renamed notes under their new names; a note still to be
    // fetched keeps its old counter until its new text is written, so a stop in between makes
    // the next run fetch it again. A note gets into the index only once its file is written: a
    // name the index records is the backup's to replace, and the name planned for a new note
    // may be taken by the writer before it is written.
    const fs::path images = folder / std::string(kImagesFolder);
    {
        std::lock_guard lock(job.mutex);
        job.index.id = job.id;
        job.index.name = job.name;
        for (const PlannedItem& item : plan.items) {
            const auto found = records.find(item.id);
            if (found == records.end() || item.previousFile.empty()) {
                continue;
            }
            NoteRecord record = found->second;
            record.file = item.file;
            if (!item.fetch) {
                record.title = item.title;
            }
            for (const ImageRecord& image : record.images) {
                job.imageFiles.emplace(image.address, image.file);
                job.takenImageNames.insert(nameKey(image.file));
            }
            job.index.notes.push_back(std::move(record));
        }
        for (const std::string& name : namesIn(images)) {
            job.takenImageNames.insert(nameKey(name));
        }
    }
    if (!writeFile(indexPath, toJson(job.index), job.name + "/index.json")) {
        return;
    }

    // Each note: its text when it changed, then any of its images not yet present.
    const auto backUpNote = [this, &job, &images, &indexPath, &records](const PlannedItem& item) {
        reportProgress(job.name, item.title, false);
        NoteRecord record;
        if (item.fetch) {
            const auto answer = askPolitely(
                m_requests, [&] { return m_service.readNoteContent(item.id, ServiceText::Utf8); });
            if (!answer.content) {
                if (!m_cancelled) {
                    fail("《" + job.name + "》中的“" + item.title + "”读取失败（HTTP " +
                             std::to_string(answer.status) + "）",
                         std::string(kRetryLater));
                }
                reportProgress(job.name, item.title, true);
                return;
            }
            const std::string& content = *answer.content;
            // A new note's name was free when planned; if something took it meanwhile, that
            // is not the backup's to replace.
            std::error_code error;
            if (item.previousFile.empty() &&
                fs::symlink_status(job.folder / utf8Path(item.file), error).type() !=
                    fs::file_type::not_found) {
                fail("《" + job.name + "》中的“" + item.file + "”已被别的文件占用，未覆盖",
                     std::string(kRetryLater));
                reportProgress(job.name, item.title, true);
                return;
            }
            if (!writeFile(job.folder / utf8Path(item.file), content, job.name + "/" + item.file)) {
                reportProgress(job.name, item.title, true);
                return;
            }
            record = {item.id, item.counter, item.title, item.file, {}};
            for (const ImageLink& link : imageLinks(content, m_options.imageHost)) {
                record.images.push_back({link.address, {}});
            }
            std::lock_guard lock(m_mutex);
            ++m_summary.copied;
        } else {
            record = records.at(item.id);
            record.file = item.file;
            record.title = item.title;
            std::lock_guard lock(m_mutex);
            ++m_summary.unchanged;
        }
        bool changed = item.fetch;

        // Image files: the one this notebook already keeps for the address, else a new name.
        std::vector<std::pair<ImageRecord*, std::string>> missing;  // record, address to fetch
        {
            std::lock_guard lock(job.mutex);
            for (ImageRecord& image : record.images) {
                const auto known = job.imageFiles.find(image.address);
                if (known != job.imageFiles.end()) {
                    image.file = known->second;
                } else if (image.file.empty()) {
                    image.file = imageFileName(image.address, job.takenImageNames);
                    job.takenImageNames.insert(nameKey(image.file));
                    job.imageFiles.emplace(image.address, image.file);
                    changed = true;
                }
                std::error_code error;
                if (!fs::exists(images / utf8Path(image.file), error)) {
                    missing.emplace_back(&image, image.address);
                }
            }
        }
        for (auto& [image, address] : missing) {
            if (m_cancelled) {
                break;
            }
            const std::string url = imageFetchUrl(address, m_options.imageHost);
            if (url.empty()) {
                continue;  // an address recorded under another image host setting
            }
            if (!ensureRealFolder(images)) {
                fail("《" + job.name + "》的 images 文件夹无法使用", std::string(kCheckFolder));
                break;
            }
            const Reply reply = getImage(url);
            if (!isSuccess(reply.status)) {
                if (!m_cancelled) {
                    fail("图片 " + address + " 下载失败（HTTP " + std::to_string(reply.status) +
                             "）",
                         std::string(kRetryLater));
                }
                continue;
            }
            if (writeFile(images / utf8Path(image->file), reply.body,
                          job.name + "/images/" + image->file)) {
                std::lock_guard lock(m_mutex);
                ++m_summary.images;
            }
        }

        if (!changed && missing.empty()) {
            reportProgress(job.name, item.title, true);
            return;
        }
        {
            std::lock_guard lock(job.mutex);
            const auto at =
                std::find_if(job.index.notes.begin(), job.index.notes.end(),
                             [&](const NoteRecord& note) { return note.id == item.id; });
            if (at != job.index.notes.end()) {
                *at = std::move(record);
            } else {
                job.index.notes.push_back(std::move(record));
            }
            // Written at once, under the lock so that the file follows the order of changes.
            writeFile(indexPath, toJson(job.index), job.name + "/index.json");
        }
        reportProgress(job.name, item.title, true);
    };

    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i = next++; i < plan.items.size() && !m_cancelled; i = next++) {
            backUpNote(plan.items[i]);
        }
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < m_options.politeness.maxInFlight; ++i) {
        helpers.emplace_back(worker);
    }
    worker();
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

}  // namespace nivra::backup
