/*
 * Records each running instance of this user as an flock()ed file in a private runtime folder, and
 * counts the other instances by trying their locks. enter() creates and locks a hidden temporary
 * file, then renames it to "<pid>.lock", and the destructor removes and closes it.
 * otherInstanceRunning() scans the folder and skips this process's own name. It treats a file it
 * cannot lock as a live instance and a file it can lock as a leftover, which it deletes.
 */
#include "app/InstanceRegistry.h"

#include "base/Log.h"
#include "base/Paths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace daderuz::app {

QString InstanceRegistry::folder() { return base::paths::runtimeDir() + QStringLiteral("/Daderuz/instances"); }

InstanceRegistry::~InstanceRegistry()
{
    // The name is removed while the lock is still held, so a scan never finds this file both named
    // and unlocked.
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}

bool InstanceRegistry::enter()
{
    if (m_fd >= 0)
        return true;
    const QString dir = folder();
    if (!base::paths::makePrivateDir(dir)) {
        LOGW("Cannot make the instance folder {}: {}", dir.toStdString(), std::strerror(errno));
        return false;
    }
    const QString pid = QString::number(::getpid());
    const QByteArray temp = QFile::encodeName(dir + QStringLiteral("/.") + pid + QStringLiteral(".new"));
    const QByteArray final = QFile::encodeName(dir + QLatin1Char('/') + pid + QStringLiteral(".lock"));
    // O_NOFOLLOW makes the open fail on a symlink at the temporary name, and O_TRUNC empties a
    // file left there by an earlier process with the same pid.
    const int fd = ::open(temp.constData(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(temp.constData(), final.constData()) != 0) {
        LOGW("Cannot take the instance lock in {}: {}", dir.toStdString(), std::strerror(errno));
        if (fd >= 0) {
            ::unlink(temp.constData());
            ::close(fd);
        }
        return false;
    }
    m_fd = fd;
    m_path = QFile::decodeName(final);
    return true;
}

bool InstanceRegistry::otherInstanceRunning() const
{
    const QDir dir(folder());
    const QString own = QString::number(::getpid()) + QStringLiteral(".lock");
    bool found = false;
    for (const QString& name : dir.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden)) {
        if (name == own)
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        // A file that cannot be opened, because it was removed meanwhile or is not writable, is
        // not counted.
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData()); // left by an instance that ended without tidying up
        else if (errno == EWOULDBLOCK)
            found = true;
        ::close(fd);
    }
    return found;
}

} // namespace daderuz::app
