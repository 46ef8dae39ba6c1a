// The browser view on the real engine: pages load, scripts run (also before the load has
// finished), the navigation handler decides, the whole page is captured, and the host window's
// size and destruction reach the view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "browser/browser_view.h"
#include "browser/engine.h"
#include "browser/engine_text.h"
#include "qt_window/qt_window_system.h"
#include "qt_window/web_engine_setup.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace nivra {
namespace {

using namespace std::chrono_literals;

const std::string kTitleGbk = "\xB1\xEA\xCC\xE2";  // 标题

// Lets events run until the condition holds; false when it did not within the time.
template <class Condition>
bool processUntil(Condition condition, std::chrono::milliseconds timeout = 20s) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout.count()) {
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::string fromEngineAddress(wkeString url) {
    return fromEngineWide(engine::wkeGetStringW(url));
}

std::uint32_t le32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value =
            (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    }
    return value;
}

const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>first</title></head>
<body style="margin:0">
<div style="width:800px;height:600px;background:#ff0000">
<a id="stay" href="https://example.invalid/elsewhere">elsewhere</a>
<a id="blank" target="_blank" href="https://example.invalid/new-window">new window</a>
<a id="next" href="second.html">second</a>
</div>
</body></html>)";

class RealEngine : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(640, 480);
        host.show();
        ASSERT_TRUE(view.createInWindow(QtWindowSystem::handleOf(&host), true));
        page = folder.writeFile("first.html", kPage);
        folder.writeFile(
            "second.html",
            "<!doctype html><html><head><title>second</title></head><body></body></html>");
    }

    void TearDown() override {
        if (view.getView() != nullptr) {
            view.destroy();
        }
    }

    void loadPage() {
        bool finished = false;
        view.setLoadingFinishHandler([&finished](wkeWebView, void*, wkeString, wkeLoadingResult,
                                                 wkeString) { finished = true; },
                                     nullptr);
        view.loadFile(page.string());
        ASSERT_TRUE(processUntil([&] { return finished; }));
        view.setLoadingFinishHandler({}, nullptr);
    }

    test::TempDir folder;
    std::filesystem::path page;
    QtWindowSystem windows;
    QWidget host;
    BrowserView view{windows};
};

TEST_F(RealEngine, ScriptRunBeforeTheLoadFinishesChangesTheTitle) {
    view.loadFile(page.string());
    // Run at once, while the page is still loading: the engine holds it until the load ends.
    view.runScript("document.title='" + kTitleGbk + "'");
    EXPECT_TRUE(processUntil([&] { return view.getTitle() == kTitleGbk; }))
        << "title is " << view.getTitle();
    EXPECT_TRUE(view.isLoadingSucceeded());
    EXPECT_NE(view.getUrl().find("first.html"), std::string::npos);
}

// Scripts asked for their value answer in the order run, those run during the load too, with
// program text both ways; a value that is no string answers "".
TEST_F(RealEngine, ScriptsAskedForTheirValueAnswerInOrder) {
    view.loadFile(page.string());
    std::vector<std::string> answers;
    for (const std::string& script :
         {"document.title='" + kTitleGbk + "'", std::string(R"('a\\'+'b')"), std::string("41+1"),
          "'" + kTitleGbk + "'.repeat(3)"}) {
        view.runScriptForAnswer(
            script, [&answers](std::string value) { answers.push_back(std::move(value)); });
    }
    ASSERT_TRUE(processUntil([&] { return answers.size() == 4; })) << answers.size();
    EXPECT_EQ(answers, (std::vector<std::string>{kTitleGbk, R"(a\b)", "",
                                                 kTitleGbk + kTitleGbk + kTitleGbk}));
}

