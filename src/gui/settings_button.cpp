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
    Follower(QWidget* leader, QWidget* follower) : QObject(follower), m_follower(follower) {
        leader->installEventFilter(this);
        place(leader);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            place(static_cast<QWidget*>(watched));
        }
        return false;
    }

private:
    void place(QWidget* leader) {
        m_follower->setGeometry(leader->x() + kButtonStep, leader->y(), leader->width(),
                                leader->height());
    }
    QWidget* m_follower;
};

}  // namespace

QToolButton* addSettingsButton(QToolButton* follows) {
    auto* b = new QToolButton(follows->parentWidget());
    b->setObjectName(QStringLiteral("超级按钮_设置"));
    b->setText(QStringLiteral("设置"));
    b->setToolTip(QStringLiteral("设置 (Ctrl+,)"));
    b->setAccessibleName(b->text());
    b->setIcon(QIcon::fromTheme(QStringLiteral("preferences-system"),
                                b->style()->standardIcon(QStyle::SP_FileDialogInfoView)));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setAutoRaise(true);
    new Follower(follows, b);
    return b;
}

}  // namespace nivra
