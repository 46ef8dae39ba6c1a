#pragma once

// The preview's pictures of a file document: the shared profile answers nivra-picture:
// addresses with what local_files/local_picture.h decides, read when a page asks. The scheme
// itself is registered before the application starts (qt_window/web_engine_setup.h).
//
// Threads: setPictureFolder on the UI thread; the handler may run on another, and reads the
// folder under a lock.

#include <string>

class QWebEngineProfile;

namespace nivra::qt_engine {

// Makes the profile answer the scheme's requests.
void installPictureScheme(QWebEngineProfile* profile);

// The folder the answers come from: the open file's, "" when none is open (all are refused).
void setPictureFolder(std::string folder);

}  // namespace nivra::qt_engine
