// The interface's symbol images: our own one-colour drawings in
// resources/icons/, named after the symbols the windows ask for
// ("stop.circle.fill"), compiled into the ui library under ":/icons/".
//
// A symbol is drawn scaled to fit a square with its aspect ratio kept and
// tinted in one colour, as a template image is. A name without a drawing
// gives an empty image (logged once per name), so a missing icon leaves a
// gap instead of failing the window.
//
// Main thread only (images are made on demand, not cached across threads).
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace daderuz::ui {

namespace symbols {
inline constexpr const char* kStopCircleFill = "stop.circle.fill";
inline constexpr const char* kPauseCircleFill = "pause.circle.fill";
inline constexpr const char* kPlayCircleFill = "play.circle.fill";
inline constexpr const char* kTrashFill = "trash.fill";
inline constexpr const char* kCheckmarkCircleFill = "checkmark.circle.fill";
inline constexpr const char* kXmarkCircleFill = "xmark.circle.fill";
inline constexpr const char* kMouseFill = "mouse.fill";
inline constexpr const char* kDisplay = "display";
inline constexpr const char* kArrowClockwiseCircleFill = "arrow.clockwise.circle.fill";
inline constexpr const char* kVideoFill = "video.fill";
inline constexpr const char* kVideoSlashFill = "video.slash.fill";
inline constexpr const char* kMicFill = "mic.fill";
inline constexpr const char* kMicSlashFill = "mic.slash.fill";
inline constexpr const char* kSpeakerWave3Fill = "speaker.wave.3.fill";
inline constexpr const char* kSpeakerSlashFill = "speaker.slash.fill";
inline constexpr const char* kFilm = "film";
inline constexpr const char* kPersonFill = "person.fill";
inline constexpr const char* kPersonCircleFill = "person.circle.fill";
inline constexpr const char* kRectangleDashed = "rectangle.dashed";
inline constexpr const char* kCheckmark = "checkmark";
inline constexpr const char* kHouseFill = "house.fill";
inline constexpr const char* kRecordCircleFill = "record.circle.fill";
inline constexpr const char* kArrowDownCircle = "arrow.down.circle";
inline constexpr const char* kGearshapeFill = "gearshape.fill";
inline constexpr const char* kInfoCircleFill = "info.circle.fill";
inline constexpr const char* kMessageFill = "message.fill";
inline constexpr const char* kPhoneFill = "phone.fill";
inline constexpr const char* kQrcode = "qrcode";
inline constexpr const char* kChevronLeft = "chevron.left";
// The timeline's zoom blocks, their menu and the playback buttons.
inline constexpr const char* kHandTapFill = "hand.tap.fill";
inline constexpr const char* kSparkles = "sparkles";
inline constexpr const char* kMagnifyingglass = "magnifyingglass";
inline constexpr const char* kTrash = "trash";
inline constexpr const char* kEye = "eye";
inline constexpr const char* kEyeSlash = "eye.slash";
inline constexpr const char* kBackwardEnd = "backward.end";
inline constexpr const char* kPlay = "play";
inline constexpr const char* kPause = "pause";
inline constexpr const char* kForwardEnd = "forward.end";
// The timeline band's toolbar.
inline constexpr const char* kMinusMagnifyingglass = "minus.magnifyingglass";
inline constexpr const char* kPlusMagnifyingglass = "plus.magnifyingglass";
// The export button.
inline constexpr const char* kSquareAndArrowUp = "square.and.arrow.up";
} // namespace symbols

// True when a drawing of `name` is built in.
[[nodiscard]] bool hasSymbol(const QString& name);

// `name` drawn in `colour`, fitted into a square of `side` logical pixels at
// the given device pixel ratio. Null when there is no such drawing.
[[nodiscard]] QPixmap symbolImage(const QString& name, int side, const QColor& colour, qreal devicePixelRatio = 1.0);

// A square that shows one symbol in one colour.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& name, int side, const QColor& colour, QWidget* parent = nullptr);

    void setSymbol(const QString& name, const QColor& colour);
    [[nodiscard]] const QString& symbolName() const { return m_name; }
    [[nodiscard]] const QColor& colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QColor m_colour;
};

} // namespace daderuz::ui
