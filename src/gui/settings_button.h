#pragma once

// The editor page's 设置 button: a tool button like its neighbours, kept just right of the
// button it follows wherever the layout moves that one.

#include <QToolButton>

namespace nivra {

QToolButton* addSettingsButton(QToolButton* follows);

}  // namespace nivra
