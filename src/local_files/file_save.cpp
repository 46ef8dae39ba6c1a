#include "local_files/file_save.h"

#include <cerrno>

#include "files/atomic_write.h"

namespace nivra {

FileProblem problemOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return FileProblem::Missing;
        case EACCES:
        case EPERM:
        case EROFS:
            return FileProblem::NotAllowed;
        case ENOSPC:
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
    switch (result.status) {
        case WriteStatus::Written:
            return FileProblem::None;
        case WriteStatus::ChangedOnDisk:
            return FileProblem::ChangedOnDisk;
        case WriteStatus::UnreadableOnDisk:
            return FileProblem::UnreadableOnDisk;
        case WriteStatus::Failed:
            break;
    }
    return problemOf(result.error.value());
}

}  // namespace nivra
