// The editor's paste and drop on real Qt clipboard data: what reaches the program's events.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <string>
#include <vector>

#include "app/main_window_events.h"
#include "gui/editor_transfer.h"

namespace nivra {
namespace {

// The buffer writes straight into bytes, and toStdString keeps the full length, zero bytes
// included.
std::string pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Records what each event delivered, in order, so a test can check both the contents and the
// number of calls.
struct Seen {
    std::vector<PastedPicture> pictures;
    std::vector<std::pair<std::string, std::string>> html;
    std::vector<std::vector<std::string>> drops;
};

// The handlers hold a reference to seen, so it must outlive the returned events; the tests declare
// it first.
MainWindowEvents eventsFor(Seen& seen) {
    MainWindowEvents events;
    events.editorPicturePasted = [&seen](const PastedPicture& p) { seen.pictures.push_back(p); };
    events.editorHtmlPasted = [&seen](const std::string& h, const std::string& t) {
        seen.html.emplace_back(h, t);
    };
    events.editorFilesDropped = [&seen](const std::vector<std::string>& paths) {
        seen.drops.push_back(paths);
    };
    return events;
}

// File bytes on the clipboard go up as they came; a bitmap alone is encoded as PNG (lossless:
// the same pixels come back).
TEST(EditorTransfer, PicturesKeepTheirBytesOrBecomePng) {
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(QColor(12, 200, 99));
    // One pixel of another colour keeps the comparison from passing on a flat picture.
    image.setPixelColor(3, 2, QColor(250, 1, 2));
    // The explicit length 5 is needed because the literal starts with a zero byte. Decoding and
    // encoding again would lose this tail, so equal bytes show that the data went through
    // untouched.
    const std::string png = pngOf(image) + std::string("\0kept", 5);  // any bytes at all
    struct Case {
        const char* name;
        QString format;  // "" for image data only
        std::string extension;
    };
    // The same bytes are offered under each format, so the extension must follow the clipboard's
    // format name and not the content: "image/jpeg" gives "jpg" even here.
    const Case kCases[] = {{"png", "image/png", "png"},
                           {"jpeg", "image/jpeg", "jpg"},
                           {"gif", "image/gif", "gif"},
                           {"bitmap only", "", "png"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        MainWindowEvents events = eventsFor(seen);
        QMimeData data;
        // Image data is present in every row, so where file bytes exist too, they must be
        // preferred over encoding the bitmap.
        data.setImageData(image);
        if (!c.format.isEmpty()) {
            data.setData(c.format, QByteArray::fromStdString(png));
        }
        data.setHtml(QStringLiteral("<img src=x>"));  // a picture wins over its HTML
        ASSERT_TRUE(pastePicture(data, events));
        ASSERT_EQ(seen.pictures.size(), 1u);
        EXPECT_EQ(seen.pictures[0].extension, c.extension);
        // The event carries a way to get the bytes, not the bytes themselves; the data is still
        // alive when it is called here.
        const std::string bytes = seen.pictures[0].encode();
        if (!c.format.isEmpty()) {
            EXPECT_EQ(bytes, png);
        } else {
            const QImage back = QImage::fromData(QByteArray::fromStdString(bytes), "PNG");
            // The decoder may choose another pixel format, so the picture is brought back to the
            // original's format before comparing.
            EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image);
        }
    }
}

TEST(EditorTransfer, HtmlAndFilesReachTheirEventsAndTextIsLeftToTheEditor) {
    Seen seen;
    MainWindowEvents events = eventsFor(seen);
    QMimeData text;
    text.setText(QStringLiteral("纯文本"));
    // False means the data was not taken and the editor may handle it. As seen is shared by the
    // whole test, the counts of 1 further down also show that these calls raised no event.
    EXPECT_FALSE(pastePicture(text, events));
    EXPECT_FALSE(pasteHtml(text, events));
    EXPECT_FALSE(dropFiles(text, events));

    QMimeData html;
    html.setHtml(QStringLiteral("<b>粗</b>"));
    html.setText(QStringLiteral("粗"));
    // HTML without image data is not a picture, so it falls to pasteHtml.
    EXPECT_FALSE(pastePicture(html, events));
    EXPECT_TRUE(pasteHtml(html, events));
    ASSERT_EQ(seen.html.size(), 1u);
    // The HTML comes first, then the plain text offered beside it.
    EXPECT_EQ(seen.html[0], (std::pair<std::string, std::string>{"<b>粗</b>", "粗"}));

    QMimeData files;
    // The web address is no local file and is left out; the two local paths arrive in one event,
    // in their order, with the space and the Chinese character intact.
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/图 1.png")),
                   QUrl(QStringLiteral("https://example.com/a.png")),
                   QUrl::fromLocalFile(QStringLiteral("/tmp/b.md"))});
    // Only asks whether files are present: the single drop counted below comes from dropFiles.
    EXPECT_TRUE(bringsFiles(files, events));
    EXPECT_TRUE(dropFiles(files, events));
    ASSERT_EQ(seen.drops.size(), 1u);
    EXPECT_EQ(seen.drops[0], (std::vector<std::string>{"/tmp/图 1.png", "/tmp/b.md"}));
}

}  // namespace
}  // namespace nivra

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();  // listing needs no display
    }
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
