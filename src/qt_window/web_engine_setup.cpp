#include "qt_window/web_engine_setup.h"

#include <unistd.h>

#include <QByteArrayList>
#include <QCoreApplication>
#include <QWebEngineUrlScheme>

#include "local_files/local_picture.h"

namespace nivra {
namespace {

// Chromium switches the program's engine runs with, each for the memory it saves:
constexpr const char* kEngineSwitches[] = {
    // The zygote that forks unsandboxed helpers: Qt WebEngine runs the GPU and network work in
    // the browser process, so it never forks one, and it keeps about 10 MiB for nothing. A
    // helper that were needed would be started directly instead.
    "--no-unsandboxed-zygote",
    // The program's own pages (the navigation bar and the preview, one profile) share one
    // renderer process instead of one each.
    "--process-per-site",
};

constexpr const char* kFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr const char* kGlIntegrationVariable = "QT_XCB_GL_INTEGRATION";

bool g_glIntegrationSet = false;

}  // namespace

void prepareWebEngineProcess() {
    // The preview's pictures of a file (qt_engine/picture_scheme.h). Chromium learns its schemes
    // when the engine starts, and the sign-in view's profile may start it before any view of the
    // engine library exists. A local scheme: web pages cannot load its addresses, the program's
    // own pages (files) can.
    if (QWebEngineUrlScheme::schemeByName(kLocalPictureScheme).name().isEmpty()) {
        QWebEngineUrlScheme scheme(kLocalPictureScheme);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        scheme.setFlags(QWebEngineUrlScheme::LocalScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The views draw into the window through Qt Quick. On its OpenGL path, a view shown for the
    // first time on a tab page that was hidden until then (the preview) stayed blank until the
    // page was hidden and shown again (seen on Mesa's OpenGL under X); the software path has no
    // such fault and draws these pages as fast there. A backend chosen in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
        qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        qputenv("QT_QUICK_BACKEND", "software");
        // Nothing is drawn with OpenGL then (Chromium's GL is off on the software path), yet Qt
        // WebEngine makes a shared OpenGL context at start, which loads the OpenGL driver: under
        // Mesa about 20 MiB (its shader compiler). Without X's OpenGL the context is never made.
        if (qEnvironmentVariableIsEmpty(kGlIntegrationVariable)) {
            qputenv(kGlIntegrationVariable, "none");
            g_glIntegrationSet = true;
        }
    }
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

void webEngineProcessStarted() {
    // Read when the QApplication connected to X; a browser started from here must keep its GL.
    if (g_glIntegrationSet) {
        qunsetenv(kGlIntegrationVariable);
        g_glIntegrationSet = false;
    }
}

WebEngineArguments::WebEngineArguments(int argc, char** argv) {
    QByteArray flags = qgetenv(kFlagsVariable);
    const bool inEnvironment = !flags.isEmpty();
    const QByteArrayList given = flags.split(' ');
    for (const char* engineSwitch : kEngineSwitches) {
        if (!inEnvironment) {
            m_switches.emplace_back(engineSwitch);
        } else if (!given.contains(QByteArray(engineSwitch))) {
            flags += ' ';
            flags += engineSwitch;
        }
    }
    if (inEnvironment) {
        qputenv(kFlagsVariable, flags);
    }
    // Qt WebEngine passes on only the arguments after its separator, which the program's own
    // reading of its arguments skips as options.
    m_values.assign(argv, argv + argc);
    if (!m_switches.empty()) {
        m_switches.insert(m_switches.begin(), QByteArray(kWebEngineArgumentsSeparator));
        for (QByteArray& engineSwitch : m_switches) {
            m_values.push_back(engineSwitch.data());
        }
    }
    m_count = static_cast<int>(m_values.size());
    m_values.push_back(nullptr);
}

}  // namespace nivra
