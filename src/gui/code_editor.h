#pragma once

// 代码编辑框: a Scintilla editor holding UTF-8 text with line-feed line ends. Its update
// notification (text, selection or scroll position changed; Scintilla sends it while painting,
// so not while the editor is hidden) is reported once per burst, from the event loop. Typed
// characters are offered to a filter first, which may refuse them.

#include <Qsci/qsciscintilla.h>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/look.h"

namespace nivra {

class CodeEditor : public QsciScintilla {
    Q_OBJECT

public:
    explicit CodeEditor(QWidget* parent = nullptr);

    std::string utf8Text() const;
    void setUtf8Text(std::string_view utf8);
    void insertAtCaret(std::string_view utf8);
    // The text line (from 0) of the top display line.
    int topTextLine();
    // Font, zoom and the theme's colours (caret, selection, current line, margins).
    void applyLook(const Look& look);

    // Answers false to refuse a character (its code); std::nullopt lets it in.
    std::function<std::optional<bool>(int code)> characterFilter;

signals:
    void updated();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool refused(int code) const;
    bool m_updatePending = false;
};

}  // namespace nivra
