// The fixture of recordings whose sound server the test holds (SIGSTOP):
// they run on servers of their own (the suite's "…Rigs" test starts them
// there, see expectPassingOnOwnServers), so the held server is nobody
// else's. A microphone source "mic" is made on that server, the moving
// screen runs without sound of its own, and the notices the recorder gives
// the user are kept. `Base` is ::testing::Test or a TestWithParam.
#pragma once

#include "base/EventPump.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"
#include "record/RecordEngine.h"
#include "shell/WindowManager.h"
#include "support/OwnSoundServer.h"
#include "support/OwnXServer.h"
#include "support/RecordingDriver.h"
#include "support/TestEnv.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace daderuz::test {

template <class Base>
class HeldSoundServerRecording : public Base {
protected:
    void SetUp() override
    {
        if (!OwnXServer::runningOnOwnDisplay())
            GTEST_SKIP() << "runs on servers of its own (the suite's Rigs test)";
        base::registerLaunchDefaults();
        const auto pid = OwnSoundServer::processIdInUse();
        ASSERT_TRUE(pid) << "no sound server of our own to hold";
        m_soundPid = static_cast<pid_t>(*pid);
        m_micSink = OwnSoundServer::loadModule("module-null-sink sink_name=micsrc");
        m_micSource = OwnSoundServer::loadModule("module-remap-source source_name=mic master=micsrc.monitor");
        ASSERT_GE(m_micSink, 0);
        ASSERT_GE(m_micSource, 0);
        // No sound from the helper: it would wait on a held server, and the
        // tests' own sound is the only sound they judge.
        ASSERT_TRUE(m_screen.start({QStringLiteral("--no-audio")}));
        m_tokens.push_back(countPosts(base::notifications::kRecordingStarted, m_started));
        record::RecordEngine::shared().setUserNotifier(
            [this](const QString&, const QString& message) { m_notices << message; });
        shell::WindowManager::shared().showRecordingControlBar(QStringLiteral("00:00:00"));
        pumpFor(100);
    }
    void TearDown() override
    {
        letServerGo();
        cancelRecordingAndCloseWindows();
        record::RecordEngine::shared().setUserNotifier({});
        for (int module : {m_micSource, m_micSink})
            if (module >= 0)
                run("pactl unload-module " + std::to_string(module) + " 2>/dev/null");
        pumpFor(50);
    }

    void letServerGo() const
    {
        if (m_soundPid > 0)
            ::kill(m_soundPid, SIGCONT);
    }
    [[nodiscard]] int noticesOf(const char* key) const
    {
        return static_cast<int>(m_notices.filter(project::localized(QString::fromLatin1(key))).size());
    }

    pid_t m_soundPid = -1;
    int m_micSink = -1;
    int m_micSource = -1;
    MovingScreen m_screen;
    std::vector<base::NotificationCenter::Token> m_tokens;
    int m_started = 0;
    QStringList m_notices;
};

} // namespace daderuz::test
