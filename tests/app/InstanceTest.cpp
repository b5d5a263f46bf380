#include "app/FileHandOver.h"
#include "app/InstanceRegistry.h"
#include "base/EventPump.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <vector>


namespace {

using daderuz::app::FileHandOver;
using daderuz::app::InstanceRegistry;

using daderuz::test::pumpUntil;

TEST(InstanceRegistry, SeesAnotherLiveInstanceAndClearsADeadOnesLeftover)
{
    InstanceRegistry self;
    ASSERT_TRUE(self.enter());
    EXPECT_FALSE(self.otherInstanceRunning());

    // A dead instance's file: nobody holds its lock.
    const QString leftover = InstanceRegistry::folder() + QStringLiteral("/999999.lock");
    QFile(leftover).open(QIODevice::WriteOnly);
    EXPECT_FALSE(self.otherInstanceRunning());
    EXPECT_FALSE(QFile::exists(leftover));

    // A live one: another process holding the lock of its file (locked
    // before it takes its final name, as the application does).
    const QString live = InstanceRegistry::folder() + QStringLiteral("/424242.lock");
    QProcess holder;
    holder.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 9>\"$0.new\" && flock 9 && mv \"$0.new\" \"$0\" && exec sleep 30"), live});
    ASSERT_TRUE(holder.waitForStarted());
    EXPECT_TRUE(pumpUntil([&] { return self.otherInstanceRunning(); }));
    holder.kill();
    holder.waitForFinished();
    // The lock goes with the last open descriptor of its file, which a busy
    // machine may close a moment after the holder is reaped.
    EXPECT_TRUE(pumpUntil([&] { return !self.otherInstanceRunning(); }));
}

TEST(FileHandOver, PathsReachTheListeningInstanceOnlyWhileItListens)
{
    EXPECT_FALSE(FileHandOver::sendToRunningInstance({QStringLiteral("/tmp/a.vorx")}, 500)) << "nobody listens";

    QStringList received;
    {
        FileHandOver receiver;
        ASSERT_TRUE(receiver.listen([&](const QString& path) { received << path; }));
        FileHandOver second;
        EXPECT_FALSE(second.listen([](const QString&) {})) << "one instance receives the files";

        // The sender blocks while the receiver answers on this thread's loop:
        // send from another thread.
        bool delivered = false;
        QThread* sender = QThread::create([&] {
            delivered = FileHandOver::sendToRunningInstance(
                {QStringLiteral("/x/one.vorx"), QStringLiteral("relative/two.vorx")});
        });
        sender->start();
        EXPECT_TRUE(pumpUntil([&] { return sender->isFinished(); }));
        sender->wait();
        delete sender;
        EXPECT_TRUE(delivered);
        ASSERT_EQ(received.size(), 2);
        EXPECT_EQ(received[0], QStringLiteral("/x/one.vorx"));
        EXPECT_EQ(received[1], QDir::current().absoluteFilePath(QStringLiteral("relative/two.vorx")));
    }
    EXPECT_FALSE(QFile::exists(FileHandOver::socketPath())) << "the socket goes with its instance";

    // A socket file that nobody answers on is taken over.
    QDir().mkpath(QFileInfo(FileHandOver::socketPath()).absolutePath());
    QFile stale(FileHandOver::socketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    FileHandOver successor;
    EXPECT_TRUE(successor.listen([](const QString&) {}));
}

TEST(FileHandOver, AnswersAtOnceFromItsOwnThreadAndKeepsServingWhateverArrives)
{
    QStringList received;
    FileHandOver receiver;
    ASSERT_TRUE(receiver.listen([&](const QString& path) { received << path; }));

    // Garbage is refused, an overlong record drops its connection; the socket serves on.
    {
        QLocalSocket garbage;
        garbage.connectToServer(FileHandOver::socketPath());
        ASSERT_TRUE(garbage.waitForConnected(2000));
        garbage.write(QByteArray("garbage\0", 8));
        ASSERT_TRUE(garbage.waitForReadyRead(2000));
        EXPECT_EQ(garbage.readAll(), QByteArray("no\n"));
    }
    {
        QLocalSocket overlong;
        overlong.connectToServer(FileHandOver::socketPath());
        ASSERT_TRUE(overlong.waitForConnected(2000));
        overlong.write(QByteArray(FileHandOver::kMaxRecordBytes + 4096, 'x'));
        overlong.waitForBytesWritten(2000);
        EXPECT_TRUE(overlong.state() == QLocalSocket::UnconnectedState || overlong.waitForDisconnected(5000));
    }

    // The main thread is busy here (it serves no events while it sends): the
    // answer comes anyway, and the file opens once the main thread is free.
    // A name with a line break arrives whole.
    const QString odd = QStringLiteral("/tmp/two\nlines.vorx");
    ASSERT_TRUE(FileHandOver::sendToRunningInstance({odd}, 3000));
    EXPECT_TRUE(received.isEmpty());
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.front(), odd);

    // Many launches at once: each is answered.
    std::vector<std::unique_ptr<QThread>> senders;
    std::atomic<int> delivered{0};
    for (int i = 0; i < 16; ++i) {
        senders.emplace_back(QThread::create([&delivered, i] {
            if (FileHandOver::sendToRunningInstance({QStringLiteral("/x/%1.vorx").arg(i)}))
                ++delivered;
        }));
        senders.back()->start();
    }
    for (auto& sender : senders)
        sender->wait();
    EXPECT_EQ(delivered.load(), 16);
    EXPECT_TRUE(pumpUntil([&] { return received.size() == 17; }));
}

TEST(FileHandOver, TheSocketAndItsFolderArePrivateWhateverTheEnvironment)
{
    // No runtime folder of the session and a umask that takes nothing away.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const mode_t umaskBefore = ::umask(0);
    // A folder an earlier version (or the instance locks) left open.
    QDir().mkpath(QFileInfo(FileHandOver::socketPath()).absolutePath());
    QFile::setPermissions(QFileInfo(FileHandOver::socketPath()).absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                              QFileDevice::ExeOther);
    {
        FileHandOver receiver;
        ASSERT_TRUE(receiver.listen([](const QString&) {}));
        struct stat folder {};
        struct stat socket {};
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(FileHandOver::socketPath()).absolutePath()).constData(), &folder), 0);
        ASSERT_EQ(::stat(QFile::encodeName(FileHandOver::socketPath()).constData(), &socket), 0);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        EXPECT_EQ(socket.st_mode & 077, 0u) << std::oct << (socket.st_mode & 0777);
        EXPECT_FALSE(FileHandOver::socketPath().startsWith(QString::fromLocal8Bit(runtime)) && !runtime.isEmpty());
    }
    ::umask(umaskBefore);
    qputenv("XDG_RUNTIME_DIR", runtime);
}

} // namespace

TEST(FileHandOver, AClientThatSendsNothingHoldsUpNoOtherLaunch)
{
    QStringList received;
    FileHandOver receiver;
    ASSERT_TRUE(receiver.listen([&](const QString& path) { received << path; }));
    // Connections that stay open without a word, as a stuck or hostile client.
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < 8; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(FileHandOver::socketPath());
        ASSERT_TRUE(silent.back()->waitForConnected(2000));
    }
    // A second launch hands over well within a second, not after the silent
    // ones time out.
    ASSERT_TRUE(FileHandOver::sendToRunningInstance({QStringLiteral("/tmp/after-silence.vorx")}, 1000));
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));
    // The silent ones are dropped after the time-out.
    EXPECT_TRUE(silent.front()->waitForDisconnected(FileHandOver::kTimeoutMs + 3000));
}
