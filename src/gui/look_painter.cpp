#include "gui/look_painter.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <optional>

namespace nivra {
namespace {

QColor qColour(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

QPalette darkPalette(const WidgetColours& w) {
    // Bevels, shadows and the rest derived from the button and window colours, then every role
    // the theme names set as it says.
    QPalette p(qColour(w.button), qColour(w.window));
    const struct {
        QPalette::ColorRole role;
        Rgb colour;
    } kRoles[] = {
        {QPalette::Window, w.window},
        {QPalette::WindowText, w.windowText},
        {QPalette::Base, w.base},
        {QPalette::AlternateBase, w.alternateBase},
        {QPalette::Text, w.text},
        {QPalette::PlaceholderText, w.placeholderText},
        {QPalette::Button, w.button},
        {QPalette::ButtonText, w.buttonText},
        {QPalette::BrightText, w.highlightedText},
        {QPalette::Highlight, w.highlight},
        {QPalette::HighlightedText, w.highlightedText},
        {QPalette::ToolTipBase, w.toolTipBase},
        {QPalette::ToolTipText, w.toolTipText},
        {QPalette::Link, w.link},
        {QPalette::LinkVisited, w.link},
    };
    for (const auto& [role, colour] : kRoles) {
        p.setColor(QPalette::All, role, qColour(colour));
    }
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, qColour(w.disabledText));
    }
    return p;
}

// The desktop's palette and style, as they were before the first change.
struct DesktopLook {
    QPalette palette;
    QString style;
};

const DesktopLook& desktopLook() {
    static const DesktopLook look{
        QApplication::palette(), QApplication::style() ? QApplication::style()->name() : QString()};
    return look;
}

void useStyle(const QString& name) {
    if (!name.isEmpty() && QApplication::style() != nullptr &&
        QApplication::style()->name().compare(name, Qt::CaseInsensitive) != 0) {
        if (QStyle* style = QStyleFactory::create(name)) {
            QApplication::setStyle(style);
        }
    }
}

}  // namespace

void paintApplication(Theme theme) {
    const DesktopLook& desktop = desktopLook();
    const ThemeColours& colours = themeColours(theme);
    if (!colours.widgets) {
        useStyle(desktop.style);
        QApplication::setPalette(desktop.palette);
        return;
    }
    // Styles that draw with the desktop's own theme engine ignore a palette; Fusion draws
    // with it.
    useStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(darkPalette(*colours.widgets));
}

}  // namespace nivra
