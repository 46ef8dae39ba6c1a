// The session cookie through a whole working session of the headless program (sign-in, lists,
// opening a note, save, image upload, download, sign-out): it never appears in what the
// program writes to its standard output or error, in the files it writes, in what it shows,
// or in any request to the upload storage.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/shell.h"
#include "documents/document_commands.h"
#include "documents/document_lists.h"
#include "support/handler_harness.h"
#include "editing/editing_handlers.h"
#include "session/session_handlers.h"
#include "support/temp_dir.h"

namespace nivra::test {
namespace {

namespace fs = std::filesystem;

// Sends everything written to file descriptors 1 and 2 (C stdio, iostreams, libraries) into a
// file until finish(). Nothing may be checked with EXPECT meanwhile: its message would be
// captured too.
class OutputCapture {
public:
    // Flushing first sends text that is still buffered to the old output, so the file holds only
    // what is written from here on. The duplicates keep the real output and error reachable until
    // finish() puts them back.
    explicit OutputCapture(fs::path file) : m_file(std::move(file)) {
        flushAll();
        m_savedOut = dup(STDOUT_FILENO);
        m_savedErr = dup(STDERR_FILENO);
        const int fd = open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        // Descriptors 1 and 2 now hold the file open, so this one is no longer needed.
        close(fd);
    }
    // Gives the output back when the block is left early, for instance by an exception. After an
    // explicit finish() it only reads the file again.
    ~OutputCapture() { finish(); }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Ends the capture and returns the file's bytes. The flush must come before the descriptors
    // are switched back, or text still in a buffer would go to the real output and be missing from
    // the result. The descriptors set to -1 make a second call skip the restoring.
    std::string finish() {
        if (m_savedOut >= 0) {
            flushAll();
            dup2(m_savedOut, STDOUT_FILENO);
            dup2(m_savedErr, STDERR_FILENO);
            close(m_savedOut);
            close(m_savedErr);
            m_savedOut = m_savedErr = -1;
        }
        return readFileBytes(m_file);
    }

private:
    // The C++ streams and the C streams can buffer separately, so both are flushed;
    // fflush(nullptr) covers every open C output stream.
    static void flushAll() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
    }

