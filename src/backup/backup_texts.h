#pragma once

// Texts of the backup command, UTF-8 (the command converts them to program text).

#include <string>
#include <string_view>

#include "backup/backup_runner.h"

namespace nivra::backup_texts {

inline constexpr std::string_view kCommand = "备份全部文档";
inline constexpr std::string_view kChooseFolder = "选择备份文件夹";
inline constexpr std::string_view kStarted = "正在备份全部文档...";
inline constexpr std::string_view kDone = "备份完成！";
inline constexpr std::string_view kCancelled = "备份已取消";

// Why the backup is not in the chosen folder itself but in the named subfolder of it.
std::string intoSubfolder(const std::string& subfolder);

// "《notebook》 note" and the counts done and left; while the lists are read, the notes found.
// Above them, when the backup goes into a subfolder of the chosen folder, intoSubfolder.
std::string progressLine(const backup::BackupProgress& progress);
// The first line says how the run ended; then, when it went into a subfolder, intoSubfolder;
// then the counts; then one line per failure with what to do about it.
std::string summary(const backup::BackupSummary& summary);

}  // namespace nivra::backup_texts
