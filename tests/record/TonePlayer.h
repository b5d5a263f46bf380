// A continuous sine tone played into a sound server's sink for a minute, for
// the tests that check a recorded tone (ToneCheck.h). The player keeps a deep
// playback buffer, so that the source itself never runs dry on a loaded
// machine.
#pragma once

#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace daderuz::test {

// Starts `player` on `sink` ("@DEFAULT_SINK@" for the default one) and waits
// until the sound server plays it (a loaded machine starts the player
// slowly); false when it does not start.
inline bool startTonePlayer(QProcess& player, const QString& sink, double hz, int rate)
{
    player.setStandardOutputFile(QProcess::nullDevice());
    player.start(QStringLiteral("bash"),
                 {QStringLiteral("-c"),
                  QStringLiteral("ffmpeg -v error -f lavfi -i sine=frequency=%1:sample_rate=%2:duration=60 -f f32le "
                                 "-ac 1 - | pacat --playback -d %3 --format=float32le --rate=%2 --channels=1 --raw "
                                 "--latency-msec=500 --stream-name=daderuz-test-tone")
                      .arg(hz)
                      .arg(rate)
                      .arg(sink)});
    if (!player.waitForStarted(kRigReadyLimitMs))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kRigReadyLimitMs) {
        QProcess inputs;
        inputs.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        inputs.waitForFinished(5000);
        if (inputs.readAllStandardOutput().contains("daderuz-test-tone")) {
            QThread::msleep(500); // its first buffer is playing
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

} // namespace daderuz::test
