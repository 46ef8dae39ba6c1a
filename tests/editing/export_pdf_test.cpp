/*
 * Runs the PDF export, the print command and the export button's menu through a harness whose
 * engine and dialogs are fakes. A test queues the next dialog answer, raises the event that uses
 * it, finds the recorded engine call through prints() and then answers it by hand, so the test
 * decides when printing ends and with what bytes. The answer must be queued before the event that
 * takes it. Engine calls and dialog suggestions pile up within a test, so loops either clear the
 * record or compare with an earlier count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editing/export_html.h"
#include "editing/export_menu.h"
#include "editing/export_pdf.h"
#include "editing/export_texts.h"
#include "fakes/engine/fake_engine.h"
#include "support/handler_harness.h"

namespace nivra::test {
namespace {

using fake_engine::fakeEngine;
namespace fs = std::filesystem;

// Prints the preview was asked for, answered as the engine would.
struct Print {
    const wkePdfCallback* callback = nullptr;
    wkeWebView view = nullptr;
    // Stays at -1 when no page settings of the expected size were recorded. Since 0 is a real
    // value for both paper and margin, a zero default would let such a call pass for A4 without
    // margins.
    wkePdfPage page{-1, -1};
    void answer(const std::string& pdf) const {
        // An empty string goes out as a null pointer with length 0, which is how the tests play a
        // failed print.
        callback->invoke(callback, view, nullptr, pdf.empty() ? nullptr : pdf.data(), pdf.size());
    }
};

// Rebuilt from the engine's record on each call, so indexes start again at 0 after clearCalls().
// Argument 0 is the view, 1 the page settings and 2 the callback.
std::vector<Print> prints() {
    std::vector<Print> found;
    for (const auto& call : fakeEngine().callsTo("wkePrintToPdf")) {
        Print print{reinterpret_cast<const wkePdfCallback*>(call.arguments[2].address),
                    reinterpret_cast<wkeWebView>(call.arguments[0].address)};
        // The settings are recorded as raw bytes. They are copied out, not cast, because a
        // string's buffer need not be aligned for the struct, and only when the size matches
        // exactly.
        if (call.arguments[1].text.size() == sizeof print.page) {
            std::memcpy(&print.page, call.arguments[1].text.data(), sizeof print.page);
        }
        found.push_back(print);
    }
    return found;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class PdfExporting : public ::testing::Test {
protected:
    static bool freshService() {
        standIn().clearFaults();
        standIn().putState(writerNotes());
        return true;
    }
    void SetUp() override { pdf = installPdfExport(h.context(), h.events()); }

    // Members are initialised in the order declared, so this resets the shared service before the
    // harness below is built on it. The function returns a bool only to be usable here.
    bool serviceReady = freshService();
    EditingHarness h{standIn()};
    // Declared after the harness, so the fixture lets go of the exporter before the harness is
    // destroyed.
    std::shared_ptr<PdfExport> pdf;
};

TEST_F(PdfExporting, ThePrintedPreviewIsWrittenWhereTheWriterChose) {
    h.openNote(kNoteA);
    const fs::path target = h.files() / "导出" / "笔记 A.pdf";
    // The folder has to exist beforehand: an export into a missing one ends in kExportFailed, as a
    // later test shows.
    fs::create_directories(target.parent_path());
    h.toolkit().nextSaveFileAnswer(target.string());
    h.events().exportPdfChosen();
    EXPECT_EQ(h.toolkit().saveFileSuggestions().back(), "笔记 A.pdf");
    ASSERT_EQ(prints().size(), 1u);
    // The zero byte would cut the output short if it were handled as a C string, and 0xff is not
    // valid UTF-8, so a text conversion on the way would change it.
    const std::string bytes = std::string("%PDF-1.4\n", 9) + std::string(1, '\0') + "\xff body";
    prints()[0].answer(bytes);
    EXPECT_EQ(readAll(target), bytes);
    // Exactly 0600: the exported file is readable and writable by its owner and by nobody else.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(h.statuses().back(), std::string(export_texts::kExportedPdf));
}

TEST_F(PdfExporting, ThePaperAndMarginsChosenInTheDialogReachTheEngineAndAreOfferedAgain) {
    h.openNote(kNoteA);
    struct Case {
        const char* name;
        std::optional<ExportOptions> chosen;  // none: the dialog's options are kept
        int paper, margin;                    // what the engine is asked for
    };
    // The order of the rows matters, as each export leaves its options for the next: the third row
    // chooses nothing and expects the Letter and 25 mm of the second. The last row leaves A4 and 0
    // mm, which the check after the loop relies on.
    const Case kCases[] = {
        {"the first export: A4, 15 mm", std::nullopt, 0, 15},
        {"Letter, 25 mm", ExportOptions{PictureKeeping::Embedded, PaperSize::Letter, 25}, 1, 25},
        {"offered again", std::nullopt, 1, 25},
        {"no margins", ExportOptions{PictureKeeping::Embedded, PaperSize::A4, 0}, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fakeEngine().clearCalls();
        h.toolkit().nextSaveFileAnswer((h.files() / "p.pdf").string());
        if (c.chosen) {
            h.toolkit().nextExportOptions(*c.chosen);
        }
        h.events().exportPdfChosen();
        ASSERT_EQ(prints().size(), 1u);
        EXPECT_EQ(prints()[0].page.paper, c.paper);
        EXPECT_EQ(prints()[0].page.marginMillimetres, c.margin);
        prints()[0].answer("%PDF-");
    }
    // A cancelled dialog changes nothing.
    h.toolkit().nextSaveFileAnswer(std::nullopt);
    // Letter and 40 mm are chosen in a dialog that is then cancelled, so the next export must
    // still ask for paper 0 and margin 0.
    h.toolkit().nextExportOptions({PictureKeeping::Embedded, PaperSize::Letter, 40});
    h.events().exportPdfChosen();
    fakeEngine().clearCalls();
    h.toolkit().nextSaveFileAnswer((h.files() / "p.pdf").string());
    h.events().exportPdfChosen();
    ASSERT_EQ(prints().size(), 1u);
    EXPECT_EQ(prints()[0].page.paper, 0);
    EXPECT_EQ(prints()[0].page.marginMillimetres, 0);
    prints()[0].answer("%PDF-");  // the engine answers every print: its closure is freed then
}

TEST_F(PdfExporting, NothingIsWrittenWhenCancelledOrWhenPrintingFails) {
    const fs::path target = h.files() / "x.pdf";
    h.events().exportPdfChosen();  // no document open
    EXPECT_EQ(h.statuses().back(), std::string(export_texts::kNothingToExport));
    h.openNote(kNoteA);
    h.toolkit().nextSaveFileAnswer(std::nullopt);
    h.events().exportPdfChosen();
    EXPECT_TRUE(prints().empty());
    h.toolkit().nextSaveFileAnswer(target.string());
    h.events().exportPdfChosen();
    ASSERT_EQ(prints().size(), 1u);
    prints()[0].answer("");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(h.statuses().back(), std::string(export_texts::kPrintFailed));
    // A folder that cannot take the file.
    h.toolkit().nextSaveFileAnswer((h.files() / "missing" / "x.pdf").string());
    h.events().exportPdfChosen();
    // The record was not cleared, so index 0 is still the failed print above. The second print is
    // requested even though the folder is missing; the failure shows only once there are bytes to
    // write.
    prints().at(1).answer("%PDF-");
    EXPECT_EQ(h.statuses().back(), std::string(export_texts::kExportFailed));
}

TEST_F(PdfExporting, PrintOpensTheEnginesDialogForThePreviewOnly) {
    h.events().printChosen();  // no document, no preview yet
    EXPECT_TRUE(fakeEngine().callsTo("wkePrint").empty());
    EXPECT_EQ(h.statuses().back(), std::string(export_texts::kNothingToExport));
    h.openNote(kNoteA);
    h.events().printChosen();
    const auto calls = fakeEngine().callsTo("wkePrint");
    ASSERT_EQ(calls.size(), 1u);
    // The harness has more than one view, so the count alone would not show that the preview is
    // the one printed.
    EXPECT_EQ(calls[0].arguments[0].address,
              reinterpret_cast<std::uintptr_t>(h.previewPage().view().getView()));
}

TEST_F(PdfExporting, TheExportButtonsMenuReachesTheSameExportsAsTheContextMenu) {
    // The fixture installs only the PDF export, so this test adds the HTML one that the first menu
    // entry leads to.
    auto html = installHtmlExport(h.context(), h.events());
    installExportMenu(h.context(), h.events());
    h.openNote(kNoteA);
    struct Case {
        const char* name;
        std::optional<int> index;     // none: the menu is dismissed
        const char* suggestedEnding;  // the export dialog's name, "" when none opens
        std::size_t printDialogs;
    };
    const Case kCases[] = {
        {"HTML", 0, ".html", 0},
        {"PDF", 1, ".pdf", 0},
        {"print", 2, "", 1},
        {"dismissed", std::nullopt, "", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fakeEngine().clearCalls();
        // Suggestions from earlier rows stay in the list, so a new dialog shows as one more entry
        // than before.
        const std::size_t dialogsBefore = h.toolkit().saveFileSuggestions().size();
        // With no index queued, the menu counts as dismissed.
        if (c.index) {
            h.toolkit().nextMenuIndex(*c.index);
        }
        // The export dialog, when one opens, is cancelled (unscripted).
        h.toolkit().clickButton(Control::ExportButton);
        const std::vector<std::string> menu = h.toolkit().choiceMenus().back();
        EXPECT_EQ(menu, (std::vector<std::string>{std::string(export_texts::kMenuHtml),
                                                  std::string(export_texts::kMenuPdf),
                                                  std::string(export_texts::kMenuPrint)}));
        const std::vector<std::string> suggestions = h.toolkit().saveFileSuggestions();
        if (*c.suggestedEnding != '\0') {
            ASSERT_EQ(suggestions.size(), dialogsBefore + 1);
            EXPECT_TRUE(suggestions.back().ends_with(c.suggestedEnding)) << suggestions.back();
        } else {
            EXPECT_EQ(suggestions.size(), dialogsBefore);
        }
        EXPECT_EQ(fakeEngine().callsTo("wkePrint").size(), c.printDialogs);
    }
}

}  // namespace
}  // namespace nivra::test
