// A backup into a folder that already holds the writer's own files, folders and links: the
// backup takes none of their names and changes none of their bytes.

#include <gtest/gtest.h>

#include "backup/writer_files_fixture.h"

namespace nivra::backup {
namespace {

namespace fs = std::filesystem;
using test::readFileBytes;
using test_support::ExistingFiles;
using test_support::WriterEntry;

TEST_F(ExistingFiles, AFolderWithTheWritersFilesGetsTheBackupInASubfolderOfItsOwn) {
    // ~/Documents holding 日记/周报.md, and a note 周报 in the notebook 日记.
    addNotebook(101, "日记");
    addNote(10101, 101, "周报", "服务上的周报\n");
    writerFile(chosen() / utf8Path("日记/周报.md"), "我自己的周报\n");
    writerFile(chosen() / utf8Path("index.json"), "{\"mine\": true}\n");
    writerFile(chosen() / utf8Path("简书备份"), "a file of that name");  // the subfolder's name

    std::vector<BackupProgress> progress;
    const BackupSummary first = run(&progress);
    EXPECT_TRUE(first.failures.empty());
    EXPECT_EQ(first.copied, 1);
    const fs::path root = chosen() / utf8Path("简书备份 (2)");
    EXPECT_EQ(first.folder, root);
    EXPECT_EQ(first.subfolder, "简书备份 (2)");
    ASSERT_FALSE(progress.empty());
    for (const BackupProgress& reported : progress) {
        EXPECT_EQ(reported.subfolder, "简书备份 (2)");
    }
    expectUntouched();
    expectBackedUp(root);
    EXPECT_EQ(readFileBytes(root / utf8Path("日记/周报.md")), "服务上的周报\n");

    // Chosen again, the folder finds its backup where the last run put it.
    m_data["notes"][0]["autosave_control"] = 2;
    m_data["notes"][0]["content"] = "改过的周报\n";
    const BackupSummary second = run();
    EXPECT_EQ(second.folder, root);
    EXPECT_EQ(second.copied, 1);
    expectUntouched();
    expectBackedUp(root);
    EXPECT_FALSE(fs::exists(chosen() / utf8Path("简书备份 (3)")));
}

TEST_F(ExistingFiles, AnEmptyOrMissingFolderOrOneTheBackupKeepsIsUsedAsItIs) {
    addNotebook(101, "日记");
    addNote(10101, 101, "周报", "x");
    fs::create_directories(chosen());
    const BackupSummary first = run();
    EXPECT_EQ(first.folder, chosen());
    EXPECT_EQ(first.subfolder, "");
    expectBackedUp(chosen());
    // The writer's own things added beside the backup later do not move it elsewhere.
    writerFile(chosen() / utf8Path("我的.txt"), "mine");
    const BackupSummary second = run();
    EXPECT_EQ(second.folder, chosen());
    EXPECT_EQ(second.unchanged, 1);
    expectUntouched();
}

TEST_F(ExistingFiles, InsideItsOwnFolderTheBackupTakesNoNameThatIsAlreadyThere) {
    addNotebook(101, "日记");
    addNote(10101, 101, "周报", "周报\n");
    addNote(10102, 101, "月报", "月报\n");
    ASSERT_TRUE(run().failures.empty());

    // Between runs the writer puts their own things where the backup's next names would go.
    writerFile(chosen() / utf8Path("日记/新的.md"), "我的新的\n");
    writerFile(chosen() / utf8Path("日记/年报.md"), "我的年报\n");
    writerFile(chosen() / utf8Path("日记/.renaming-10101"), "odd name, still mine");
    writerFile(chosen() / utf8Path("日记/.新的.md.0a1b2c3d.tmp"), "named like a leftover");
    writerLink(chosen() / utf8Path("技术"), m_outside.path() / "folder");
    writerFolder(chosen() / utf8Path("旅行"), "照片.md");
    addNote(10103, 101, "新的", "服务上新的\n");  // a new note
    m_data["notes"][0]["title"] = "年报";         // a renamed note
    m_data["notes"][1]["autosave_control"] = 5;   // a changed note
    addNotebook(102, "技术");                     // new notebooks
    addNotebook(103, "旅行");
    addNote(10201, 102, "笔记", "技术笔记\n");
    addNote(10301, 103, "照片", "旅行照片\n");

    const BackupSummary summary = run();
    EXPECT_TRUE(summary.failures.empty()) << summary.failures.front().what;
    expectUntouched();
    expectBackedUp(chosen());
    EXPECT_TRUE(fs::is_empty(m_outside.path() / "folder"));
    EXPECT_EQ(readFileBytes(chosen() / utf8Path("日记/新的 (2).md")), "服务上新的\n");
    EXPECT_EQ(readFileBytes(chosen() / utf8Path("日记/年报 (2).md")), "周报\n");
    EXPECT_EQ(readFileBytes(chosen() / utf8Path("技术 (2)/笔记.md")), "技术笔记\n");
    EXPECT_EQ(readFileBytes(chosen() / utf8Path("旅行 (2)/照片.md")), "旅行照片\n");

    // Once the writer's file is gone, the note moves to the name of its title, unread.
    fs::remove(chosen() / utf8Path("日记/新的.md"));
    std::erase_if(m_writers, [](const WriterEntry& entry) {
        return entry.path.filename() == utf8Path("新的.md");
    });
    const BackupSummary again = run();
    EXPECT_EQ(again.copied, 0);
    expectUntouched();
    expectBackedUp(chosen());
    EXPECT_EQ(readFileBytes(chosen() / utf8Path("日记/新的.md")), "服务上新的\n");
    EXPECT_FALSE(fs::exists(chosen() / utf8Path("日记/新的 (2).md")));
}

TEST_F(ExistingFiles, WhatTheWriterPutsInPlaceOfTheBackupsOwnFileOrFolderIsTheirs) {
    addNotebook(101, "日记");
    addNote(10101, 101, "周报", "周报\n");
    addNotebook(102, "技术");
    addNote(10201, 102, "笔记", "笔记\n");
    ASSERT_TRUE(run().failures.empty());

    // The backup's folder of 技术 replaced by a link, its 周报.md by a folder of the writer's.
    fs::remove_all(chosen() / utf8Path("技术"));
    writerLink(chosen() / utf8Path("技术"), m_outside.path() / "folder");
    fs::remove(chosen() / utf8Path("日记/周报.md"));
    writerFolder(chosen() / utf8Path("日记/周报.md"), "我的.txt");
    m_data["notes"][0]["autosave_control"] = 2;

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const BackupSummary summary = run();
        EXPECT_TRUE(summary.failures.empty()) << summary.failures.front().what;
        expectUntouched();
        expectBackedUp(chosen());
        EXPECT_TRUE(fs::is_empty(m_outside.path() / "folder"));
        EXPECT_EQ(readFileBytes(chosen() / utf8Path("技术 (2)/笔记.md")), "笔记\n");
        EXPECT_EQ(readFileBytes(chosen() / utf8Path("日记/周报 (2).md")), "周报\n");
    }
}

TEST_F(ExistingFiles, ANameTheWriterTakesWhileTheRunGoesIsNotReplaced) {
    addNotebook(101, "日记");
    addNote(10101, 101, "周报", "周报\n");
    const fs::path planned = chosen() / utf8Path("日记/周报.md");
    const BackupSummary summary = run(nullptr, [&](const BackupProgress& progress) {
        // The note is about to be read: its name was free when the run planned it.
        if (progress.note == "周报" && !fs::exists(planned) && m_writers.empty()) {
            writerFile(planned, "我刚存的");
        }
    });
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_NE(summary.failures[0].what.find("周报.md"), std::string::npos);
    expectUntouched();

    const BackupSummary next = run();
    EXPECT_TRUE(next.failures.empty());
    expectUntouched();
    expectBackedUp(chosen());
    EXPECT_EQ(readFileBytes(chosen() / utf8Path("日记/周报 (2).md")), "周报\n");
}

}  // namespace
}  // namespace nivra::backup
