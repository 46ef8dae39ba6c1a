/*
 * Serves page requests for the picture scheme out of one process-wide folder path. The UI side
 * swaps the path and a request takes its copy under the same lock, so a change of folder affects
 * later requests and not one already being answered.
 */
#include "qt_engine/picture_scheme.h"

#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include <mutex>

#include "local_files/local_picture.h"

namespace nivra::qt_engine {
namespace {

struct Folder {
    std::mutex lock;
    std::string path;
};

Folder& pictureFolder() {
    static Folder folder;
    return folder;
}

// Returns a copy, so the lock is not held while the file is read.
std::string currentFolder() {
    Folder& folder = pictureFolder();
    std::lock_guard<std::mutex> guard(folder.lock);
    return folder.path;
}

class PictureSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QByteArray address = job->requestUrl().toEncoded();
        LocalPicture picture = readLocalPicture(
            currentFolder(),
            std::string_view(address.constData(), static_cast<std::size_t>(address.size())));
        // Only a picture whose file is missing fails as not found; other refusals are reported as
        // denied.
        if (picture.refusal != PictureRefusal::None) {
            const bool missing =
                picture.refusal == PictureRefusal::File && picture.file == FileRefusal::Missing;
            job->fail(missing ? QWebEngineUrlRequestJob::UrlNotFound
                              : QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        // The job owns the buffer and reads it on the engine's own thread.
        auto* buffer = new QBuffer(job);
        // Copies the bytes, because `picture` ends with this call while the job still reads.
        buffer->setData(picture.bytes.data(), static_cast<qsizetype>(picture.bytes.size()));
        job->reply(QByteArray::fromStdString(picture.mimeType), buffer);
    }
};

}  // namespace

void installPictureScheme(QWebEngineProfile* profile) {
    // The profile takes no ownership of an installed handler, so it is made the handler's parent
    // and deletes it.
    profile->installUrlSchemeHandler(QByteArray(kLocalPictureScheme),
                                     new PictureSchemeHandler(profile));
}

void setPictureFolder(std::string folder) {
    Folder& current = pictureFolder();
    std::lock_guard<std::mutex> guard(current.lock);
    current.path = std::move(folder);
}

}  // namespace nivra::qt_engine
