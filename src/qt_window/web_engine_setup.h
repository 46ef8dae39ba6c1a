#pragma once

// What a program that shows web views must do before it creates its QApplication: let the
// web engine share OpenGL contexts with the widgets, draw the views with Qt Quick's software
// renderer unless the environment chooses another, and run Chromium without its sandbox when
// the process runs as root (Chromium refuses to start as root with it). An ordinary user keeps
// the sandbox.
namespace nivra {

void prepareWebEngineProcess();

}  // namespace nivra
