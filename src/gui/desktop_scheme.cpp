/*
 * Answers dark, light or unknown from two sources: Qt's style hints come first when built with Qt
 * 6.5 or later, and the last value heard from the desktop portal fills in where they give neither.
 * The constructor subscribes to both and sends one asynchronous read. The read's reply and later
 * change signals go through fromPortal into setPortalScheme, which keeps the value and emits
 * changed(); a listener then asks scheme() again.
 */
#include "gui/desktop_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QStyleHints>
#include <QtGlobal>

namespace nivra {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColourScheme = QStringLiteral("color-scheme");

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light. Read answers a
// variant inside a variant.
DesktopScheme fromPortal(QVariant value) {
    // Peels off however many variant layers are left, so Read's nested answer and a signal's value
    // both work: a variant holding a variant holding 1 ends as 1, which is Dark.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    bool ok = false;
    const uint number = value.toUInt(&ok);
    if (!ok) {
        return DesktopScheme::Unknown;
    }
    return number == 1   ? DesktopScheme::Dark
           : number == 2 ? DesktopScheme::Light
                         : DesktopScheme::Unknown;
}

}  // namespace

DesktopSchemeWatcher::DesktopSchemeWatcher(QObject* parent) : QObject(parent) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
            &DesktopSchemeWatcher::changed);
#endif
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // Subscribed before the read is sent, so a change made while the read is under way is still
    // heard.
    bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"),
                this, SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings,
                                                       QStringLiteral("Read"));
    read << kAppearance << kColourScheme;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QVariant> reply = *w;
        // An error, such as no portal or no answer within 2000 ms, leaves m_portal as it was.
        if (!reply.isError()) {
            setPortalScheme(fromPortal(reply.value()));
        }
        w->deleteLater();
    });
}

DesktopScheme DesktopSchemeWatcher::scheme() const {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
        case Qt::ColorScheme::Dark:
            return DesktopScheme::Dark;
        case Qt::ColorScheme::Light:
            return DesktopScheme::Light;
        default:
            break;
    }
#endif
    return m_portal;
}

void DesktopSchemeWatcher::portalSettingChanged(const QString& group, const QString& key,
                                                const QDBusVariant& value) {
    // The portal sends this signal for its other settings too.
    if (group == kAppearance && key == kColourScheme) {
        setPortalScheme(fromPortal(value.variant()));
    }
}

void DesktopSchemeWatcher::setPortalScheme(DesktopScheme scheme) {
    if (scheme != m_portal) {
        m_portal = scheme;
        emit changed();
    }
}

}  // namespace nivra
