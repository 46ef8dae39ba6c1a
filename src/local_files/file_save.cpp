/*
 * Hands a file's bytes to writeFile and reduces the outcome to one FileProblem: statuses with a
 * meaning of their own are looked up in a table, the rest are judged by their error number.
 */
#include "local_files/file_save.h"

#include <cerrno>
#include <utility>

#include "files/atomic_write.h"

namespace nivra {

FileProblem problemOf(int error) {
    switch (error) {
        case ENOENT:
        // Part of the path is not a directory, so no file can exist there.
        case ENOTDIR:
            return FileProblem::Missing;
        case EACCES:
        case EPERM:
        case EROFS:
            return FileProblem::NotAllowed;
        case ENOSPC:
        // A used-up quota is told as a full disk.
        case EDQUOT:
            return FileProblem::NoSpace;
        default:
            return FileProblem::Failed;
    }
}

FileProblem saveLocalFile(const std::string& path, std::string_view bytes,
                          std::optional<std::string_view> unchangedFrom) {
    WriteOptions options;
    options.metadata = WriteMetadata::KeepReplaced;
    options.throughSymlink = true;
    options.keepHardLinks = true;
    options.unchangedFrom = unchangedFrom;
    const WriteResult result = writeFile(path, bytes, options);
    static constexpr std::pair<WriteStatus, FileProblem> kProblems[] = {
        {WriteStatus::Written, FileProblem::None},
        {WriteStatus::ChangedOnDisk, FileProblem::ChangedOnDisk},
        {WriteStatus::UnreadableOnDisk, FileProblem::UnreadableOnDisk},
    };
    for (const auto& [status, problem] : kProblems) {
        if (status == result.status) {
            return problem;
        }
    }
    // Reached only by a status the table does not list; an ENOSPC, for example, comes back as
    // NoSpace.
    return problemOf(result.error.value());
}

}  // namespace nivra
