#include "gui/sign_in_profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimeZone>
#include <QUuid>

namespace nivra {
namespace {

QString dataHome() {
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    // The base directory specification ignores a relative path.
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) {
        return configured;
    }
    return QDir::homePath() + QStringLiteral("/.local/share");
}

// Makes the folder if missing and leaves it owner-only; false when it is no usable folder.
bool ownerOnlyFolder(const QString& path, QString* problem) {
    const QByteArray native = QFile::encodeName(path);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *problem = QStringLiteral("cannot create ") + path;
        return false;
    }
    struct stat info {};
    if (lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *problem = path + QStringLiteral(" is not a folder");
        return false;
    }
    if ((info.st_mode & 0777) != 0700 && chmod(native.constData(), 0700) != 0) {
        *problem = QStringLiteral("cannot make ") + path + QStringLiteral(" owner-only");
        return false;
    }
    if (access(native.constData(), R_OK | W_OK | X_OK) != 0) {
        *problem = path + QStringLiteral(" is not readable and writable");
        return false;
    }
    return true;
}

}  // namespace

QString signInProfileFolder(QString* problem) {
    QString reason;
    const QString base = dataHome();
    QDir().mkpath(base);
    const QString nivra = base + QStringLiteral("/nivra");
    const QString profile = nivra + QStringLiteral("/sign-in-profile");
    const bool usable = ownerOnlyFolder(nivra, &reason) && ownerOnlyFolder(profile, &reason);
    if (problem != nullptr) {
        *problem = usable ? QString() : reason;
    }
    return usable ? profile : QString();
}

namespace {

// The engine counts its times in microseconds since 1601-01-01 UTC.
constexpr qint64 kMicrosecondsFrom1601To1970 = 11644473600LL * 1000000;

QDateTime engineTime(qint64 microseconds) {
    return QDateTime::fromMSecsSinceEpoch((microseconds - kMicrosecondsFrom1601To1970) / 1000,
                                          Qt::UTC);
}

}  // namespace

QList<QNetworkCookie> rememberedCookies(const QString& folder) {
    QList<QNetworkCookie> cookies;
    const QString file = folder + QStringLiteral("/Cookies");
    if (folder.isEmpty() || !QFileInfo(file).isFile()) {
        return cookies;
    }
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(file);
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (database.open()) {
            QSqlQuery query(database);
            const QDateTime now = QDateTime::currentDateTimeUtc();
            if (query.exec(QStringLiteral(
                    "SELECT host_key, name, value, path, expires_utc, is_secure, is_httponly "
                    "FROM cookies WHERE is_persistent = 1"))) {
                while (query.next()) {
                    QNetworkCookie cookie(query.value(1).toByteArray(), query.value(2).toByteArray());
                    cookie.setDomain(query.value(0).toString());
                    cookie.setPath(query.value(3).toString());
                    cookie.setExpirationDate(engineTime(query.value(4).toLongLong()));
                    cookie.setSecure(query.value(5).toBool());
                    cookie.setHttpOnly(query.value(6).toBool());
                    if (cookie.expirationDate() > now) {
                        cookies.append(cookie);
                    }
                }
            }
            database.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return cookies;
}

}  // namespace nivra
