// The test tone (ToneCheck.h: a carrier and a sweep) played into a sound
// server's sink for a minute, for the tests that check a recorded tone; and
// a plain sine, for tests that only listen for sound. The player keeps a deep
// playback buffer (2 s), so that the source itself never runs dry on a loaded
// machine: the player shares the tests' cores, and with busy loops beside them
// it was seen starved for most of a second.
#pragma once

#include "support/ToneCheck.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace daderuz::test {

// Whether `sink`'s monitor carries sound now: a tenth of a second read from
// it holds a sample beyond -30 dB.
inline bool sinkSounds(const QString& sink, int rate)
{
    const QString monitor = sink == QStringLiteral("@DEFAULT_SINK@") ? QStringLiteral("@DEFAULT_MONITOR@")
                                                                      : sink + QStringLiteral(".monitor");
    QProcess reader;
    reader.start(QStringLiteral("parec"), {QStringLiteral("-d"), monitor, QStringLiteral("--format=float32le"),
                                           QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=1"),
                                           QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
    if (!reader.waitForStarted(5000))
        return false;
    QByteArray bytes;
    const qsizetype wanted = static_cast<qsizetype>(rate / 10) * static_cast<qsizetype>(sizeof(float));
    QElapsedTimer waited;
    waited.start();
    while (bytes.size() < wanted && waited.elapsed() < 3000)
        if (reader.waitForReadyRead(500))
            bytes += reader.readAllStandardOutput();
    reader.kill();
    reader.waitForFinished(3000);
    float peak = 0;
    for (qsizetype at = 0; at + static_cast<qsizetype>(sizeof(float)) <= bytes.size(); at += sizeof(float)) {
        float sample = 0;
        std::memcpy(&sample, bytes.constData() + at, sizeof(float));
        peak = std::max(peak, std::abs(sample));
    }
    return peak > 0.03f;
}

// Starts `command` (a shell pipeline that plays into `sink`, its stream
// named "daderuz-test-tone") and waits until its sound comes out of the sink
// (a loaded machine starts the player, and fills its deep buffer, slowly);
// false when it does not start.
inline bool startPlayer(QProcess& player, const QString& sink, int rate, const QString& command)
{
    player.setStandardOutputFile(QProcess::nullDevice());
    player.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    if (!player.waitForStarted(kRigReadyLimitMs))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kRigReadyLimitMs) {
        QProcess inputs;
        inputs.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        inputs.waitForFinished(5000);
        if (inputs.readAllStandardOutput().contains("daderuz-test-tone") && sinkSounds(sink, rate))
            return true;
        QThread::msleep(100);
    }
    return false;
}

inline QString pacatCommand(const QString& sink, int rate)
{
    return QStringLiteral("pacat --playback -d %1 --format=float32le --rate=%2 --channels=1 --raw "
                          "--latency-msec=2000 --stream-name=daderuz-test-tone")
        .arg(sink)
        .arg(rate);
}

// Starts `player` playing a minute of the test tone at `rate` on `sink`
// ("@DEFAULT_SINK@" for the default one), made once per rate into a file.
inline bool startTonePlayer(QProcess& player, const QString& sink, int rate)
{
    static QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("test-tone-%1.f32").arg(rate));
    if (!QFile::exists(file)) {
        const std::vector<float> tone = makeTestTone(rate, 60);
        QFile out(file + QStringLiteral(".part"));
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(reinterpret_cast<const char*>(tone.data()), static_cast<qint64>(tone.size() * sizeof(float))) !=
                static_cast<qint64>(tone.size() * sizeof(float)))
            return false;
        out.close();
        if (!QFile::rename(out.fileName(), file))
            return false;
    }
    return startPlayer(player, sink, rate, pacatCommand(sink, rate) + QStringLiteral(" '%1'").arg(file));
}

// Starts `player` playing a minute of a plain sine of `hz` (ffmpeg's, at 1/8
// of full scale) on `sink`, for tests that listen for sound but check no tone.
inline bool startTonePlayer(QProcess& player, const QString& sink, double hz, int rate)
{
    return startPlayer(player, sink, rate,
                       QStringLiteral("ffmpeg -v error -f lavfi -i sine=frequency=%1:sample_rate=%2:duration=60 -f f32le "
                                      "-ac 1 - | ")
                               .arg(hz)
                               .arg(rate) +
                           pacatCommand(sink, rate));
}

} // namespace daderuz::test
