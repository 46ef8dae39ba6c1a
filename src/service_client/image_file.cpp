/*
 * Reads an image file whole through RegularFile and translates the refusal it reports into the
 * smaller set of problems an upload distinguishes.
 */
#include "service_client/image_file.h"

#include <array>
#include <utility>

#include "files/regular_file.h"

namespace nivra {
namespace {

// Missing and Unreadable share one problem. The array size is written out, so another pair needs a
// larger count.
constexpr std::array<std::pair<FileRefusal, ImageFileProblem>, 7> kProblems{{
    {FileRefusal::None, ImageFileProblem::None},
    {FileRefusal::Missing, ImageFileProblem::Unreadable},
    {FileRefusal::Unreadable, ImageFileProblem::Unreadable},
    {FileRefusal::Folder, ImageFileProblem::Folder},
    {FileRefusal::Device, ImageFileProblem::Device},
    {FileRefusal::Pipe, ImageFileProblem::Pipe},
    {FileRefusal::TooLarge, ImageFileProblem::TooLarge},
}};

ImageFileProblem problemOf(FileRefusal refusal) {
    for (const auto& [file, image] : kProblems) {
        if (file == refusal) {
            return image;
        }
    }
    // A refusal absent from the table counts as unreadable, so it cannot pass for success.
    return ImageFileProblem::Unreadable;
}

}  // namespace

ImageFileProblem readImageFile(const std::string& path, std::size_t maxBytes, std::string& bytes) {
    bytes.clear();
    RegularFile file = RegularFile::open(path, maxBytes);
    return problemOf(file.readAll(bytes));
}

}  // namespace nivra
