// Drives the desktop painter (dz_desktop_painter, whose path a target gets
// from daderuz_use_desktop_painter): another program that sets the root's
// background and maps windows, on the display named by DISPLAY or given to
// start(). The program itself includes this header for the checker's colours.
#pragma once

#include <cstdint>

#ifdef DZ_DESKTOP_PAINTER
#include "support/TestEnv.h"

#include <QProcess>
#include <QString>

#include <optional>
#endif

namespace daderuz::test {

// 0xRRGGBB of the checker of squares `side` wide, colour `a` at the corner.
inline uint32_t checkerAt(uint32_t a, uint32_t b, int side, int x, int y)
{
    return ((x / side + y / side) % 2 == 0) ? a : b;
}

#ifdef DZ_DESKTOP_PAINTER
class DesktopPainter {
public:
    // `display` empty: this process's DISPLAY.
    bool start(const QString& display = {})
    {
        if (!display.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), display);
            m_process.setProcessEnvironment(env);
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(DZ_DESKTOP_PAINTER), {});
        return m_process.waitForStarted(10000);
    }
    // Its pixmaps and windows go with it.
    ~DesktopPainter() { stopProcess(&m_process); }
    // Sends a command and waits for its answer (empty when none came).
    QString command(const QString& line)
    {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(10000))
                return {};
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // A window of this program; its id, or nullopt.
    std::optional<uint32_t> window(int x, int y, int w, int h, uint32_t rgb)
    {
        const QString answer = command(QStringLiteral("window %1 %2 %3 %4 %5").arg(x).arg(y).arg(w).arg(h).arg(hex(rgb)));
        if (!answer.startsWith(QLatin1String("window ")))
            return std::nullopt;
        return answer.mid(7).toUInt();
    }
    static QString hex(uint32_t rgb) { return QStringLiteral("%1").arg(rgb, 6, 16, QLatin1Char('0')); }

private:
    QProcess m_process;
};
#endif

} // namespace daderuz::test
