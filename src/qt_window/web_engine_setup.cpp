#include "qt_window/web_engine_setup.h"

#include <unistd.h>

#include <QCoreApplication>

namespace nivra {

void prepareWebEngineProcess() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The views draw into the window through Qt Quick. On its OpenGL path, a view shown for the
    // first time on a tab page that was hidden until then (the preview) stayed blank until the
    // page was hidden and shown again (seen on Mesa's OpenGL under X); the software path has no
    // such fault and draws these pages as fast there. A backend chosen in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
        qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        qputenv("QT_QUICK_BACKEND", "software");
    }
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

}  // namespace nivra
