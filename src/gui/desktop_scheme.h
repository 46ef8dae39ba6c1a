#pragma once

// Whether the desktop prefers light or dark, and when that changes. Qt 6.5 and later answer
// through QStyleHints::colorScheme; before that (Debian 12 has 6.4), and where Qt cannot tell,
// the desktop portal's org.freedesktop.appearance color-scheme setting is asked, without
// waiting for it: a desktop without the portal simply stays Unknown.

#include <QObject>
#include <QString>

#include "settings/theme.h"

class QDBusVariant;

namespace nivra {

class DesktopSchemeWatcher : public QObject {
    Q_OBJECT

public:
    explicit DesktopSchemeWatcher(QObject* parent = nullptr);
    DesktopScheme scheme() const;

signals:
    void changed();

private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void setPortalScheme(DesktopScheme scheme);
    DesktopScheme m_portal = DesktopScheme::Unknown;
};

}  // namespace nivra
