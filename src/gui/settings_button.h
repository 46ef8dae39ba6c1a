#pragma once

// The editor page's buttons that are not in the window's design (设置, 专注模式): tool buttons
// like their neighbours, each kept just right of the button it follows wherever the layout
// moves that one.

#include <QToolButton>

namespace nivra {

QToolButton* addSettingsButton(QToolButton* follows);
QToolButton* addFocusButton(QToolButton* follows);

}  // namespace nivra
