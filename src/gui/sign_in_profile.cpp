/*
 * Prepares the folder that holds the sign-in profile and reads the unexpired persistent cookies
 * from the database in it. Both functions report failure through an optional string, which is
 * emptied on success, and return an empty result with it. An empty folder name counts as having no
 * cookies and clears the string, so a caller that passes the first result to the second must look
 * at the first problem before reusing the string.
 */
#include "gui/sign_in_profile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QUuid>

#include "folders/program_folders.h"

namespace nivra {

QString signInProfileFolder(QString* problem) {
    const std::filesystem::path nivra = programFolder(ProgramFolder::Data);
    const std::filesystem::path profile = nivra / "sign-in-profile";
    QString reason;
    // The data folder comes first because the profile lies inside it; the first problem ends the
    // loop, so the profile is not touched when its parent fails.
    for (const auto& folder : {nivra, profile}) {
        if (const FolderProblem found = preparePrivateFolder(folder);
            found != FolderProblem::None) {
            reason = QFile::decodeName(folder.c_str()) + QLatin1Char(' ') +
                     QString::fromLatin1(folderProblemText(found));
            break;
        }
    }
    if (problem != nullptr) {
        *problem = reason;
    }
    return reason.isEmpty() ? QFile::decodeName(profile.c_str()) : QString();
}

namespace {

// The engine counts its times in microseconds since 1601-01-01 UTC.
constexpr qint64 kMicrosecondsFrom1601To1970 = 11644473600LL * 1000000;

// 11644473601000000 becomes 1000000 microseconds after the subtraction, then 1000 milliseconds:
// one second into 1970. Fractions of a millisecond are dropped.
QDateTime engineTime(qint64 microseconds) {
    return QDateTime::fromMSecsSinceEpoch((microseconds - kMicrosecondsFrom1601To1970) / 1000,
                                          Qt::UTC);
}

}  // namespace

QList<QNetworkCookie> rememberedCookies(const QString& folder, QString* problem) {
    QList<QNetworkCookie> cookies;
    QString reason;
    const QString file = folder + QStringLiteral("/Cookies");
    const QFileInfo info(file);
    // No database yet simply means nobody has signed in, which is an empty list and not a problem.
    if (folder.isEmpty() || !info.exists()) {
        if (problem != nullptr) {
            problem->clear();
        }
        return cookies;
    }
    if (!info.isFile()) {
        reason = file + QStringLiteral(" is not a file");
    } else {
        // A fresh name keeps this connection from replacing another one in Qt's global list.
        const QString connection = QUuid::createUuid().toString();
        {
            QSqlDatabase database =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            database.setDatabaseName(file);
            // Reading must not change the engine's database, nor create one if the file vanishes
            // after the check above.
            database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (!database.open()) {
                reason = database.lastError().text();
            } else {
                QSqlQuery query(database);
                // Taken once, so all rows are measured against the same moment.
                const QDateTime now = QDateTime::currentDateTimeUtc();
                if (!query.exec(QStringLiteral(
                        "SELECT host_key, name, value, path, expires_utc, is_secure, is_httponly "
                        "FROM cookies WHERE is_persistent = 1"))) {
                    reason = query.lastError().text();
                }
                // A failed exec has already set the reason, which skips the loop and keeps its
                // message.
                while (reason.isEmpty() && query.next()) {
                    QNetworkCookie cookie(query.value(1).toByteArray(),
                                          query.value(2).toByteArray());
                    cookie.setDomain(query.value(0).toString());
                    cookie.setPath(query.value(3).toString());
                    cookie.setExpirationDate(engineTime(query.value(4).toLongLong()));
                    cookie.setSecure(query.value(5).toBool());
                    cookie.setHttpOnly(query.value(6).toBool());
                    // A cookie expiring exactly now is left out too; a stored time of 0 falls in
                    // 1601 and is dropped likewise.
                    if (cookie.expirationDate() > now) {
                        cookies.append(cookie);
                    }
                }
                // A database damaged past its first pages fails only part way through.
                if (reason.isEmpty() && query.lastError().isValid()) {
                    reason = query.lastError().text();
                }
                database.close();
            }
        }
        // The database and query objects must be gone before the connection is removed, or Qt
        // warns that it is still in use; the inner block ends their lives first.
        QSqlDatabase::removeDatabase(connection);
        if (!reason.isEmpty()) {
            reason = file + QStringLiteral(" cannot be read: ") + reason;
        }
    }
    if (!reason.isEmpty()) {
        cookies.clear();  // half a session is no session
    }
    if (problem != nullptr) {
        *problem = reason;
    }
    return cookies;
}

}  // namespace nivra