// The page printed to PDF on the paper asked for, the Chinese text's font embedded (a font file
// in the PDF, not a name the reader must have).
TEST_F(RealEngine, PrintToPdfGivesThePaperAskedForWithItsFontsEmbedded) {
    page = folder.writeFile("chinese.html",
                            "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>"
                            "<h1>\xe6\xa0\x87\xe9\xa2\x98</h1><p>\xe4\xb8\xad\xe6\x96\x87 text</p>"
                            "</body></html>");
    loadPage();
    // A4 is 595 x 842 points (Skia writes 594.96 x 841.92), Letter 612 x 792.
    const struct {
        int paper;
        const char* mediaBox;
    } papers[] = {{0, "/MediaBox [0 0 594.9"}, {1, "/MediaBox [0 0 612 792"}};
    for (const auto& paper : papers) {
        std::optional<std::string> pdf;
        view.printToPdf(wkePdfPage{paper.paper, 15},
                        [&pdf](std::string bytes) { pdf = std::move(bytes); });
        ASSERT_TRUE(processUntil([&] { return pdf.has_value(); }));
        ASSERT_TRUE(pdf->starts_with("%PDF-")) << pdf->substr(0, 16);
        EXPECT_NE(pdf->find(paper.mediaBox), std::string::npos) << "paper " << paper.paper;
        // The CJK text's font is in the file (a CID font with its font program), not named only.
        EXPECT_NE(pdf->find("/FontFile2"), std::string::npos) << "no embedded font";
        EXPECT_NE(pdf->find("CJK"), std::string::npos);
    }
}

TEST_F(RealEngine, PageShowsOnScreenInAFrameOfAWindow) {
    // As in the program: the host is a frame inside a window.
    host.hide();
    QWidget window;
    window.setGeometry(700, 500, 400, 300);
    auto* frame = new QWidget(&window);
    frame->setGeometry(20, 30, 300, 200);
    // The view is made before the window is shown, as the program makes its views while its
    // main window is being created.
    BrowserView framed(windows);
    ASSERT_TRUE(framed.createInWindow(QtWindowSystem::handleOf(frame), true));
    framed.loadFile(page.string());
    window.show();
    // What the display shows at the middle of the frame, not a rendering of the widget. Other
    // tests' windows on the same display may cover ours: it is raised before each look.
    const auto shownOnScreen = [&] {
        window.raise();
        QCoreApplication::processEvents();
        const QPoint middle = frame->mapToGlobal(QPoint(150, 100));
        const QImage shot = frame->screen()->grabWindow(0, middle.x(), middle.y(), 1, 1).toImage();
        return !shot.isNull() && shot.pixel(0, 0) == qRgb(255, 0, 0);
    };
    EXPECT_TRUE(processUntil(shownOnScreen));
    framed.destroy();
}

TEST_F(RealEngine, RefusedNavigationsKeepThePage) {
    loadPage();
    std::vector<std::string> asked;
    int loadsReported = 0;
    view.setLoadingFinishHandler(
        [&](wkeWebView, void*, wkeString, wkeLoadingResult, wkeString) { ++loadsReported; },
        nullptr);
    view.setNavigationHandler(
        [&asked](wkeWebView, void*, wkeNavigationType, wkeString url) {
            asked.push_back(fromEngineAddress(url));
            return false;
        },
        nullptr);
    const auto windowsBefore = QApplication::topLevelWidgets().size();

    view.runScript("document.getElementById('stay').click()");
    view.runScript("document.getElementById('blank').click()");
    ASSERT_TRUE(processUntil([&] { return asked.size() == 2; }));
    EXPECT_EQ(asked[0], "https://example.invalid/elsewhere");
    EXPECT_EQ(asked[1], "https://example.invalid/new-window");

    // The page is still there and still runs script; no load was reported and no window opened.
    view.runScript("document.title='stayed'");
    EXPECT_TRUE(processUntil([&] { return view.getTitle() == "stayed"; }));
    EXPECT_NE(view.getUrl().find("first.html"), std::string::npos);
    EXPECT_EQ(loadsReported, 0);
    EXPECT_FALSE(view.isLoading());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
}

TEST_F(RealEngine, AcceptedNavigationLeavesThePage) {
    loadPage();
    view.setNavigationHandler([](wkeWebView, void*, wkeNavigationType, wkeString) { return true; },
                              nullptr);
    view.runScript("document.getElementById('next').click()");
    EXPECT_TRUE(processUntil([&] { return view.getTitle() == "second"; }));
    EXPECT_NE(view.getUrl().find("second.html"), std::string::npos);
}

