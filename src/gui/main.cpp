// Nivra: start-up, the event loop and the end of the run.

#include <unistd.h>

#include <QApplication>
#include <QtGlobal>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/app_context.h"
#include "app/globals.h"
#include "app/main_window_events.h"
#include "gui/program_handlers.h"
#include "gui/qt_toolkit.h"
#include "gui/test_driver.h"
#include "qt_window/qt_window_system.h"
#include "service_client/addresses.h"

namespace {

// How long the end of the run waits for worker threads (a save, a list being loaded).
constexpr std::chrono::seconds kWorkerGrace{5};

}  // namespace

int main(int argc, char** argv) {
    // Chromium will not start as root with its sandbox on; an ordinary user keeps the sandbox.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nivra"));
    // MainWindow's end ends the program, whatever small windows are open.
    QApplication::setQuitOnLastWindowClosed(false);

    nivra::QtWindowSystem windows;
    nivra::MainWindowEvents events;
    nivra::QtToolkit toolkit(events, nivra::serviceBase() + "/sign_in");
    nivra::AppGlobals globals(windows);
    nivra::AppContext context = globals.context(toolkit);
    nivra::installProgramHandlers(context, events);

    std::unique_ptr<nivra::TestDriver> driver;
    if (nivra::TestDriver::wanted()) {
        driver = std::make_unique<nivra::TestDriver>(toolkit);
    }

    toolkit.loadWindow(nivra::Window::Main);
    if (driver) {
        nivra::TestDriver::say("ready");
    }
    const int status = toolkit.mainWindowClosed() ? 0 : QApplication::exec();

    driver.reset();
    toolkit.shutDown();
    // The engine views end with their host frames, before the globals are released.
    toolkit.destroyWindows();
    if (!toolkit.waitForThreads(kWorkerGrace)) {
        // A worker is still inside a request and uses the globals: leave without releasing
        // them rather than pull them from under it.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    globals.teardown();
    return status;
}
