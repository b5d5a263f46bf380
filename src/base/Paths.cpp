/*
 * Builds the application's per-user folder paths from the XDG variables, falling back to folders
 * below the home folder, and creates private folders one step at a time with mkdir. Every call
 * reads the environment afresh.
 */
#include "base/Paths.h"

#include <QDir>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace daderuz::base::paths {

namespace {

QString home()
{
    // HOME is used only when it is set and not empty; otherwise Qt's home path is used.
    if (const char* h = std::getenv("HOME"); h && *h)
        return QString::fromLocal8Bit(h);
    return QDir::homePath();
}

QString xdg(const char* var, const char* fallbackBelowHome)
{
    // An empty or relative value is ignored, so XDG_CACHE_HOME=cache gives $HOME/.cache.
    if (const char* v = std::getenv(var); v && *v && v[0] == '/')
        return QString::fromLocal8Bit(v);
    return home() + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
}

} // namespace

QString configDir() { return xdg("XDG_CONFIG_HOME", ".config") + QLatin1Char('/') + QLatin1String(kAppName); }
QString dataDir() { return xdg("XDG_DATA_HOME", ".local/share") + QLatin1Char('/') + QLatin1String(kAppName); }
QString cacheDir() { return xdg("XDG_CACHE_HOME", ".cache") + QLatin1Char('/') + QLatin1String(kAppName); }

QString runtimeDir()
{
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v && v[0] == '/')
        return QString::fromLocal8Bit(v);
    // The fallback folder is only named here and is not created.
    return cacheDir() + QStringLiteral("/run");
}

bool makePrivateDir(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    QString built;
    const QStringList parts = clean.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i == 0) {
            // An absolute path splits into an empty first part, which becomes "/". The first part
            // is never passed to mkdir. For example, "/home/u/x" makes /home and /home/u with mode
            // 0755 and x with mode 0700.
            built = parts[0].isEmpty() ? QStringLiteral("/") : parts[0];
            continue;
        }
        if (parts[i].isEmpty())
            continue;
        built = built.endsWith(QLatin1Char('/')) ? built + parts[i] : built + QLatin1Char('/') + parts[i];
        const QByteArray local = built.toLocal8Bit();
        const bool last = i == parts.size() - 1;
        // An existing folder keeps its mode because EEXIST is accepted. Only folders made here get
        // these modes, which the umask can still narrow.
        if (::mkdir(local.constData(), last ? 0700 : 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    // EEXIST is also returned for a plain file of that name, so the final stat checks that the
    // path really is a folder.
    return ::stat(clean.toLocal8Bit().constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace daderuz::base::paths
