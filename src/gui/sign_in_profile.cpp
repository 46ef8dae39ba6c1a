#include "gui/sign_in_profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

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

}  // namespace nivra
