/*
 * Performs the on-disk steps of an update as free functions over a Layout. layoutFor derives every
 * path from the install folder, and parseVersion and isNewer compare dotted versions.
 * verifySignature checks an Ed25519 signature over a memory-mapped file with OpenSSL, and
 * writeMarker and stagedVersion record and read the version of a complete staged folder.
 * installStaged checks the staged program, gives staged/ the installed folder's mode, swaps the
 * two folders with renameat2 and removes the work folder; installPendingUpdate runs that install
 * when the marker names a newer version. Calls share no state apart from the files.
 */
#include "platform/update/UpdateFiles.h"

#include "base/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace daderuz::platform::update {

namespace fs = std::filesystem;

namespace {

std::unexpected<base::Error> failure(ErrorCode code, std::string message)
{
    return base::fail(kDomain, code, std::move(message));
}

// Let unique_ptr free OpenSSL's key and digest context on every return path of verifySignature.
struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// MAP_FAILED marks that nothing was mapped, so the destructor unmaps only a real mapping.
struct Mapping {
    void* data = MAP_FAILED;
    size_t size = 0;
    ~Mapping()
    {
        if (data != MAP_FAILED)
            ::munmap(data, size);
    }
};

} // namespace

Layout layoutFor(const fs::path& installFolder)
{
    Layout layout;
    // A trailing slash leaves an empty filename, which is then dropped. Example: /opt/app/ stays
    // /opt/app/ after normalizing, becomes /opt/app, and gives the work folder /opt/.app.update.
    layout.installFolder = installFolder.lexically_normal();
    if (!layout.installFolder.has_filename())
        layout.installFolder = layout.installFolder.parent_path();
    layout.work = layout.installFolder.parent_path() / ("." + layout.installFolder.filename().string() + ".update");
    layout.archive = layout.work / "archive.tar";
    layout.staged = layout.work / "staged";
    layout.marker = layout.work / "ready.json";
    return layout;
}

std::optional<std::vector<int>> parseVersion(const QString& text)
{
    // The 64-character and 9-digit limits keep every part within int range, so toInt cannot
    // overflow; 999999999 is the largest part.
    if (text.isEmpty() || text.size() > 64)
        return std::nullopt;
    std::vector<int> parts;
    // split keeps empty parts, so "1..2", ".1" and "1." are rejected.
    for (const QString& part : text.split(QLatin1Char('.'))) {
        if (part.isEmpty() || part.size() > 9)
            return std::nullopt;
        // Only ASCII digits pass, which rules out signs, spaces and digits of other scripts.
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        parts.push_back(part.toInt());
    }
    return parts;
}

bool isNewer(const QString& candidate, const QString& current)
{
    const auto a = parseVersion(candidate);
    const auto b = parseVersion(current);
    if (!a || !b)
        return false;
    // Example: 1.2.10 against 1.2.9 first differs at the third part, and 10 > 9 makes it newer;
    // 1.2 against 1.2.0 never differs, so it is not newer.
    for (size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
        const int x = i < a->size() ? (*a)[i] : 0;
        const int y = i < b->size() ? (*b)[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

base::VoidResult verifySignature(const fs::path& file, const QByteArray& signature, const QByteArray& publicKey)
{
    if (publicKey.size() != kPublicKeySize)
        return failure(kBadConfiguration, "The program holds no valid update key");
    if (signature.size() != kSignatureSize)
        return failure(kBadSignature, "The update's signature is not valid");
    // O_NOFOLLOW makes the open fail when the archive path is a symbolic link.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return failure(kBadSignature, std::string("Cannot read the update: ") + std::strerror(errno));
    struct stat st {};
    Mapping map;
    // An empty or unstatable file leaves the mapping at MAP_FAILED and fails below, so a zero-byte
    // archive is rejected; closing the descriptor does not end a mapping made from it.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        map.size = static_cast<size_t>(st.st_size);
        map.data = ::mmap(nullptr, map.size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (map.data == MAP_FAILED)
        return failure(kBadSignature, "Cannot read the update");

    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()), kPublicKeySize));
    std::unique_ptr<EVP_MD_CTX, MdDeleter> ctx(EVP_MD_CTX_new());
    // Ed25519 runs in one-shot mode: no digest is set, and EVP_DigestVerify takes the whole mapped
    // file at once.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return failure(kBadConfiguration, "The signature check cannot be set up");
    // Any result other than 1, errors included, counts as a bad signature.
    if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                         static_cast<size_t>(signature.size()), static_cast<const unsigned char*>(map.data),
                         map.size) != 1)
        return failure(kBadSignature, "The update's signature is not valid");
    return {};
}

