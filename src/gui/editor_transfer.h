#pragma once

// What the editor does with a paste or a drop beyond text: clipboard pictures and dropped files
// become the events of MainWindowEvents. Thin on purpose: the logic (placeholders, uploads,
// copies) lives in src/editing.

class QMimeData;

namespace nivra {

struct MainWindowEvents;

// A picture on the clipboard (a screenshot): editorPicturePasted, with a JPEG's own bytes or
// the image encoded as PNG when asked (on the worker). False when it holds no picture or the
// event is not handled: the editor pastes as usual.
bool pastePicture(const QMimeData& data, MainWindowEvents& events);

// HTML on the clipboard (a copy from a web page): editorHtmlPasted with it and the plain text.
// False when there is none or the event is not handled.
bool pasteHtml(const QMimeData& data, MainWindowEvents& events);

// Local files among the dropped data: editorFilesDropped with their paths. False when the data
// names no local file or the event is not handled.
bool dropFiles(const QMimeData& data, MainWindowEvents& events);

// Whether a drag brings local files the editor takes.
bool bringsFiles(const QMimeData& data, const MainWindowEvents& events);

}  // namespace nivra
