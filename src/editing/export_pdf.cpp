/*
 * Prints the preview to PDF bytes and writes them to the path the writer chose, or opens the print
 * dialog for the preview. The export runs in two steps: exportChosen asks for the path and starts
 * the printing, and printed receives the bytes and reports the result in the status line. The
 * exporter is held weakly between the two, so a result that arrives after it is gone is dropped.
 */
#include "editing/export_pdf.h"

#include <filesystem>
#include <optional>

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/main_window_events.h"
#include "app/page_bridge.h"
#include "app/preview_page.h"
#include "app/toolkit.h"
#include "editing/export_texts.h"
#include "files/atomic_write.h"
#include "files/safe_names.h"
#include "text/conversions.h"

namespace nivra {

std::shared_ptr<PdfExport> PdfExport::create(AppContext& context) {
    return std::shared_ptr<PdfExport>(new PdfExport(context));
}

std::string PdfExport::suggestedName() const {
    const std::string file = m_context.state.openFilePath();
    if (!file.empty()) {
        // The folder is kept: "/notes/a.md" suggests "/notes/a.pdf".
        return std::filesystem::path(file).replace_extension(".pdf").string();
    }
    return safeFileName(gbkToUtf8(m_context.state.currentNoteTitle())) + ".pdf";
}

void PdfExport::exportChosen() {
    if (m_context.state.openDocumentKey().empty()) {
        showStatus(m_context, export_texts::kNothingToExport);
        return;
    }
    const std::optional<std::string> path =
        m_context.toolkit.chooseExportFile(suggestedName(), m_options);
    if (!path) {
        return;
    }
    std::weak_ptr<PdfExport> weak = weak_from_this();
    m_context.preview.printToPdf(m_options, [weak, path = *path](const std::string& pdf) {
        if (auto self = weak.lock()) {
            self->printed(path, pdf);
        }
    });
}

void PdfExport::printed(const std::string& path, const std::string& pdf) {
    // Empty bytes mean the printing failed. Returning here leaves a file already at that path as
    // it was.
    if (pdf.empty()) {
        showStatus(m_context, export_texts::kPrintFailed);
        return;
    }
    const bool written = !writeFileAtomically(path, pdf);
    showStatus(m_context, written ? export_texts::kExportedPdf : export_texts::kExportFailed);
}

void printPreview(AppContext& context) {
    // print() is not called without an open document. When it returns false the writer sees the
    // same message.
    if (context.state.openDocumentKey().empty() || !context.preview.print()) {
        showStatus(context, export_texts::kNothingToExport);
    }
}

std::shared_ptr<PdfExport> installPdfExport(AppContext& context, MainWindowEvents& events) {
    auto pdf = PdfExport::create(context);
    // The export slot shares ownership of the exporter. Printing needs no exporter, only the
    // context, which must outlive the slot.
    events.exportPdfChosen = [pdf] { pdf->exportChosen(); };
    events.printChosen = [&context] { printPreview(context); };
    return pdf;
}

}  // namespace nivra
