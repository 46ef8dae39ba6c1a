#pragma once

// The pictures of an HTML export, so that the exported file needs nothing else: every picture
// of the preview's markup read (a file's own pictures) or downloaded (the service's) and put
// inside the file as a data: address, or copied into a folder beside it. What cannot be taken
// is left as written and reported, so the writer learns which pictures the export lacks.
//
// A file's pictures are read as the preview reads them (local_picture.h): inside the file's
// folder after following links, regular files of a picture's name and size. A path that leaves
// the folder ("../", an absolute path elsewhere) is refused before anything is read.
//
// Pure apart from the reads and the download it is given: any thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/export_options.h"

namespace nivra {

enum class PictureSkip {
    NoFolder,        // a relative picture of a note that is no file
    Outside,         // the path leaves the file's folder
    Missing,         // no such file
    NotAPicture,     // not a picture's name, or a download that is no picture
    Unreadable,      // too large, not a regular file, no permission
    DownloadFailed,  // the image host gave no picture
    OtherHost,       // on the web, but not on the service's image host: left as a link
};

struct SkippedPicture {
    std::string address;  // as the markup holds it (entities decoded)
    PictureSkip why;
};

struct PictureFile {
    std::string name;  // a plain file name inside the folder beside the export
    std::string bytes;
};

struct PictureSources {
    std::string folder;     // the open file's folder; "" for a note of the service
    std::string imageHost;  // scheme and host of the service's pictures, no trailing slash
    // The picture at a fetch address of the image host; std::nullopt when none came. Empty:
    // nothing is downloaded.
    std::function<std::optional<std::string>(const std::string& url)> download;
};

struct ExportedPictures {
    std::string markup;                   // with the pictures' new addresses
    std::vector<PictureFile> files;       // PictureKeeping::Folder: what to write into the folder
    std::vector<SkippedPicture> skipped;  // each address once, in order of first appearance
};

// `markup` is the preview's markup as the engine serialises it (attribute values in double
// quotes, '&' and '"' as entities); only the src of <img> elements changes. `folderName` is the
// name (a plain file name) of the folder beside the export that copied pictures go to.
ExportedPictures exportPictures(std::string_view markup, const PictureSources& sources,
                                PictureKeeping keeping, std::string_view folderName);

// "图片 a.png：不在文件所在的文件夹中" and so on, one line each (program text).
std::string skippedPicturesText(const std::vector<SkippedPicture>& skipped);

}  // namespace nivra
