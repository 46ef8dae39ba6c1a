/*
 * Puts pasted and dropped pictures into the open document as Markdown image links. The UI side
 * first inserts a placeholder at the caret for each picture and collects jobs, then one worker
 * thread turns each job into a link, by copying the picture beside a file document or uploading it
 * to the service. Each outcome is posted back to the UI thread, where the placeholder is found
 * again and replaced by the link or by a failure marker. The placeholder's number and the document
 * key taken at the start tie an outcome to its place in the text. Dropped text files are handed to
 * the open callback instead.
 */
#include "editing/picture_paste.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/open_document.h"
#include "app/page_bridge.h"
#include "app/toolkit.h"
#include "editing/editing_texts.h"
#include "editing/local_file_texts.h"
#include "editing/paste_texts.h"
#include "editing/upload_failure.h"
#include "files/atomic_write.h"
#include "folders/program_folders.h"
#include "local_files/picture_copy.h"
#include "service_client/service_client.h"
#include "text/conversions.h"

namespace nivra {

namespace {

enum class DroppedKind { Picture, Text, Other };

// By the name's extension: the file manager's own view of what a file is. What a picture file
// holds is the upload's or the copy's to refuse.
DroppedKind droppedKind(const std::string& path) {
    // Extensions are listed in lower case and without the dot, the form the lookup below brings a
    // name into.
    static constexpr std::array<std::pair<std::string_view, DroppedKind>, 10> kKinds = {{
        {"png", DroppedKind::Picture},
        {"jpg", DroppedKind::Picture},
        {"jpeg", DroppedKind::Picture},
        {"gif", DroppedKind::Picture},
        {"webp", DroppedKind::Picture},
        {"bmp", DroppedKind::Picture},
        {"svg", DroppedKind::Picture},
        {"md", DroppedKind::Text},
        {"markdown", DroppedKind::Text},
        {"txt", DroppedKind::Text},
    }};
    // "Photo.PNG" gives ".PNG", then "PNG", then "png", and so counts as a picture. A name without
    // an extension leaves an empty string, which matches no entry and ends as Other.
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of a non-ASCII name can be where char is signed.
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [known, kind] : kKinds) {
        if (known == extension) {
            return kind;
        }
    }
    return DroppedKind::Other;
}

std::string baseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// A name no other paste of this or another run takes: the time and the placeholder's number.
std::string keptName(std::uint64_t placeholder, const std::string& extension) {
    // With placeholder 3 and extension "png" at 1700000000000 ms, the name is
    // "paste-1700000000000-3.png"; the extension must come without its dot.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return "paste-" + std::to_string(now.count()) + "-" + std::to_string(placeholder) + "." +
           extension;
}

}  // namespace

// Leaves the link empty, which is how finish tells a failure from a success.
PicturePaste::Outcome PicturePaste::failure(std::string_view status, std::string marker) {
    Outcome outcome;
    outcome.status = std::string(status);
    outcome.marker = std::move(marker);
    return outcome;
}

// The object has to be owned by a shared_ptr, since start calls shared_from_this to keep it alive
// while a worker and its posted outcomes still need it.
std::shared_ptr<PicturePaste> PicturePaste::create(
    AppContext& context, std::string keptFolder, std::function<void(const std::string&)> openFile) {
    return std::shared_ptr<PicturePaste>(
        new PicturePaste(context, std::move(keptFolder), std::move(openFile)));
}

PicturePaste::PicturePaste(AppContext& context, std::string keptFolder,
                           std::function<void(const std::string&)> openFile)
    : m_context(context), m_keptFolder(std::move(keptFolder)), m_openFile(std::move(openFile)) {}

// Gives false, with the job and the editor untouched, when no document is open. Otherwise the job
// carries the placeholder's number, by which finish finds the place again.
bool PicturePaste::placeholderAtCaret(Job& job) {
    if (m_context.state.openDocumentKey().empty()) {
        return false;
    }
    const PicturePlaceholders::Placeholder placeholder = m_placeholders.add(0);
    Toolkit& toolkit = m_context.toolkit;
    toolkit.editorInsertAtCaret(placeholder.text);
    // Where it went: the hint that tells it from a copy the writer might make of it.
    if (const std::optional<TextRange> at =
            m_placeholders.locate(placeholder.id, toolkit.editorGetText())) {
        m_placeholders.seenAt(placeholder.id, at->start);
    }
    job.placeholder = placeholder.id;
    return true;
}

