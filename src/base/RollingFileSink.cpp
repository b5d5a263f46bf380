/*
 * Keeps one open descriptor per sink and rolls it by time. write opens lazily through openLocked,
 * which either reuses the newest file of the folder while it is still young or starts a new one;
 * every start is followed by pruneLocked. All file work runs under m_mutex, and the Locked helpers
 * expect the caller to hold it. File names carry the UTC start time, which parseStart reads back
 * both to tell this sink's files apart and to age them.
 */
#include "base/RollingFileSink.h"

#include "base/Paths.h"

#include <fmt/format.h>

#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace daderuz::base {

namespace {

namespace fs = std::filesystem;
using TimePoint = std::chrono::system_clock::time_point;

constexpr std::string_view kExtension = ".log";
// Fixed width, so the names of one prefix sort in time order.
constexpr std::size_t kStampLength = 24; // yyyy-MM-dd--HH-mm-ss-SSS

// The start time in a file name made by fileNameFor, or nothing when the name
// is not one of ours.
std::optional<TimePoint> parseStart(const std::string& name, const std::string& prefix)
{
    // The length check alone rejects most foreign names: with the prefix "Daderuz" a name has 7 +
    // 1 + 24 + 4 = 36 characters.
    if (name.size() != prefix.size() + 1 + kStampLength + kExtension.size() || !name.starts_with(prefix)
        || name[prefix.size()] != ' ' || !name.ends_with(kExtension))
        return std::nullopt;
    const std::string stamp = name.substr(prefix.size() + 1, kStampLength);
    std::tm tm{};
    int millis = 0;
    int consumed = 0;
    // %n records the characters read without counting as a conversion, so the count must be
    // exactly 7 and the whole 24-character stamp must be used; a short field or trailing text
    // fails.
    if (std::sscanf(stamp.c_str(), "%4d-%2d-%2d--%2d-%2d-%2d-%3d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &millis, &consumed)
            != 7
        || consumed != static_cast<int>(kStampLength))
        return std::nullopt;
    // Undoes the tm offsets (years since 1900, months from 0) and reads the fields as UTC,
    // matching gmtime_r in fileNameFor.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const std::time_t t = ::timegm(&tm);
    return std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(millis);
}

void writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        // write may take fewer bytes than asked; the loop drops what was taken and writes the
        // rest.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // a full disk or a vanished device loses the line, never the caller
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

RollingFileSink::RollingFileSink(fs::path folder, std::size_t maxFiles, Clock clock, std::chrono::seconds period,
                                 std::string prefix)
    : m_folder(std::move(folder))
    , m_maxFiles(maxFiles)
    , m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); }))
    , m_period(period)
    , m_prefix(std::move(prefix))
{
}

RollingFileSink::~RollingFileSink() { closeLocked(); }

std::string RollingFileSink::fileNameFor(TimePoint time) const
{
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    // floor rather than truncation keeps the millisecond remainder within 0...999 for any time.
    const auto secs = floor<seconds>(sinceEpoch);
    const auto millis = duration_cast<milliseconds>(sinceEpoch - secs).count();
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    return fmt::format("{} {:04}-{:02}-{:02}--{:02}-{:02}-{:02}-{:03}{}", m_prefix, utc.tm_year + 1900, utc.tm_mon + 1,
                       utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis, kExtension);
}

std::vector<fs::path> RollingFileSink::logFiles() const
{
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code form stops quietly on a missing or unreadable folder, giving an empty list.
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && parseStart(it->path().filename().string(), m_prefix))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

fs::path RollingFileSink::currentFile() const
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

void RollingFileSink::write(std::string_view line)
{
    std::lock_guard lock(m_mutex);
    const TimePoint now = m_clock();
    // A file's age is counted from its start time, not its last write. If startFileLocked then
    // fails, m_fd stays -1 and the line is dropped; the next write retries through openLocked.
    if (m_fd >= 0 && now - m_startedAt >= m_period) {
        closeLocked();
        startFileLocked(now);
        pruneLocked();
    } else if (m_fd < 0) {
        openLocked(now);
    }
    // Either open may have failed; the line is dropped.
    if (m_fd < 0)
        return;
    // The line and its line end go into one buffer, so they are written together.
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    writeAll(m_fd, buffer);
}

void RollingFileSink::close()
{
    std::lock_guard lock(m_mutex);
    closeLocked();
}

void RollingFileSink::openLocked(TimePoint now)
{
    std::error_code ec;
    // makePrivateDir takes a QString, so the native path bytes are decoded the way Qt decodes file
    // names.
    if (!fs::is_directory(m_folder, ec))
        paths::makePrivateDir(QFile::decodeName(m_folder.c_str()));

    const std::vector<fs::path> files = logFiles();
    if (!files.empty()) {
        const auto start = parseStart(files.back().filename().string(), m_prefix);
        // The newest file is reused only if its start is not in the future and younger than the
        // period. With 86,400 s, a file started 10 hours ago is reused; one started 25 hours ago
        // is not.
        if (start && *start <= now && now - *start < m_period) {
            // No O_CREAT: if the file vanished after the listing, the open fails and a new file is
            // started below.
            m_fd = ::open(files.back().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
            if (m_fd >= 0) {
                m_current = files.back();
                m_startedAt = *start;
                pruneLocked();
                return;
            }
        }
    }
    startFileLocked(now);
    pruneLocked();
}

void RollingFileSink::startFileLocked(TimePoint now)
{
    const fs::path path = m_folder / fileNameFor(now);
    // O_NOFOLLOW refuses a symbolic link in the file's place; 0600 gives access to the owner only.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return;
    m_current = path;
    m_startedAt = now;
}

void RollingFileSink::pruneLocked()
{
    // A maxFiles of 0 means no limit.
    if (m_maxFiles == 0)
        return;
    std::vector<fs::path> files = logFiles();
    // Example: 9 files with maxFiles 7 give an excess of 2. The two oldest are removed, and the
    // current file is skipped without using up the count.
    std::size_t excess = files.size() > m_maxFiles ? files.size() - m_maxFiles : 0;
    for (const fs::path& file : files) {
        if (excess == 0)
            break;
        if (file == m_current)
            continue;
        std::error_code ec;
        fs::remove(file, ec);
        --excess;
    }
}

void RollingFileSink::closeLocked()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Reset even when nothing was open, so the next write reopens.
    m_fd = -1;
}

} // namespace daderuz::base
