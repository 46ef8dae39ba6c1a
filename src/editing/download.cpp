/*
 * Joins the chosen folder and the title's file name, turning both from GBK into UTF-8 first.
 */
#include "editing/download.h"

#include "text/conversions.h"

namespace nivra {

std::filesystem::path downloadPath(std::string_view folder, std::string_view title) {
    return utf8Path(gbkToUtf8(folder)) / utf8Path(safeFileName(gbkToUtf8(title)) + ".md");
}

}  // namespace nivra
