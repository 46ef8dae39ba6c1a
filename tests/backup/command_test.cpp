// The command "备份全部文档" on the fake toolkit: the folder question (the last folder offered),
// the progress window, the summary, Cancel.

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/controls.h"
#include "backup/backup_command.h"
#include "backup/backup_settings.h"
#include "support/handler_harness.h"
#include "files/safe_names.h"
#include "support/temp_dir.h"
#include "text/conversions.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;
using test::gbk;

class BackupCommandTest : public ::testing::Test {
protected:
    // The configuration folder is a fresh temporary one, so no remembered folder carries over from
    // another test or from the user's own settings. The server is put in a known state before the
    // handlers are installed.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
        ::setenv("NIVRA_IMAGE_HOST", m_standIn.uploadUrl().c_str(), 1);
        m_standIn.clearFaults();
        // Two notebooks with 3 and 2 notes, which is where the total of 5 in the tests comes from.
        m_standIn.putState(test::writerData({"日记", "技术"}, {3, 2}));
        m_harness.service().setCookie(m_standIn.sessionCookie(test::kWriter));
        m_command = installBackupHandlers(m_harness.context(), m_harness.events());
    }
    void TearDown() override {
        m_standIn.clearFaults();
        // A run may still be going when a test ends. It has to stop before the environment is
        // restored and the members it uses are destroyed. Faults are cleared first so that delayed
        // answers do not hold this up.
        m_harness.toolkit().pumpUntil([this] { return !m_command->running(); });
        ::unsetenv("NIVRA_IMAGE_HOST");
        ::unsetenv("XDG_CONFIG_HOME");
    }

    FakeToolkit& toolkit() { return m_harness.toolkit(); }
    // The finished text has a value once the run has ended, whether completed or cancelled.
    bool finished() { return toolkit().progress().finished.has_value(); }
    std::string finalText() { return gbkToUtf8(toolkit().progress().finished.value_or("")); }

    // A reference to a server obtained from a function, not one owned by the fixture; faults are
    // therefore cleared both before and after a test.
    test::StandInServer& m_standIn = test::standIn();
    test::TempDir m_config;
    test::TempDir m_target;
    test::HandlerHarness m_harness{m_standIn};
    std::shared_ptr<BackupCommand> m_command;
};

TEST_F(BackupCommandTest, ButtonAndMenuRunTheBackupWithProgressAndRememberTheFolder) {
    const std::string folder = (m_target.path() / "备份").string();
    // The answer is queued before the click, since a click that finds none counts as a cancelled
    // question.
    toolkit().nextFolderAnswer(gbk(folder));
    toolkit().clickButton(Control::BackupButton);
    ASSERT_TRUE(toolkit().pumpUntil([this] { return finished(); }));

    EXPECT_EQ(toolkit().folderTitles(), std::vector<std::string>{gbk("选择备份文件夹")});
    // Nothing is remembered yet, so the question opens without a starting folder.
    EXPECT_EQ(toolkit().folderStarts(), std::vector<std::string>{""});
    const FakeToolkit::ProgressState progress = toolkit().progress();
    EXPECT_EQ(gbkToUtf8(progress.title), "备份全部文档");
    EXPECT_EQ(progress.done, 5);
    EXPECT_EQ(progress.total, 5);
    EXPECT_GE(progress.updates, 1);
    EXPECT_EQ(finalText(), "备份完成！\n已复制 5 篇，未变 0 篇，图片 0 张，失败 0 项");
    EXPECT_EQ(test::readFileBytes(fs::path(folder) / utf8Path("日记/日记-2.md")), "内容 10102");
    EXPECT_EQ(backup::rememberedFolder(), folder);

    // From the note list's menu, the same command offers the folder chosen last.
    toolkit().clickProgressButton();  // closes the finished window
    toolkit().nextFolderAnswer(gbk(folder));
    toolkit().chooseMenuItem(MenuItem::BackupAll);
    ASSERT_TRUE(toolkit().pumpUntil([this] { return finished(); }));
    EXPECT_EQ(toolkit().folderStarts().back(), gbk(folder));
    // The notes have not changed since the first run, so all 5 count as unchanged and none is
    // copied.
    EXPECT_EQ(finalText(), "备份完成！\n已复制 0 篇，未变 5 篇，图片 0 张，失败 0 项");
    // The status line is waited for separately, as it may arrive after the progress window reports
    // the end.
    EXPECT_TRUE(toolkit().pumpUntil([this] {
        const auto statuses = m_harness.statuses();
        return !statuses.empty() && statuses.back() == gbk("备份完成！");
    }));
}

