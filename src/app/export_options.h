#pragma once

// What the export dialog lets the writer choose beside the file: for HTML where the pictures
// go, for PDF the paper and its margins.

namespace nivra {

enum class PictureKeeping {
    Embedded,  // inside the HTML file, as data: addresses
    Folder,    // copied into a folder beside it ("<name>_files")
};

enum class PaperSize { A4, Letter };

inline constexpr int kSmallestMargin = 0;  // millimetres
inline constexpr int kLargestMargin = 50;  // millimetres: more leaves Letter little room

struct ExportOptions {
    PictureKeeping pictures = PictureKeeping::Embedded;
    PaperSize paper = PaperSize::A4;
    int marginMillimetres = 15;  // every side
    bool operator==(const ExportOptions&) const = default;
};

}  // namespace nivra
