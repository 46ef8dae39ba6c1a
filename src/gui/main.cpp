// Nivra: start-up, the event loop and the end of the run.

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.h"
#include "app/command_line.h"
#include "app/globals.h"
#include "app/main_window_events.h"
#include "diag/startup_trace.h"
#include "gui/program_handlers.h"
#include "gui/qt_toolkit.h"
#ifdef NIVRA_WITH_TEST_DRIVER
#include "gui/test_driver.h"
#endif
#include "qt_window/qt_window_system.h"
#include "qt_window/web_engine_setup.h"
#include "service_client/addresses.h"
#include "text/conversions.h"

namespace {

// How long the end of the run waits for worker threads (a save, a list being loaded).
constexpr std::chrono::seconds kWorkerGrace{5};

// Without the C library's GB18030 converter every Chinese character would become "?" on the
// way into program text, and the next save would write that back: the program does not run.
// The message is written in UTF-8 directly, as no conversion can be relied on.
bool refuseWithoutConverter() {
    if (nivra::programTextConverterWorks()) {
        return false;
    }
    static const char* const kMessage =
        "Nivra 无法启动：系统的 C 库缺少 GB18030 字符转换（iconv/gconv），"
        "中文会变成“?”，保存时还会写回服务。请安装完整的 C 库字符转换模块后再启动。\n"
        "Nivra cannot start: the C library has no GB18030 converter (iconv/gconv).";
    std::fprintf(stderr, "%s\n", kMessage);
    QMessageBox::critical(nullptr, QStringLiteral("Nivra"), QString::fromUtf8(kMessage));
    return true;
}

// The file named on the command line, as an absolute path in the file system's bytes; "" when
// none was named.
std::string startupFile() {
    std::vector<std::string> arguments;
    const QStringList all = QApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) {
        if (all[i] == QLatin1String(nivra::kWebEngineArgumentsSeparator)) {
            break;  // the engine's switches (WebEngineArguments)
        }
        arguments.push_back(QFile::encodeName(all[i]).toStdString());
    }
    const std::optional<std::string> file = nivra::fileArgument(arguments);
    if (!file) {
        return {};
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(*file, error);
    return error ? *file : absolute.string();
}

}  // namespace

int main(int argc, char** argv) {
    nivra::diag::startupMark("main");
    // --help and --version answer without a display.
    switch (nivra::commandLineAction({argv + std::min(argc, 1), argv + argc})) {
        case nivra::CommandLineAction::ShowHelp:
            std::fputs(nivra::helpText().c_str(), stdout);
            return 0;
        case nivra::CommandLineAction::ShowVersion:
            std::fputs(nivra::versionText().c_str(), stdout);
            return 0;
        case nivra::CommandLineAction::Run:
            break;
    }

    // Shared OpenGL contexts; Chromium's sandbox off only when running as root; the engine's
    // switches.
    nivra::prepareWebEngineProcess();
    nivra::WebEngineArguments arguments(argc, argv);
    QApplication app(arguments.count(), arguments.values());
    nivra::webEngineProcessStarted();
    nivra::diag::startupMark("qt-ready");
    QApplication::setApplicationName(QStringLiteral("Nivra"));
    // Desktops match the windows to the installed desktop entry (and its icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("nivra"));
    if (const QIcon icon = QIcon::fromTheme(QStringLiteral("nivra")); !icon.isNull()) {
        QApplication::setWindowIcon(icon);
    }
    // MainWindow's end ends the program, whatever small windows are open.
    QApplication::setQuitOnLastWindowClosed(false);
    if (refuseWithoutConverter()) {
        return 1;
    }

    nivra::QtWindowSystem windows;
    nivra::MainWindowEvents events;
    nivra::QtToolkit toolkit(events, nivra::serviceBase() + "/sign_in");
    nivra::AppGlobals globals(windows);
    nivra::AppContext context = globals.context(toolkit);
    nivra::installProgramHandlers(context, events, startupFile());

#ifdef NIVRA_WITH_TEST_DRIVER
    std::unique_ptr<nivra::TestDriver> driver;
    if (nivra::TestDriver::wanted()) {
        driver = std::make_unique<nivra::TestDriver>(toolkit);
    }
#endif

    toolkit.loadWindow(nivra::Window::Main);
    nivra::diag::startupMark("window-created");
    if (nivra::diag::startupTraceEnabled()) {
        QTimer::singleShot(0, [] { nivra::diag::startupMark("event-loop"); });
    }
#ifdef NIVRA_WITH_TEST_DRIVER
    if (driver) {
        nivra::TestDriver::say("ready");
    }
#endif
    const int status = toolkit.mainWindowClosed() ? 0 : QApplication::exec();

#ifdef NIVRA_WITH_TEST_DRIVER
    driver.reset();
#endif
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
