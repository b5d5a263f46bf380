// Secrets in files readable by the user only, for sessions without a Secret
// Service.
#include "platform/SecretStore.h"

#include "base/Paths.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace daderuz::platform {

namespace {

constexpr const char* kDomain = "SecretStore";

// Builds the error from errno, so it must be called straight after the failing system call, before
// anything else can change errno.
std::unexpected<base::Error> failed(const std::string& what)
{
    return base::fail(kDomain, SecretStore::kFailed, what + ": " + std::strerror(errno));
}

class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(QString folder) : m_folder(std::move(folder)) {}

    base::Result<std::optional<QByteArray>> read(const QString& name) override
    {
        // One lock per store: reads and writes of this object never overlap, so two writes of one
        // name never race on the same temporary file.
        std::lock_guard lock(m_mutex);
        const QByteArray path = QFile::encodeName(pathOf(name));
        // O_NOFOLLOW refuses a symbolic link as the key file itself. A file that does not exist is
        // no error: the result is an empty optional.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                return std::optional<QByteArray>{};
            return failed("Cannot open the key file");
        }
        struct stat st {};
        // The checks use fstat on the open descriptor, so they apply to the very file that is
        // read. The size limit is 1 << 16 = 65536 bytes.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || st.st_size > 1 << 16) {
            ::close(fd);
            return base::fail(kDomain, kFailed, "The key file is not a small regular file of this user");
        }
        if ((st.st_mode & 077) != 0)
            ::fchmod(fd, 0600); // someone widened it; the secret may be known, but keep it private from now on
        QByteArray data(static_cast<qsizetype>(st.st_size), '\0');
        qsizetype done = 0;
        // Reads until the whole size is in, since one read may return less. EINTR retries; an end
        // of file before the stat size was reached fails.
        while (done < data.size()) {
            const ssize_t n = ::read(fd, data.data() + done, static_cast<size_t>(data.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(fd);
                return failed("Cannot read the key file");
            }
            done += n;
        }
        ::close(fd);
        return std::optional<QByteArray>{data};
    }

    base::VoidResult write(const QString& name, const QByteArray& secret) override
    {
        std::lock_guard lock(m_mutex);
        if (!base::paths::makePrivateDir(m_folder))
            return failed("Cannot make the key folder");
        const QByteArray path = QFile::encodeName(pathOf(name));
        const QByteArray temp = path + ".tmp";
        ::unlink(temp.constData());
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return failed("Cannot create the key file");
        qsizetype done = 0;
        while (done < secret.size()) {
            const ssize_t n = ::write(fd, secret.constData() + done, static_cast<size_t>(secret.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(fd);
                ::unlink(temp.constData());
                return failed("Cannot write the key file");
            }
            done += n;
        }
        // The data is flushed before the rename, so the name never points at a file whose contents
        // were not written. The rename replaces the old key in one step.
        const bool synced = ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        if (!synced || !closed || ::rename(temp.constData(), path.constData()) != 0) {
            ::unlink(temp.constData());
            return failed("Cannot store the key file");
        }
        return {};
    }

private:
    QString pathOf(const QString& name) const
    {
        // Every character other than a letter, a digit, '_' or '-' becomes '_', so "a/b.c" maps to
        // "a_b_c.key". Different names can therefore share one file.
        QString safe = name;
        for (QChar& c : safe)
            if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-'))
                c = QLatin1Char('_');
        return m_folder + QLatin1Char('/') + safe + QStringLiteral(".key");
    }

    QString m_folder;
    std::mutex m_mutex;
};

} // namespace

std::unique_ptr<SecretStore> makeFileSecretStore(const QString& folder)
{
    return std::make_unique<FileSecretStore>(folder);
}

} // namespace daderuz::platform