void PicturePaste::picturePasted(const PastedPicture& picture) {
    Job job;
    job.extension = picture.extension;
    // Only handed over here: the encoding itself runs on the worker, in run.
    job.encode = picture.encode;
    job.kept = true;
    if (!placeholderAtCaret(job)) {
        showStatus(m_context, paste_texts::kNoDocumentForPicture);
        return;
    }
    std::vector<Job> jobs;
    jobs.push_back(std::move(job));
    start(std::move(jobs));
}

void PicturePaste::filesDropped(const std::vector<std::string>& paths) {
    std::vector<Job> jobs;
    for (const std::string& path : paths) {
        switch (droppedKind(path)) {
            case DroppedKind::Text:
                // Opening replaces the open document: the pictures dropped with it go in there.
                if (m_openFile) {
                    m_openFile(path);
                }
                break;
            case DroppedKind::Picture: {
                Job job;
                job.source = path;
                if (!placeholderAtCaret(job)) {
                    showStatus(m_context, paste_texts::kNoDocumentForPicture);
                    return;
                }
                jobs.push_back(std::move(job));
                break;
            }
            case DroppedKind::Other:
                showStatus(m_context,
                           std::string(paste_texts::kNotPictureOrText) + utf8ToGbk(baseName(path)));
                break;
        }
    }
    // A drop without pictures starts no worker, so the uploading status does not cover a message
    // shown in the loop.
    if (!jobs.empty()) {
        start(std::move(jobs));
    }
}

void PicturePaste::start(std::vector<Job> jobs) {
    showStatus(m_context, editing_texts::kUploadingImage);
    // Both are read before the worker starts. Opening another document meanwhile therefore changes
    // neither where the pictures are copied nor which document finish compares against.
    const std::string documentKey = m_context.state.openDocumentKey();
    const std::string documentPath = m_context.state.openFilePath();
    // One worker for the lot: the pictures arrive in the order they were dropped.
    m_context.toolkit.startThread(
        [self = shared_from_this(), jobs = std::move(jobs), documentKey, documentPath]() mutable {
            // Outcomes are posted one by one, so a finished picture gets its link while later ones
            // are still being worked on. The lambda is mutable because run writes the kept file's
            // path into its job.
            for (Job& job : jobs) {
                Outcome outcome = self->run(job, documentPath);
                self->m_context.toolkit.postToUiThread(
                    [self, id = job.placeholder, documentKey, outcome = std::move(outcome)] {
                        self->finish(id, documentKey, outcome);
                    });
            }
        });
}

