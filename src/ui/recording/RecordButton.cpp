/*
 * Draws the main window's start button as a green rounded bar whose content is rebuilt from the
 * view model. rebuild reads the button form and the enabled state, then picks a localized text key
 * and a symbol. It shows the loading indicator for the two waiting forms. Both the model's changed
 * signal and a language change call rebuild, and clicks go to the model's recordButtonTapped.
 * placeSpinner positions the indicator from the current text, and paintEvent starts the text right
 * after that position.
 */
#include "ui/recording/RecordButton.h"

#include "project/LanguageManager.h"
#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/recording/LoadingIndicator.h"

#include <QPainter>
#include <QPainterPath>

namespace daderuz::ui {

namespace {

constexpr int kSpacing = 8;
using Form = MainWindowViewModel::ButtonForm;

} // namespace

RecordButton::RecordButton(MainWindowViewModel& model, QWidget* parent)
    : QAbstractButton(parent), m_model(model), m_spinner(new LoadingIndicator(this))
{
    setObjectName(QStringLiteral("startButton"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(headlineFont());
    setCursor(Qt::PointingHandCursor);
    m_spinner->hide();
    // The button only reports the tap; what it does is decided by the model, and the button's look
    // changes only when the model signals changed.
    connect(this, &QAbstractButton::clicked, &m_model, &MainWindowViewModel::recordButtonTapped);
    connect(&m_model, &MainWindowViewModel::changed, this, &RecordButton::rebuild);
    project::LanguageManager::observeLanguage(this, [this] { rebuild(); });
}

QSize RecordButton::sizeHint() const { return {200, kHeight}; }

void RecordButton::rebuild()
{
    m_form = m_model.startButtonForm();
    setEnabled(m_model.isStartButtonEnabled());
    QString key;
    m_symbol.clear();
    // The preparing form sets no key, so it shows the spinner alone; checkingForUpdates shows the
    // spinner followed by its text.
    switch (m_form) {
    case Form::checkingForUpdates:
        key = QStringLiteral("checking_for_updates");
        break;
    case Form::preparing:
        break;
    case Form::stopRecording:
        key = QStringLiteral("stop_recording");
        m_symbol = QString::fromLatin1(symbols::kStopCircleFill);
        m_symbolColour = iconColour();
        break;
    case Form::updateRequired:
        key = QStringLiteral("update_required_to_continue");
        m_symbol = QString::fromLatin1(symbols::kArrowDownCircle);
        // No colour of its own: the surrounding foreground.
        m_symbolColour = palette().color(QPalette::ButtonText);
        break;
    case Form::startRecording:
        key = QStringLiteral("start_recording");
        m_symbol = QString::fromLatin1(symbols::kRecordCircleFill);
        m_symbolColour = iconColour();
        break;
    }
    // An empty key gives empty text, which placeSpinner and paintEvent treat as zero width.
    setText(key.isEmpty() ? QString() : project::localized(key));
    const bool spinning = m_form == Form::checkingForUpdates || m_form == Form::preparing;
    m_spinner->setVisible(spinning);
    // Runs after setText because the spinner's position depends on the new text width.
    placeSpinner();
    update();
}

void RecordButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    placeSpinner();
}

void RecordButton::placeSpinner()
{
    const int side = LoadingIndicator::kSide;
    // Centres the spinner and the text as one group: with width W, indicator side s and text
    // advance t, the spinner's x is (W - s - t - kSpacing) / 2. With no text it is (W - s) / 2,
    // which puts it alone in the middle.
    const int textWidth = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text()) + kSpacing;
    m_spinner->move((width() - side - textWidth) / 2, (height() - side) / 2);
}

void RecordButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    // The bar keeps kHeight and is vertically centred even when the widget is given more height.
    bar.addRoundedRect(QRectF(0, (height() - kHeight) / 2.0, width(), kHeight), kCornerRadius, kCornerRadius);
    p.fillPath(bar, colors::accentGreen());

    const int textWidth = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text());
    // Three layouts: after a visible spinner the text follows it; with a symbol, the symbol, gap
    // and text are centred as one group; otherwise the text alone is centred.
    int x = 0;
    if (m_spinner->isVisible())
        x = m_spinner->x() + LoadingIndicator::kSide + kSpacing;
    else if (!m_symbol.isEmpty())
        x = (width() - kSymbolSide - kSpacing - textWidth) / 2;
    else
        x = (width() - textWidth) / 2;
    // The symbol is skipped while the spinner shows, even when m_symbol is set.
    if (!m_spinner->isVisible() && !m_symbol.isEmpty()) {
        p.drawPixmap(x, (height() - kSymbolSide) / 2,
                     symbolImage(m_symbol, kSymbolSide, m_symbolColour, devicePixelRatioF()));
        x += kSymbolSide + kSpacing;
    }
    if (!text().isEmpty()) {
        p.setPen(Qt::white);
        p.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

} // namespace daderuz::ui
