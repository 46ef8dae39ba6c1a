#pragma once

// Window handles of the Qt window layer: a handle is the address of the host QWidget. Shared by
// the window layer and the engine library, which finds the host of wkeSetHandle this way.

#include <QApplication>
#include <QWidget>

#include "browser/window_types.h"

namespace nivra {

inline WindowHandle handleOfWidget(const QWidget* widget) {
    return reinterpret_cast<WindowHandle>(widget);
}

// The live widget of a handle; null for 0 and for handles of no (or no longer a) widget.
inline QWidget* widgetOfHandle(WindowHandle handle) {
    if (handle == 0) {
        return nullptr;
    }
    const auto widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        if (handleOfWidget(widget) == handle) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace nivra
