#pragma once

// What a program that shows web views must do before it creates its QApplication: let the
// web engine share OpenGL contexts with the widgets, draw the views with Qt Quick's software
// renderer unless the environment chooses another, register the program's URL scheme of local
// pictures (qt_engine/picture_scheme.h), and run Chromium without its sandbox when
// the process runs as root (Chromium refuses to start as root with it). An ordinary user keeps
// the sandbox.
//
//     nivra::prepareWebEngineProcess();
//     nivra::WebEngineArguments arguments(argc, argv);
//     QApplication application(arguments.count(), arguments.values());
//     nivra::webEngineProcessStarted();

#include <QByteArray>

#include <vector>

namespace nivra {

void prepareWebEngineProcess();

// Takes back what prepareWebEngineProcess put in the environment for Qt alone, once the
// QApplication is made, so programs the user opens from this one (a web browser) do not get it.
void webEngineProcessStarted();

// The program's arguments with the engine's own switches at the end, after Qt WebEngine's
// separator "--webEngineArgs". When QTWEBENGINE_CHROMIUM_FLAGS is set, Qt WebEngine reads only
// that, so the switches are added there instead. Lives as long as the QApplication made with it.
// What follows it is the engine's; the program reads its own arguments up to it.
inline constexpr const char* kWebEngineArgumentsSeparator = "--webEngineArgs";

class WebEngineArguments {
public:
    WebEngineArguments(int argc, char** argv);
    WebEngineArguments(const WebEngineArguments&) = delete;
    WebEngineArguments& operator=(const WebEngineArguments&) = delete;

    int& count() { return m_count; }
    char** values() { return m_values.data(); }

private:
    std::vector<QByteArray> m_switches;
    std::vector<char*> m_values;
    int m_count = 0;
};

}  // namespace nivra