// Runs on the worker and does not touch the editor; what should appear there goes back in the
// Outcome.
PicturePaste::Outcome PicturePaste::run(Job& job, const std::string& documentPath) const {
    if (job.kept) {
        // The pasted picture becomes a file first: the path every picture takes starts at one,
        // and a failed upload leaves it for the next try.
        const std::filesystem::path folder(m_keptFolder);
        const std::filesystem::path kept = folder / keptName(job.placeholder, job.extension);
        const std::string bytes = job.encode ? job.encode() : std::string();
        // The order matters: the folder is prepared only when there is something to keep, and the
        // file is written only once the folder is ready. A true result from writeFileAtomically
        // counts as a failure.
        if (m_keptFolder.empty() || bytes.empty() ||
            preparePrivateFolder(folder) != FolderProblem::None ||
            writeFileAtomically(kept, bytes)) {
            return failure(paste_texts::kPictureNotKept, gbkToUtf8(paste_texts::kPictureNotKept));
        }
        job.source = kept.string();
    }
    // A kept picture's marker names the full path, since its file stays in the folder after a
    // failure; a dropped one's gives just the file name. The empty target in "![...]()" keeps the
    // image form without a link.
    auto failed = [&job](std::string_view status) {
        const std::string marker =
            job.kept ? gbkToUtf8(paste_texts::kFailedMarkerStart) + job.source +
                           gbkToUtf8(paste_texts::kFailedMarkerEnd)
                     : gbkToUtf8(paste_texts::kDroppedFailedMarker) + baseName(job.source);
        return failure(status, "![" + marker + "]()");
    };
    std::string link;
    // A path means a file document, whose pictures are copied beside it; an empty one means the
    // picture is uploaded.
    if (!documentPath.empty()) {
        FileRefusal refusal = FileRefusal::None;
        const std::optional<std::string> target =
            copyPictureBeside(documentPath, job.source, &refusal);
        if (!target) {
            return failed(local_file_texts::kPictureCopyFailed);
        }
        // A target of "pics/cat.png" would give "![cat.png](pics/cat.png)".
        link = "![" + baseName(*target) + "](" + *target + ")";
    } else {
        std::string name;
        ImageFileProblem problem = ImageFileProblem::None;
        // The service's client takes program text for the path.
        const std::string address =
            m_context.service.uploadImage(utf8ToGbk(job.source), name, &problem);
        // An empty address is the sign of a failed upload; the problem filled in by the call
        // selects the status text.
        if (address.empty()) {
            return failed(uploadFailureText(problem));
        }
        link = "![" + gbkToUtf8(name) + "](" + gbkToUtf8(address) + ")";
    }
    // Only the file written above is deleted, never a dropped one, which belongs to the writer.
    // The error_code overload does not throw on a file system error, so a failed removal still
    // yields the link.
    if (job.kept) {
        std::error_code ignored;
        std::filesystem::remove(job.source, ignored);  // sent: no retry will need it
    }
    Outcome sent;
    sent.link = std::move(link);
    return sent;
}

// Runs on the UI thread. Every path ends the placeholder's tracking, through remove or replaced.
void PicturePaste::finish(std::uint64_t placeholder, const std::string& documentKey,
                          const Outcome& outcome) {
    Toolkit& toolkit = m_context.toolkit;
    if (outcome.link.empty()) {
        showStatus(m_context, outcome.status);
    }
    // Another document is open now: its text holds no placeholder of ours. The link waits on
    // the clipboard, as the picture button leaves one.
    if (m_context.state.openDocumentKey() != documentKey) {
        m_placeholders.remove(placeholder);
        if (!outcome.link.empty()) {
            toolkit.copyToClipboard(outcome.link);
            showStatus(m_context, editing_texts::kImageLinkCopied);
        }
        return;
    }
    // Searched in the text as it is now, because typing during the work may have moved or deleted
    // the placeholder.
    const std::optional<TextRange> at = m_placeholders.locate(placeholder, toolkit.editorGetText());
    if (!at) {
        m_placeholders.remove(placeholder);
        // After a failure, the status shown at the top stays instead.
        if (!outcome.link.empty()) {
            showStatus(m_context, paste_texts::kPictureGone);
        }
        return;
    }
    const std::string& replacement = outcome.link.empty() ? outcome.marker : outcome.link;
    toolkit.editorReplaceRange(at->start, at->length, replacement);
    // Gets the range as it was before the edit and the new length in bytes: a 35-byte link over a
    // 20-byte placeholder moves the text behind it by 15.
    m_placeholders.replaced(placeholder, *at, replacement.size());
}

// Both handlers hold a shared_ptr, so the object lives at least as long as they stay installed,
// even if the caller drops the returned one. Handlers set earlier for these two events are
// replaced.
std::shared_ptr<PicturePaste> installPicturePaste(
    AppContext& context, MainWindowEvents& events, std::string keptFolder,
    std::function<void(const std::string&)> openFile) {
    auto paste = PicturePaste::create(context, std::move(keptFolder), std::move(openFile));
    events.editorPicturePasted = [paste](const PastedPicture& picture) {
        paste->picturePasted(picture);
    };
    events.editorFilesDropped = [paste](const std::vector<std::string>& paths) {
        paste->filesDropped(paths);
    };
    return paste;
}

}  // namespace nivra