base::VoidResult exchangeFolders(const fs::path& a, const fs::path& b)
{
    // Both paths must exist; the swap is a single atomic rename, so a failure moves neither
    // folder.
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
        return failure(kInstall, "Cannot swap in the new version: " + std::string(std::strerror(errno)));
    return {};
}

base::VoidResult writeMarker(const Layout& layout, const QString& version)
{
    QSaveFile file(QString::fromStdString(layout.marker.string()));
    const QByteArray json =
        QJsonDocument(QJsonObject{{QStringLiteral("version"), version}}).toJson(QJsonDocument::Compact);
    // A failed open, short write or failed commit all give kUnpack, which the worker turns into a
    // failed session.
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        return failure(kUnpack, "Cannot mark the update as ready: " + file.errorString().toStdString());
    return {};
}

std::optional<QString> stagedVersion(const Layout& layout)
{
    QFile file(QString::fromStdString(layout.marker.string()));
    // A marker larger than 4096 bytes is treated as no staged update and is never read.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4096)
        return std::nullopt;
    // Unparsable JSON gives an empty object and an empty version, which parseVersion rejects.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    const QString version = object.value(QStringLiteral("version")).toString();
    std::error_code ec;
    // symlink_status makes a symbolic link named staged count as no directory, and any lookup
    // error fails the check too.
    if (!parseVersion(version) || !fs::is_directory(fs::symlink_status(layout.staged, ec)))
        return std::nullopt;
    return version;
}

base::VoidResult installStaged(const Layout& layout, const QString& executable)
{
    const QFileInfo program(QString::fromStdString((layout.staged / executable.toStdString()).string()));
    if (!program.isFile() || !program.isExecutable() || program.isSymLink())
        return failure(kInstall, "The update does not hold the program " + executable.toStdString());
    struct stat installed {};
    // lstat makes a symbolic link in place of the installed folder fail the S_ISDIR check.
    if (::lstat(layout.installFolder.c_str(), &installed) != 0 || !S_ISDIR(installed.st_mode))
        return failure(kInstall, "The installed application folder is missing");
    // The new folder takes the old one's place, permissions included.
    if (::chmod(layout.staged.c_str(), installed.st_mode & 07777) != 0)
        return failure(kInstall, std::string("Cannot prepare the new version: ") + std::strerror(errno));
    if (auto swapped = exchangeFolders(layout.staged, layout.installFolder); !swapped)
        return swapped;
    // A failed removal is only logged, since the install itself has already succeeded.
    removeWork(layout);
    LOGI("Installed the update into {}", layout.installFolder.string());
    return {};
}

base::Result<bool> installPendingUpdate(const fs::path& installFolder, const QString& executable,
                                        const QString& currentVersion)
{
    const Layout layout = layoutFor(installFolder);
    const auto version = stagedVersion(layout);
    if (!version)
        return false;
    // Example: staged 1.3 with 1.3.0 running is not newer, so the work folder is removed.
    if (!isNewer(*version, currentVersion)) {
        removeWork(layout); // installed already, or older than what runs
        return false;
    }
    if (auto installed = installStaged(layout, executable); !installed) {
        LOGE("Installing the update left for this launch failed: {}", installed.error().message);
        return std::unexpected(installed.error());
    }
    return true;
}

void removeWork(const Layout& layout)
{
    std::error_code ec;
    fs::remove_all(layout.work, ec);
    // Errors are logged, not returned, so callers go on; in startDownload, a leftover archive then
    // makes the NewOnly open fail.
    if (ec)
        LOGW("Cannot remove {}: {}", layout.work.string(), ec.message());
}

} // namespace daderuz::platform::update
