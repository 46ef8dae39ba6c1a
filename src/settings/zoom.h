#pragma once

// The zoom keys: Ctrl+= and Ctrl+- step the pane that has the focus, Ctrl+0 puts it back.

namespace nivra {

enum class ZoomKey { In, Out, Reset };

// The editor's zoom after the key, in Scintilla's points added to the font size.
int zoomedEditor(int zoom, ZoomKey key);
// The preview's zoom after the key, in percent, along the steps browsers use.
int zoomedPreview(int percent, ZoomKey key);

}  // namespace nivra
