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
    // A picture the clipboard holds as a file's bytes goes up as it came: a PNG needs no
    // decoding on the UI thread (tens of milliseconds for a screen, before the placeholder could
    // show), a JPEG encoded again would lose quality and gain bytes, a GIF as PNG would keep
    // only its first frame.
    static const std::pair<QString, std::string> kKeptAsTheyCame[] = {
        {QStringLiteral("image/png"), "png"},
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
    // Image data only (a bitmap): QImage is shared by value and safe to read on another thread,
    // so the PNG encoding runs on the worker, after the placeholder is in.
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
