#include "gui/editor_transfer.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <string>
#include <utility>

#include "app/main_window_events.h"

namespace nivra {

namespace {

std::string bytesOf(const QByteArray& bytes) {
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::vector<std::string> localPaths(const QMimeData& data) {
    std::vector<std::string> paths;
    if (!data.hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) {
            paths.push_back(bytesOf(QFile::encodeName(url.toLocalFile())));
        }
    }
    return paths;
}

}  // namespace

bool pastePicture(const QMimeData& data, MainWindowEvents& events) {
    if (!events.editorPicturePasted || !data.hasImage()) {
        return false;
    }
    // A JPEG stays as it came (encoding it again would only lose quality and gain bytes), and
    // so does a GIF (PNG would keep only its first frame).
    static const std::pair<QString, std::string> kKeptAsTheyCame[] = {
        {QStringLiteral("image/jpeg"), "jpg"},
        {QStringLiteral("image/gif"), "gif"},
    };
    for (const auto& [format, extension] : kKeptAsTheyCame) {
        if (data.hasFormat(format)) {
            const std::string bytes = bytesOf(data.data(format));
            events.editorPicturePasted({extension, [bytes] { return bytes; }});
            return true;
        }
    }
    // QImage is shared by value and safe to read on another thread: the PNG encoding (tens of
    // milliseconds for a screen) runs on the worker, after the placeholder is in.
    const QImage image = qvariant_cast<QImage>(data.imageData());
    if (image.isNull()) {
        return false;
    }
    events.editorPicturePasted({"png", [image] {
                                    QByteArray png;
                                    QBuffer buffer(&png);
                                    buffer.open(QIODevice::WriteOnly);
                                    image.save(&buffer, "PNG");
                                    return bytesOf(png);
                                }});
    return true;
}

bool pasteHtml(const QMimeData& data, MainWindowEvents& events) {
    if (!events.editorHtmlPasted || !data.hasHtml()) {
        return false;
    }
    events.editorHtmlPasted(bytesOf(data.html().toUtf8()), bytesOf(data.text().toUtf8()));
    return true;
}

bool dropFiles(const QMimeData& data, MainWindowEvents& events) {
    if (!events.editorFilesDropped) {
        return false;
    }
    const std::vector<std::string> paths = localPaths(data);
    if (paths.empty()) {
        return false;
    }
    events.editorFilesDropped(paths);
    return true;
}

bool bringsFiles(const QMimeData& data, const MainWindowEvents& events) {
    return events.editorFilesDropped && !localPaths(data).empty();
}

}  // namespace nivra
