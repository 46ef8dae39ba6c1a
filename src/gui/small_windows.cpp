/*
 * Builds two fixed-size windows from the design table: placeWindow and place look up a Control
 * there and give the window or child widget its object name and its geometry in absolute pixels,
 * with no layout. The built-in texts are UTF-8 with CR LF line ends and pass through
 * toDisplayLines before a widget gets them; fromDisplayLines goes the other way.
 */
#include "gui/small_windows.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

#include "gui/qt_text.h"

namespace nivra {

namespace {

const char* const kCheatSheet =
    "# 一级标题\r\n## 二级标题\r\n###### 六级标题\r\n\r\n- 列表第一项\r\n- 列表第二项\r\n\r\n"
    "1. 有序列表第一项\r\n2. 有序列表第二项\r\n\r\n[标题](链接地址)\r\n\r\n"
    "![图片描述](图片链接地址)\r\n\r\n*斜体*\r\n**粗体**\r\n\r\n_斜体_\r\n__粗体__\r\n\r\n"
    "> 一级引用\r\n>>>三级引用\r\n\r\n`高亮`\r\n``高亮``\r\n\r\n```\r\n代码块\r\n```\r\n\r\n"
    "(TAB制表符)代码块";

const char* const kAboutLines =
    "Nivra 轻量级markdown编辑器\r\n\r\n版本 1.0\r\n\r\n作者：Nivra 开发组";

template <class W>
W* place(W* widget, Control control) {
    const ControlDesign& d = designOf(control);
    widget->setObjectName(fromUtf8(controlName(control)));
    widget->setGeometry(d.left, d.top, d.width, d.height);
    return widget;
}

void placeWindow(QWidget* window, Control control, const char* title) {
    const ControlDesign& d = designOf(control);
    window->setObjectName(fromUtf8(controlName(control)));
    window->setWindowTitle(QString::fromUtf8(title));
    // Closing deletes the window, so it must be made with new, and a plain pointer kept to it
    // dangles after the close.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->move(d.left, d.top);
    window->setFixedSize(d.width, d.height);
}

// The program's picture: its name on a band of the navigation bar's colour.
QPixmap aboutPicture(int width, int height) {
    QPixmap picture(width, height);
    picture.fill(QColor(0xea, 0x6f, 0x5a));
    QPainter painter(&picture);
    QFont font = painter.font();
    font.setBold(true);
    // The letters take half the band's height: a band 60 high gets a 30-pixel font.
    font.setPixelSize(height / 2);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Nivra"));
    return picture;
}

}  // namespace

QString toDisplayLines(const QString& text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return lines;
}

// CR LF is reduced to LF first, so that line ends already in that form do not grow to CR CR LF:
// "a\r\nb\nc" becomes "a\nb\nc", then "a\r\nb\r\nc".
QString fromDisplayLines(const QString& text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return lines;
}

SyntaxWindow::SyntaxWindow() {
    placeWindow(this, Control::SyntaxWindow, "Markdown基本语法");
    编辑框1 = place(new QPlainTextEdit(this), Control::SyntaxEdit);
    编辑框1->setPlainText(toDisplayLines(QString::fromUtf8(kCheatSheet)));
}

AboutWindow::AboutWindow() {
    placeWindow(this, Control::AboutWindow, "关于Nivra");
    图片框1 = place(new QLabel(this), Control::AboutPicture);
    // The label must have been placed by now: the picture is drawn at the label's size, which
    // place has just set.
    图片框1->setPixmap(aboutPicture(图片框1->width(), 图片框1->height()));
    标签1 = place(new QLabel(this), Control::AboutLabel);
    // Five lines in 72 pixels.
    QFont small = 标签1->font();
    small.setPixelSize(10);
    标签1->setFont(small);
    标签1->setText(toDisplayLines(QString::fromUtf8(kAboutLines)));
    标签1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    编辑框1 = place(new QPlainTextEdit(this), Control::AboutEdit);
    编辑框1->setReadOnly(true);
    编辑框1->setFont(small);
}

}  // namespace nivra
