#pragma once

// "导出为 PDF…": the open document as the preview shows it, printed by the preview's engine with
// the page's print style sheet (A4, margins, pictures, table rows and headings kept with what
// follows them), written where the writer chooses through the program's one file writer.
//
// UI thread only: the engine hands the bytes back there.

#include <memory>
#include <string>

#include "app/export_options.h"

namespace nivra {

struct AppContext;
struct MainWindowEvents;

class PdfExport : public std::enable_shared_from_this<PdfExport> {
public:
    static std::shared_ptr<PdfExport> create(AppContext& context);

    void exportChosen();
    // The name the dialog starts with: the file's own name or the note's title, as .pdf.
    std::string suggestedName() const;

private:
    explicit PdfExport(AppContext& context) : m_context(context) {}
    void printed(const std::string& path, const std::string& pdf);

    AppContext& m_context;
    ExportOptions m_options;  // the last export's paper and margins, offered again
};

// "打印…": the system's print dialog for the preview, which prints with the same style sheet.
void printPreview(AppContext& context);

// Fills exportPdfChosen and printChosen.
std::shared_ptr<PdfExport> installPdfExport(AppContext& context, MainWindowEvents& events);

}  // namespace nivra
