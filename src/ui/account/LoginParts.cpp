/*
 * Helpers that build parts of the login window, each a new widget parented to the one given and
 * returned for the caller to lay out. Colours reach widgets as style-sheet fragments from
 * colorStyle, failure messages join a localized key with the service's own reason, and the two
 * links pass account addresses to openUrl when clicked.
 */
#include "ui/account/LoginParts.h"

#include "account/AccountClient.h"
#include "account/LoginFailure.h"
#include "project/LanguageManager.h"
#include "ui/account/FailureLabel.h"
#include "ui/OpenUrl.h"
#include "ui/common/AppIconImage.h"
#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace daderuz::ui::login {

QString colorStyle(const QColor& c)
{
    // An invalid colour gives an empty fragment, so makeSymbolButton's QColor() leaves the button
    // its usual text colour.
    if (!c.isValid())
        return {};
    // Opaque red (255, 0, 0, 255) gives "color: rgba(255, 0, 0, 255);".
    return QStringLiteral("color: rgba(%1, %2, %3, %4);").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QString failureText(const account::LoginFailure& failure)
{
    using Kind = account::LoginFailure::Kind;
    // Kept as the default so any kind the switch does not list still gets a message.
    const char* key = "login_failed";
    switch (failure.kind) {
    case Kind::serviceUnreachable: key = "login_service_unreachable"; break;
    case Kind::qrCodeUnavailable: key = "login_qr_unavailable"; break;
    case Kind::phoneNumberInvalid: key = "login_phone_invalid"; break;
    case Kind::codeMissing: key = "login_code_missing"; break;
    case Kind::codeSendFailed: key = "login_code_send_failed"; break;
    case Kind::loginFailed: key = "login_failed"; break;
    }
    QString text = project::localized(QString::fromLatin1(key));
    // The service's reason wins; only without one, and when the reply could not be read, is the
    // unreadable note added on a second line.
    if (!failure.serviceReason.isEmpty())
        text += QLatin1Char('\n') + failure.serviceReason;
    else if (failure.replyUnreadable)
        text += QLatin1Char('\n') + project::localized(QStringLiteral("login_reply_unreadable"));
    return text;
}

QWidget* makeFailureColumn(QWidget* parent, int lineRoom, int spacing, FailureLabel** failureLabel)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // The label's height limit equals its fixed height, so the lines it keeps always fit the room
    // reserved.
    auto* label = new FailureLabel(column, kWidth - 40, lineRoom);
    label->setFixedHeight(lineRoom);
    // Keeping its size when hidden holds the column's height constant, so nearby controls do not
    // shift when a failure appears or clears.
    QSizePolicy keepRoom = label->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    label->setSizePolicy(keepRoom);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    *failureLabel = label;
    return column;
}

QWidget* makeHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 20, 0, 0);
    row->setSpacing(8);
    row->addStretch();
    auto* icon = new QLabel(header);
    icon->setFixedSize(32, 32);
    icon->setPixmap(appIconImage(32, icon->devicePixelRatioF()));
    row->addWidget(icon);
    auto* name = new QLabel(QStringLiteral("Daderuz"), header);
    name->setFont(pixelFont(24));
    row->addWidget(name);
    row->addStretch();
    return header;
}

QPushButton* makeTextButton(const QString& text, int pixelSize, const QColor& color, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // With no border, padding or background, the flat button reads as coloured text.
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(pixelFont(pixelSize));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; background: transparent; %1 }")
                              .arg(colorStyle(color)));
    return button;
}

QPushButton* makeSymbolButton(const QString& symbol, const QString& text, QWidget* parent)
{
    // Only the 16-pixel green symbol is tinted; the text keeps its default colour.
    auto* button = makeTextButton(text, 13, QColor(), parent);
    button->setIcon(QIcon(symbolImage(symbol, 16, colors::systemGreen(), button->devicePixelRatioF())));
    button->setIconSize(QSize(16, 16));
    return button;
}

QWidget* makeAgreementLine(const QString& privacyText, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 20);
    row->setSpacing(4);
    row->addStretch();
    auto* lead = new QLabel(QStringLiteral("登录即表示同意"), line);
    lead->setFont(pixelFont(12));
    lead->setStyleSheet(colorStyle(colors::secondaryLabel()));
    row->addWidget(lead);
    auto* terms = makeTextButton(QStringLiteral("服务条款"), 12, colors::systemGreen(), line);
    terms->setObjectName(QStringLiteral("termsLink"));
    // The address is fetched at click time, and openUrl opens only http and https addresses.
    QObject::connect(terms, &QPushButton::clicked, [] { openUrl(account::termsOfServiceUrl()); });
    row->addWidget(terms);
    auto* andLabel = new QLabel(QStringLiteral("和"), line);
    andLabel->setFont(pixelFont(12));
    andLabel->setStyleSheet(colorStyle(colors::secondaryLabel()));
    row->addWidget(andLabel);
    auto* privacy = makeTextButton(privacyText, 12, colors::systemGreen(), line);
    privacy->setObjectName(QStringLiteral("privacyLink"));
    QObject::connect(privacy, &QPushButton::clicked, [] { openUrl(account::privacyPolicyUrl()); });
    row->addWidget(privacy);
    row->addStretch();
    return line;
}

} // namespace daderuz::ui::login
