/*
 * Builds a modal dialog from the current settings, runs it, and reads the widgets back into a copy
 * once it is accepted. The combo boxes carry the stored value as item data beside the visible
 * text, so reading back does not depend on the wording. Two values need translating on the way in
 * and out: the empty font family, which is the system's fixed-width font, and the editor size 0,
 * which is the desktop's size.
 */
#include "gui/settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <array>
#include <utility>

namespace nivra {
namespace {

// A theme choice needs an entry here to be selectable: for one without, findData gives -1 and the
// box shows nothing selected. The order is the order in the list.
constexpr std::array<std::pair<ThemeChoice, const char*>, 3> kThemes{{
    {ThemeChoice::FollowSystem, "跟随系统"},
    {ThemeChoice::Light, "浅色"},
    {ThemeChoice::Dark, "深色"},
}};

// The editor size box's lowest value stands for "the desktop's size" (0 in the settings).
constexpr int kDesktopSizeValue = kEditorFontSizeRange.lowest - 1;

}  // namespace

// The dialog lives on the stack and owns its widgets, so they must be read before this returns.
// exec() runs its own event loop until the dialog closes.
std::optional<Settings> runSettingsWindow(QWidget* owner, const Settings& current) {
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("SettingsWindow"));
    dialog.setWindowTitle(QStringLiteral("设置"));
    auto* form = new QFormLayout;

    auto* theme = new QComboBox(&dialog);
    theme->setObjectName(QStringLiteral("theme"));
    for (const auto& [choice, text] : kThemes) {
        theme->addItem(QString::fromUtf8(text), static_cast<int>(choice));
    }
    theme->setCurrentIndex(theme->findData(static_cast<int>(current.theme)));
    form->addRow(QStringLiteral("主题"), theme);

    auto* family = new QComboBox(&dialog);
    family->setObjectName(QStringLiteral("editorFontFamily"));
    // The empty data stands for no chosen family and matches an empty editorFontFamily, so this
    // entry must stay first for the fallback to index 0 below.
    family->addItem(QStringLiteral("系统等宽字体"), QString());
    const QStringList installed = QFontDatabase::families();
    for (const QString& name : installed) {
        family->addItem(name, name);
    }
    const QString wanted = QString::fromStdString(current.editorFontFamily);
    auto* missing = new QLabel(&dialog);
    missing->setWordWrap(true);
    // Without the extra entry the selection would fall back to the system font, and accepting the
    // dialog for some other change would overwrite the stored family.
    if (!wanted.isEmpty() && !installed.contains(wanted)) {
        // Kept as chosen (the font may come back), but the writer learns why it is not used.
        family->addItem(wanted, wanted);
        missing->setText(QStringLiteral("字体“%1”未安装，编辑器使用系统等宽字体。").arg(wanted));
    }
    missing->setVisible(!missing->text().isEmpty());
    family->setCurrentIndex(std::max(0, family->findData(wanted)));
    form->addRow(QStringLiteral("编辑器字体"), family);
    form->addRow(QString(), missing);

    auto* editorSize = new QSpinBox(&dialog);
    editorSize->setObjectName(QStringLiteral("editorFontSize"));
    // The range is set before the value because a spin box clamps to the range it has at that
    // moment. The special text replaces number and suffix at the minimum, which is why the minimum
    // lies one below the smallest real size.
    editorSize->setRange(kDesktopSizeValue, kEditorFontSizeRange.highest);
    editorSize->setSpecialValueText(QStringLiteral("系统默认"));
    editorSize->setSuffix(QStringLiteral(" 磅"));
    // With a lowest size of 8, say, a stored 0 is shown as 7, which reads 系统默认, and is turned back
    // into 0 on accepting. A stored 12 passes through as 12.
    editorSize->setValue(current.editorFontSize > 0 ? current.editorFontSize : kDesktopSizeValue);
    form->addRow(QStringLiteral("编辑器字号"), editorSize);

    auto* previewSize = new QSpinBox(&dialog);
    previewSize->setObjectName(QStringLiteral("previewFontSize"));
    previewSize->setRange(kPreviewFontSizeRange.lowest, kPreviewFontSizeRange.highest);
    previewSize->setSuffix(QStringLiteral(" 像素"));
    // A stored size outside the range is clamped here, so accepting returns the clamped one.
    previewSize->setValue(current.previewFontSize);
    form->addRow(QStringLiteral("预览字号"), previewSize);

    const auto checkBox = [&dialog](const char* name, const char* text, bool checked) {
        auto* box = new QCheckBox(QString::fromUtf8(text), &dialog);
        box->setObjectName(QString::fromLatin1(name));
        box->setChecked(checked);
        return box;
    };
    auto* typewriter = checkBox("typewriterScrolling", "打字机滚动（光标行停在屏幕中间）",
                                current.typewriterScrolling);
    auto* dim =
        checkBox("dimOtherParagraphs", "淡化当前段落以外的文字", current.dimOtherParagraphs);
    form->addRow(QStringLiteral("专注模式 (F11)"), typewriter);
    form->addRow(QString(), dim);
    auto* spelling = checkBox("spelling", "检查英文单词的拼写", current.spelling);
    form->addRow(QStringLiteral("拼写检查"), spelling);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Cancel, Escape and closing the window all end in reject, and the edits are dropped.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    Settings edited = current;
    edited.theme = static_cast<ThemeChoice>(theme->currentData().toInt());
    edited.editorFontFamily = family->currentData().toString().toStdString();
    edited.editorFontSize = editorSize->value() == kDesktopSizeValue ? 0 : editorSize->value();
    edited.previewFontSize = previewSize->value();
    edited.typewriterScrolling = typewriter->isChecked();
    edited.dimOtherParagraphs = dim->isChecked();
    edited.spelling = spelling->isChecked();
    return edited;
}

}  // namespace nivra
