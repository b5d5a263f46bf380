/*
 * Accepts only a valid http or https address and hands it, fully encoded, to a detached xdg-open;
 * false when refused or when the process cannot start.
 */
#include "ui/OpenUrl.h"

#include "base/Log.h"

#include <QProcess>

namespace daderuz::ui {

bool openUrl(const QUrl& url)
{
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        LOGW("Not opened: \"{}\" is not a web address", url.toString().toStdString());
        return false;
    }
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)})) {
        LOGW("The browser could not be started for {}", url.toString().toStdString());
        return false;
    }
    return true;
}

} // namespace daderuz::ui
