/*
 * Turns an image file problem into its message by searching a small fixed table, with one general
 * message for the rest.
 */
#include "editing/upload_failure.h"

#include <utility>

#include "editing/editing_texts.h"

namespace nivra {

std::string_view uploadFailureText(ImageFileProblem problem) {
    static constexpr std::pair<ImageFileProblem, std::string_view> kTexts[] = {
        {ImageFileProblem::Folder, editing_texts::kImageIsFolder},
        {ImageFileProblem::Device, editing_texts::kImageIsDevice},
        {ImageFileProblem::Pipe, editing_texts::kImageIsPipe},
        {ImageFileProblem::TooLarge, editing_texts::kImageTooLarge},
        {ImageFileProblem::Unreadable, editing_texts::kImageUnreadable},
    };
    for (const auto& [kind, text] : kTexts) {
        if (kind == problem) {
            return text;
        }
    }
    // Any value without a row above ends here, so a new problem kind gets this general text until
    // it has its own row.
    return editing_texts::kImageUploadFailed;  // the file was sent; the service failed
}

}  // namespace nivra
