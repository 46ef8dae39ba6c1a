#pragma once

// The widgets' side of a look: the application's palette (every window and dialog, the ones
// opened later too). The light theme puts back the desktop's own palette and style.

#include "settings/theme.h"

namespace nivra {

void paintApplication(Theme theme);

}  // namespace nivra