TEST_F(RealEngine, CaptureFullPageGivesTheWholeContent) {
    loadPage();
    ASSERT_TRUE(processUntil([&] {
        return view.getContentWidth() == 800 && view.getContentHeight() == 600;
    })) << view.getContentWidth()
        << " x " << view.getContentHeight();

    const std::string image = view.captureFullPage();
    ASSERT_EQ(image.size(), 54u + 800u * 600u * 4u);
    EXPECT_EQ(image.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<std::int32_t>(le32(image, 18)), 800);
    EXPECT_EQ(static_cast<std::int32_t>(le32(image, 22)), -600);
    // A pixel beyond the host's 640 x 480 shows the page's red (blue, green, red, alpha).
    const std::size_t pixel = 54 + (550u * 800u + 700u) * 4u;
    SCOPED_TRACE(::testing::Message() << "pixel " << std::hex << le32(image, pixel));
    EXPECT_EQ(static_cast<unsigned char>(image[pixel]), 0x00);
    EXPECT_EQ(static_cast<unsigned char>(image[pixel + 1]), 0x00);
    EXPECT_EQ(static_cast<unsigned char>(image[pixel + 2]), 0xFF);

    EXPECT_EQ(view.getWidth(), 640);
    EXPECT_EQ(view.getHeight(), 480);
    view.runScript("document.title=document.body.style.overflow");
    EXPECT_TRUE(processUntil([&] { return view.getTitle() == "visible"; }));
}

TEST_F(RealEngine, HostSizeAndDestructionReachTheView) {
    host.resize(500, 300);
    EXPECT_TRUE(processUntil([&] { return view.getWidth() == 500 && view.getHeight() == 300; }));

    auto* owned = new QWidget(&host);
    owned->resize(200, 100);
    owned->show();
    BrowserView second(windows);
    ASSERT_TRUE(second.createInWindow(QtWindowSystem::handleOf(owned), false));
    EXPECT_EQ(second.getHostWindow(), QtWindowSystem::handleOf(owned));
    // An ordinary host paints itself from the view's pixels.
    const QImage painted = owned->grab().toImage();
    EXPECT_EQ(painted.size(), QSize(200, 100));
    delete owned;
    EXPECT_EQ(second.getView(), nullptr) << "the host's destruction ends the view";
}

TEST_F(RealEngine, CookiesOfThePageIncludeHttpOnlyOnes) {
    auto server = test::ChildProcess::start({{NIVRA_PYTHON, test::paths::httpTestServer()}, {}});
    ASSERT_TRUE(server.has_value());
    const auto ports = server->readLine(10s);
    ASSERT_TRUE(ports.has_value());
    const std::string port = ports->substr(6, ports->find(' ', 6) - 6);

    view.loadUrl("http://127.0.0.1:" + port + "/cookies");
    ASSERT_TRUE(processUntil([&] {
        const std::string cookies = view.getCookie();
        return cookies.find("sid=fresh") != std::string::npos &&
               cookies.find("theme=dark") != std::string::npos;
    })) << "cookies: "
        << view.getCookie();
}

struct EngineProcess {
    int pid = 0;
    int parent = 0;
    std::string arguments;
};

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The running processes that descend from this one (the engine's helpers), with their command
// lines.
std::vector<EngineProcess> engineProcesses() {
    std::map<int, EngineProcess> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = fileText(entry.path() / "stat");
        const auto closing = stat.rfind(')');
        if (closing == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(closing + 2));
        std::string state;
        EngineProcess process;
        fields >> state >> process.parent;
        if (state == "Z") {
            continue;  // ended, not yet reaped
        }
        process.pid = std::stoi(name);
        process.arguments = fileText(entry.path() / "cmdline");
        std::replace(process.arguments.begin(), process.arguments.end(), '\0', ' ');
        all[process.pid] = process;
    }
    std::vector<EngineProcess> found;
    const int self = static_cast<int>(getpid());
    for (const auto& [pid, process] : all) {
        for (int up = process.parent; up > 1 && all.count(up) != 0; up = all[up].parent) {
            if (up == self) {
                found.push_back(process);
                break;
            }
        }
    }
    return found;
}

// Renderers are forked by the zygote and keep its command line: a zygote whose parent is one.
int rendererCount() {
    const auto processes = engineProcesses();
    std::map<int, bool> isZygote;
    for (const EngineProcess& process : processes) {
        isZygote[process.pid] = process.arguments.find("--type=zygote") != std::string::npos;
    }
    return static_cast<int>(std::count_if(processes.begin(), processes.end(), [&](const auto& p) {
        return p.arguments.find("--type=renderer") != std::string::npos ||
               (isZygote[p.pid] && isZygote[p.parent]);
    }));
}