    fs::path m_file;
    int m_savedOut = -1;
    int m_savedErr = -1;
};

// The value of the session cookie alone, without its name or attributes: "session_token=abc;
// path=/" gives "abc". The 14 is the length of "session_token="; without a ';' the rest of the
// text is taken, and without the cookie the result is empty.
std::string sessionToken(std::string_view cookieText) {
    const auto start = cookieText.find("session_token=");
    if (start == std::string_view::npos)
        return "";
    const auto value = cookieText.substr(start + 14);
    return std::string(value.substr(0, value.find(';')));
}

// Checks go through this bool, so a failed EXPECT prints the expression and not the token or the
// text searched.
bool contains(std::string_view text, std::string_view secret) {
    return text.find(secret) != std::string_view::npos;
}

TEST(SessionCookie, AppearsInNothingTheProgramWritesOrShows) {
    StandInServer& standIn = test::standIn();
    standIn.clearFaults();
    standIn.putState(writerData({"甲"}, {1}));
    const std::string cookie = standIn.sessionCookie(kWriter);
    const std::string token = sessionToken(cookie);
    // An empty token would be found in every text, and the checks below would say nothing about
    // the cookie.
    ASSERT_FALSE(token.empty());

    TempDir files;
    const fs::path image = files.writeFile("picture.png", "PNG bytes");
    // The downloads, the drafts and the captured output all lie under one folder, so a single walk
    // at the end reads every file in it.
    const fs::path downloads = files.path() / "downloads";
    fs::create_directory(downloads);

    auto harness = std::make_unique<HandlerHarness>(standIn);
    FakeToolkit& toolkit = harness->toolkit();
    MainWindowEvents& events = harness->events();
    installAppHandlers(harness->context(), events);
    auto lists = installDocumentHandlers(harness->context(), events);
    auto editing = installEditingHandlers(harness->context(), events,
                                          (files.path() / "state" / "drafts").string());
    auto session = installSessionHandlers(
        harness->context(), events, [lists] { lists->startNotebookLoader(); }, standIn.baseUrl());
    session->setAfterSignIn([editing](const SignedInUser& account) {
        editing->recoverDrafts(account.id, account.nickname);
    });
    // Only requests made from here on are examined below.
    standIn.clearRequests();

    const std::string edited = "新写的内容";
    std::string output;
    {
        // No EXPECT may stand in this block until finish() has run.
        OutputCapture capture(files.path() / "output.txt");
        // Every channel reaches the capture.
        std::printf("capture-check-1\n");
        std::cout << "capture-check-2" << std::endl;
        std::fprintf(stderr, "capture-check-3\n");

        toolkit.setSignInCookie(cookie);
        toolkit.clickTab(kDocumentsPage);
        harness->settle();
        // The steps depend on each other: the notebook is chosen before its note, and the note
        // before the edit. settle() stands between them so that each finds the result of the one
        // before.
        toolkit.clickGrid(Grid::Notebooks, 10, yOfRow(2));
        harness->settle();
        toolkit.clickGrid(Grid::Notes, 10, yOfRow(1));
        harness->settle();
        toolkit.editorSetText(edited);
        toolkit.clickButton(Control::SaveButton);
        harness->settle();
        // The answer is queued before the click, because the click is what asks for the file; the
        // folder for the download is queued the same way.
        toolkit.nextOpenFileAnswer(gbk(image.string()));
        toolkit.clickButton(Control::ImageButton);
        harness->settle();
        toolkit.nextFolderAnswer(gbk(downloads.string()));
        toolkit.clickButton(Control::DownloadButton);
        harness->settle();
        toolkit.navigateSignIn(standIn.baseUrl() + "/sign_out");
        harness->settle();
        output = capture.finish();
    }

    // Shows that printf, cout and stderr were all captured; otherwise a missing token would prove
    // nothing.
    for (const char* check : {"capture-check-1", "capture-check-2", "capture-check-3"}) {
        EXPECT_TRUE(contains(output, check)) << check;
    }
    EXPECT_FALSE(contains(output, token)) << "the session cookie was written to the output";

    // The session really went through every step.
    const auto state = standIn.state();
    // The edit, then the image link the upload put in at the caret.
    const std::string stored = state.at("notes").at(0).at("content");
    EXPECT_TRUE(contains(stored, edited));
    // The link went in after the save had settled, so finding it on the service shows the note was
    // stored again afterwards.
    EXPECT_TRUE(contains(stored, "![picture.png](" + standIn.uploadUrl()));
    EXPECT_EQ(state.at("images").size(), 1u);
    int downloaded = 0;
    for (const auto& entry : fs::recursive_directory_iterator(files.path())) {
        if (!entry.is_regular_file())
            continue;
        // Counts only files directly in the downloads folder, while the token is looked for in
        // every file of the tree.
        downloaded += entry.path().parent_path() == downloads ? 1 : 0;
        EXPECT_FALSE(contains(readFileBytes(entry.path()), token))
            << "the session cookie is in " << entry.path().filename();
    }
    EXPECT_EQ(downloaded, 1);

    // Shown: the navigation bar, the grids, the editor, the title box.
    for (const auto& script : harness->navScripts()) {
        EXPECT_FALSE(contains(script, token)) << "the navigation bar was shown the cookie";
    }
    for (const Grid grid : {Grid::Notebooks, Grid::Notes}) {
        for (int column = 0; column < 3; ++column) {
            for (const auto& cell : harness->gridColumn(grid, column)) {
                EXPECT_FALSE(contains(cell, token)) << "a grid cell holds the cookie";
            }
        }
    }
    EXPECT_FALSE(contains(toolkit.editorGetText(), token));
    EXPECT_FALSE(contains(toolkit.text(Control::TitleEdit), token));

    int storageRequests = 0;
    for (const auto& request : standIn.requests()) {
        if (request.server != "storage")
            continue;
        ++storageRequests;
        bool mentioned = contains(request.body, token);
        for (const auto& header : request.headers) {
            mentioned = mentioned || contains(header.second, token);
        }
        EXPECT_FALSE(mentioned) << "the upload storage was sent the session cookie";
    }
    // The one image makes one storage request; with none, the loop above would have checked
    // nothing.
    EXPECT_EQ(storageRequests, 1);
}

}  // namespace
}  // namespace nivra::test