TEST_F(BackupCommandTest, AFolderHoldingOtherFilesGetsTheBackupInASubfolderAndSaysSo) {
    const fs::path chosen = m_target.path() / "文档";
    fs::create_directories(chosen / "日记");
    // Has the same relative name as a note in the backup, so writing straight into the chosen
    // folder would overwrite it.
    m_target.writeFile("文档/日记/日记-1.md", "我自己的");
    toolkit().nextFolderAnswer(gbk(chosen.string()));
    toolkit().clickButton(Control::BackupButton);
    ASSERT_TRUE(toolkit().pumpUntil([this] { return finished(); }));

    const std::string said = "所选文件夹中已有其他文件，备份放在其中的“简书备份”文件夹里";
    // Compares just the beginning of the progress text, by its length in bytes; what follows the
    // notice is left open.
    EXPECT_EQ(gbkToUtf8(toolkit().progress().text).substr(0, said.size()), said);
    EXPECT_EQ(finalText(),
              "备份完成！\n" + said + "\n已复制 5 篇，未变 0 篇，图片 0 张，失败 0 项");
    EXPECT_EQ(test::readFileBytes(chosen / utf8Path("日记/日记-1.md")), "我自己的");
    EXPECT_EQ(test::readFileBytes(chosen / utf8Path("简书备份/日记/日记-1.md")), "内容 10101");
    // The subfolder is remembered, not the folder the user picked.
    EXPECT_EQ(backup::rememberedFolder(), (chosen / utf8Path("简书备份")).string());
}

TEST_F(BackupCommandTest, CancelledFolderQuestionDoesNothing) {
    toolkit().clickButton(Control::BackupButton);  // no folder answer: cancelled
    // There is no end to wait for here, so pending events are handled once and the test then
    // checks that nothing started.
    toolkit().processEvents();
    EXPECT_FALSE(toolkit().progress().shown);
    EXPECT_FALSE(m_command->running());
    EXPECT_EQ(backup::rememberedFolder(), "");
}

TEST_F(BackupCommandTest, CancelStopsTheRunAndSaysSo) {
    // Slow answers, so the run is still going when Cancel is pressed.
    m_standIn.addFault({{"path_prefix", "/author/notes/"}, {"delay_ms", 400}});
    toolkit().nextFolderAnswer(gbk(m_target.path().string()));
    toolkit().clickButton(Control::BackupButton);
    // A total above zero shows that the run is under way and knows its size, so the cancel hits a
    // real run.
    ASSERT_TRUE(toolkit().pumpUntil([this] { return toolkit().progress().total > 0; }));
    EXPECT_TRUE(m_command->running());
    // Starting it again meanwhile only raises the window.
    toolkit().clickButton(Control::BackupButton);
    // Still one folder question: the second click did not ask again.
    EXPECT_EQ(toolkit().folderTitles().size(), 1u);

    // The same button closes a finished window, but during a run it cancels.
    toolkit().clickProgressButton();
    ASSERT_TRUE(toolkit().pumpUntil([this] { return finished(); }));
    // Only the first line is fixed; the counts below it depend on how far the run got.
    EXPECT_EQ(finalText().substr(0, finalText().find('\n')), "备份已取消");
    EXPECT_TRUE(toolkit().pumpUntil([this] { return !m_command->running(); }));
}

TEST_F(BackupCommandTest, QuittingStopsARunningBackup) {
    m_standIn.addFault({{"path_prefix", "/author/notes/"}, {"delay_ms", 400}});
    toolkit().nextFolderAnswer(gbk(m_target.path().string()));
    toolkit().clickButton(Control::BackupButton);
    ASSERT_TRUE(toolkit().pumpUntil([this] { return toolkit().progress().total > 0; }));
    // Calling an unset std::function throws, so the test stops here if the command did not install
    // its callback.
    ASSERT_TRUE(m_harness.events().quitConfirmed);
    // Agrees to quit at once; the cancelled run reports its end later, through the event loop.
    EXPECT_TRUE(m_harness.events().quitConfirmed());
    ASSERT_TRUE(toolkit().pumpUntil([this] { return finished(); }));
    EXPECT_EQ(finalText().substr(0, finalText().find('\n')), "备份已取消");
}

}  // namespace
}  // namespace nivra