bool mapsLibrary(const std::string& part) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The engine's memory: pages of the program's own in one renderer process between them, no
// zygote for unsandboxed helpers, and no OpenGL driver loaded while the views draw in software.
TEST_F(RealEngine, LocalPagesShareOneRendererAndNoOpenGlDriverIsLoaded) {
    loadPage();
    QWidget otherHost;
    otherHost.resize(320, 240);
    otherHost.show();
    BrowserView other(windows);
    ASSERT_TRUE(other.createInWindow(QtWindowSystem::handleOf(&otherHost), true));
    other.loadFile((folder.path() / "second.html").string());
    ASSERT_TRUE(processUntil([&] { return other.getTitle() == "second"; }));

    // Renderers of earlier tests' pages may still be ending: a second one of these pages stays.
    EXPECT_TRUE(processUntil([] { return rendererCount() == 1; }))
        << rendererCount() << " renderer processes";
    for (const EngineProcess& process : engineProcesses()) {
        EXPECT_EQ(process.arguments.find("--no-zygote-sandbox"), std::string::npos)
            << "an unsandboxed zygote runs: " << process.arguments;
    }
    EXPECT_FALSE(mapsLibrary("_dri.so")) << "an OpenGL driver is loaded";
    EXPECT_FALSE(mapsLibrary("libLLVM")) << "an OpenGL driver's shader compiler is loaded";
    other.destroy();
}

// Per view, though the views share one profile: its cookie switch and the user agent its
// requests carry. (The store tells pages apart by the page a request is made for only: the
// view with cookies off shows another origin, localhost.)
TEST_F(RealEngine, ViewsKeepTheirOwnCookieSwitchAndUserAgent) {
    auto server = test::ChildProcess::start({{NIVRA_PYTHON, test::paths::httpTestServer()}, {}});
    ASSERT_TRUE(server.has_value());
    const auto ports = server->readLine(10s);
    ASSERT_TRUE(ports.has_value());
    const std::string port = ports->substr(6, ports->find(' ', 6) - 6);

    QWidget otherHost;
    otherHost.resize(320, 240);
    otherHost.show();
    BrowserView other(windows);
    ASSERT_TRUE(other.createInWindow(QtWindowSystem::handleOf(&otherHost), true));
    other.setCookieEnabled(false);
    other.setUserAgent("nivra-test-agent/1");
    EXPECT_EQ(other.getUserAgent(), "nivra-test-agent/1");
    EXPECT_NE(view.getUserAgent(), "nivra-test-agent/1");

    const auto loaded = [&](BrowserView& loading, const std::string& url) {
        bool finished = false;
        loading.setLoadingFinishHandler([&finished](wkeWebView, void*, wkeString, wkeLoadingResult,
                                                    wkeString) { finished = true; },
                                        nullptr);
        loading.loadUrl(url);
        const bool done = processUntil([&] { return finished; });
        loading.setLoadingFinishHandler({}, nullptr);
        return done;
    };
    // What a view's request to /echo carried, in its title: "<cookie header>|<user agent>".
    const auto echoOf = [&](BrowserView& echoing, const std::string& hostName) {
        EXPECT_TRUE(loaded(echoing, "http://" + hostName + ":" + port + "/echo"));
        echoing.runScript(
            "(function(){var h=JSON.parse(document.body.innerText).headers;"
            "function of(n){var f=h.filter(function(x){return x[0].toLowerCase()==n;});"
            "return f.length?f[0][1]:'none';}"
            "document.title=of('cookie')+'|'+of('user-agent');})()");
        EXPECT_TRUE(
            processUntil([&] { return echoing.getTitle().find('|') != std::string::npos; }));
        return echoing.getTitle();
    };

    ASSERT_TRUE(loaded(view, "http://127.0.0.1:" + port + "/cookies"));
    ASSERT_TRUE(loaded(other, "http://localhost:" + port + "/cookies"));
    EXPECT_NE(view.getCookie().find("sid=fresh"), std::string::npos) << view.getCookie();
    EXPECT_EQ(other.getCookie(), "") << "a view with cookies off took the page's cookies";

    EXPECT_EQ(echoOf(other, "localhost"), "none|nivra-test-agent/1");
    const std::string allowed = echoOf(view, "127.0.0.1");
    EXPECT_NE(allowed.find("sid=fresh"), std::string::npos) << allowed;
    EXPECT_EQ(allowed.find("nivra-test-agent"), std::string::npos) << allowed;
    other.destroy();
}

