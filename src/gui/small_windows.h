#pragma once

// SyntaxWindow (a markdown cheat sheet) and AboutWindow (name, version, makers and the
// announcement box). Both are windows of their own, without owner.

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

#include "app/controls.h"

namespace nivra {

class SyntaxWindow : public QWidget {
public:
    SyntaxWindow();
    QPlainTextEdit* 编辑框1;
};

class AboutWindow : public QWidget {
public:
    AboutWindow();
    QLabel* 图片框1;
    QLabel* 标签1;
    QPlainTextEdit* 编辑框1;
};

// Multi-line edit boxes take and give CR LF line ends, as the windows' texts are written.
QString toDisplayLines(const QString& text);
QString fromDisplayLines(const QString& text);

}  // namespace nivra
