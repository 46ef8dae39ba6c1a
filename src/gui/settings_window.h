#pragma once

// The 设置 window: theme, the editor's font family and size, the preview's type size, focus
// mode's options and the spelling. Modal; the settings it does not show (the zoom, the window's
// place) pass through unchanged.

#include <QWidget>
#include <optional>

#include "settings/settings.h"

namespace nivra {

// The edited settings on 确定, std::nullopt on 取消 or when the window is closed.
std::optional<Settings> runSettingsWindow(QWidget* owner, const Settings& current);

}  // namespace nivra