// The preview page as the program shows a file: a picture of the file's folder comes through
// the program's scheme, while one up out of the folder, a link out of it, a FIFO (never waited
// on) and pictures of other web hosts are refused. A note's preview still shows the web's.
TEST_F(RealEngine, FilePreviewShowsThePicturesOfItsFolderOnly) {
    auto server = test::ChildProcess::start({{NIVRA_PYTHON, test::paths::httpTestServer()}, {}});
    ASSERT_TRUE(server.has_value());
    const auto ports = server->readLine(10s);
    ASSERT_TRUE(ports.has_value());
    const std::string web = "http://127.0.0.1:" + ports->substr(6, ports->find(' ', 6) - 6);

    const std::string png(
        "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00"
        "\x00\x02\x08\x00\x00\x00\x00\xB8\x1F\x39\xC6\x00\x00\x00\x0E\x49\x44\x41\x54\x78\x9C\x63"
        "\x68\x68\x68\x60\x00\x62\x00\x0C\x08\x03\x01\xC5\xA1\xB9\x86\x00\x00\x00\x00\x49\x45\x4E"
        "\x44\xAE\x42\x60\x82",
        71);
    const std::filesystem::path document = folder.path() / "doc";
    std::filesystem::create_directories(document / "images");
    folder.writeFile("doc/images/in.png", png);
    folder.writeFile("outside.png", png);
    std::filesystem::create_symlink(folder.path() / "outside.png", document / "link-out.png");
    ASSERT_EQ(mkfifo((document / "fifo.png").c_str(), 0600), 0);

    bool finished = false;
    view.setLoadingFinishHandler(
        [&finished](wkeWebView, void*, wkeString, wkeLoadingResult, wkeString) { finished = true; },
        nullptr);
    view.loadFile((std::filesystem::path(test::paths::pagesFolder()) / "index.html").string());
    ASSERT_TRUE(processUntil([&] { return finished; }));

    // Each picture of the preview: alt text, then shown, refused, or dropped (no address left).
    int round = 0;
    const auto pictures = [&](const std::string& markdown) {
        const std::string mark = std::to_string(++round) + "|";
        view.runScript("setMd('" + markdown + "')");
        view.runScript(
            "(function poll(){var all=[...document.querySelectorAll('#preview img')];"
            "if(all.length===0||all.some(function(i){return !i.complete;}))"
            "{setTimeout(poll,20);return;}"
            "document.title='" +
            mark +
            "'+all.map(function(i){return i.alt+':'+"
            "(!i.getAttribute('src')?'dropped':i.naturalWidth===3?'shown':'refused');})"
            ".join(' ');})()");
        processUntil([&] { return view.getTitle().starts_with(mark); });
        const std::string title = view.getTitle();
        return title.starts_with(mark) ? title.substr(mark.size()) : "no answer: " + title;
    };

    // A note: the web's pictures show, the program's scheme gives nothing.
    EXPECT_EQ(pictures("![web](" + web + "/picture.png?note) ![in](nivra-picture:images/in.png)"),
              "web:shown in:refused");

    view.setLocalPictures(document.string(), "");
    EXPECT_EQ(pictures("![in](nivra-picture:images/in.png?v=1) "
                       "![up](nivra-picture:../outside.png) "
                       "![link](nivra-picture:link-out.png) "
                       "![fifo](nivra-picture:fifo.png) "
                       "![web](" +
                       web + "/picture.png?file)"),
              "in:shown up:refused link:refused fifo:refused web:refused");
    // The service's image host stays reachable from a file.
    view.setLocalPictures(document.string(), web);
    EXPECT_EQ(pictures("![web](" + web + "/picture.png?service)"), "web:shown");
    view.setLocalPictures("", "");
}

}  // namespace
}  // namespace nivra

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();  // listing needs no display
    }
    // The engine under test is the one just built, not one beside this program.
    setenv(nivra::engine::kLibraryVariable, nivra::test::paths::qtEngineLibrary(), 1);
    nivra::prepareWebEngineProcess();
    nivra::WebEngineArguments arguments(argc, argv);
    QApplication application(arguments.count(), arguments.values());
    nivra::webEngineProcessStarted();
    return RUN_ALL_TESTS();
}
