/*
 * Builds icon-only tool buttons that sit beside an existing one without belonging to a layout.
 * Each new button shares its leader's parent, and an event filter on the leader copies every move
 * or resize to it. The two public functions differ just in the name, texts and icons they pass on.
 */
#include "gui/settings_button.h"

#include <QEvent>
#include <QIcon>
#include <QStyle>

namespace nivra {
namespace {

// The toolbar's buttons stand 27 pixels apart.
constexpr int kButtonStep = 27;

class Follower : public QObject {
public:
    // As a child of the following button the filter goes away with it, and Qt then drops it from
    // the leader. The first placing is done here because the leader may not move again.
    Follower(QWidget* leader, QWidget* follower) : QObject(follower), m_follower(follower) {
        leader->installEventFilter(this);
        place(leader);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            place(static_cast<QWidget*>(watched));
        }
        // The event is watched, not consumed, so the leader still handles it.
        return false;
    }

private:
    void place(QWidget* leader) {
        // Both positions are relative to the shared parent: a leader at x 54 puts its follower at
        // x 81, with the same y and size.
        m_follower->setGeometry(leader->x() + kButtonStep, leader->y(), leader->width(),
                                leader->height());
    }
    QWidget* m_follower;
};

QToolButton* followingButton(QToolButton* follows, const QString& name, const QString& text,
                             const QString& keys, const QString& themeIcon,
                             QStyle::StandardPixmap fallbackIcon) {
    auto* b = new QToolButton(follows->parentWidget());
    b->setObjectName(name);
    b->setText(text);
    // The keys are shown as text here; no shortcut is set up.
    b->setToolTip(QStringLiteral("%1 (%2)").arg(text, keys));
    b->setAccessibleName(b->text());
    b->setIcon(QIcon::fromTheme(themeIcon, b->style()->standardIcon(fallbackIcon)));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setAutoRaise(true);
    new Follower(follows, b);
    return b;
}

}  // namespace

QToolButton* addSettingsButton(QToolButton* follows) {
    return followingButton(follows, QStringLiteral("超级按钮_设置"), QStringLiteral("设置"),
                           QStringLiteral("Ctrl+,"), QStringLiteral("preferences-system"),
                           QStyle::SP_FileDialogInfoView);
}

QToolButton* addFocusButton(QToolButton* follows) {
    return followingButton(follows, QStringLiteral("超级按钮_专注"), QStringLiteral("专注模式"),
                           QStringLiteral("F11"), QStringLiteral("view-fullscreen"),
                           QStyle::SP_TitleBarMaxButton);
}

}  // namespace nivra
