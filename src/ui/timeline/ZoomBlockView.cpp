/*
 * Draws and drives one zoom block on the zoom row. setBlock stores the block and its neighbours'
 * times, and relayout sizes the widget around the bar and places both resize handles. Painting
 * goes through ZoomBlockContent, whose label depends on the bar's width. Press, move and release
 * become either a selection through the view model or new times reported through onTimeUpdate. The
 * pressed, dragging and selected flags together start and stop the floating timer and the settle
 * back to rest.
 */
#include "ui/timeline/ZoomBlockView.h"

#include "project/LanguageManager.h"
#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/EditorDocument.h"
#include "ui/timeline/CursorAreaModifier.h"
#include "ui/timeline/ResizeHandle.h"
#include "ui/timeline/TimelineBars.h"
#include "ui/timeline/TimelineGeometry.h"
#include "ui/timeline/TimelineViewModel.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace daderuz::ui::timeline {

using project::TimelineZoomGroup;

namespace {

// Width thresholds in points for the face's label classes; zoomBlockLabel checks them from widest
// down, and a width of 60 or more also shows the resize handles.
constexpr double kFullLabelWidth = 120;
constexpr double kZoomFactorWidth = 60;
constexpr double kMagnifierWidth = 30;
// The least length a trim leaves a block.
constexpr double kMinimumBlockLength = 0.1;
constexpr int kLabelSymbolSide = 10;
constexpr double kLabelSpacing = 6;
constexpr double kIconTextSpacing = 2;
constexpr double kSeparatorHeight = 12;
constexpr int kSettleMs = 300;

// Widget coordinates must stay well inside what a widget can take.
int clampedPixel(double v)
{
    // Non-finite values give 0; finite ones are held within eight million either way, so 1e9
    // becomes 8000000.
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp(v, -8.0e6, 8.0e6));
}

QFont labelFont(QFont::Weight weight = QFont::Normal) { return pixelFont(10, weight); }

// One label part: a symbol and, when given, a text after it.
struct IconText {
    QString symbol;
    QString text;
    QFont font;

    [[nodiscard]] double width() const
    {
        // A symbol alone is 10 points wide; with text it is 10 + 2 + the text's advance in the
        // font.
        if (text.isEmpty())
            return kLabelSymbolSide;
        return kLabelSymbolSide + kIconTextSpacing + QFontMetricsF(font).horizontalAdvance(text);
    }

    void paint(QPainter& p, double left, double centerY) const
    {
        const QPixmap image = symbolImage(symbol, kLabelSymbolSide, Qt::white, p.device()->devicePixelRatioF());
        p.drawPixmap(QPointF(left, centerY - kLabelSymbolSide / 2.0), image);
        if (text.isEmpty())
            return;
        p.setFont(font);
        p.setPen(Qt::white);
        const QFontMetricsF metrics(font);
        // Puts the middle of ascent and descent on centerY: with ascent 9 and descent 3 the
        // baseline is centerY + 3.
        const double baseline = centerY + (metrics.ascent() - metrics.descent()) / 2;
        p.drawText(QPointF(left + kLabelSymbolSide + kIconTextSpacing, baseline), text);
    }
};

IconText zoomPart(const TimelineZoomGroup& scene, bool withText)
{
    return {QString::fromLatin1(symbols::kMagnifyingglass), withText ? zoomFactorText(scene.zoom) : QString(),
            labelFont(QFont::Medium)};
}

} // namespace

ZoomBlockLabel zoomBlockLabel(double blockWidth)
{
    // Checks from the widest class down: 130 gives full, 100 zoomFactor, 45 magnifier, 29.9 none.
    if (blockWidth >= kFullLabelWidth)
        return ZoomBlockLabel::full;
    if (blockWidth >= kZoomFactorWidth)
        return ZoomBlockLabel::zoomFactor;
    if (blockWidth >= kMagnifierWidth)
        return ZoomBlockLabel::magnifier;
    return ZoomBlockLabel::none;
}

bool showsResizeHandles(double blockWidth) { return blockWidth >= kZoomFactorWidth; }

QString zoomFactorText(float zoom) { return QString::asprintf("%.1fx", static_cast<double>(zoom)); }

std::optional<std::pair<double, double>> movedBlockTimes(double start, double end, double previousEnd,
                                                         double nextStart, double dt)
{
    const double newStart = start + dt;
    const double newEnd = end + dt;
    const double length = end - start;
    // Example: block 2–4 between neighbours at 1 and 6; dt 1 gives 3–5 unchanged, dt 3 gives 5–7
    // and is pushed back to 4–6, dt −2 gives 0–2 and is pushed to 1–3.
    if (previousEnd <= newStart && newEnd <= nextStart)
        return std::pair{newStart, newEnd};
    // The left neighbour is tested first, so a block that would cross both is set against
    // previousEnd.
    if (newStart < previousEnd)
        return std::pair{previousEnd, previousEnd + length};
    if (newEnd > nextStart)
        return std::pair{nextStart - length, nextStart};
    // Both tests above fail together only when a comparison involves NaN.
    return std::nullopt;
}

// ---- the face ----

void ZoomBlockContent::paint(QPainter& p, const QRectF& bar, const QRectF& exposed) const
{
    // The outline width is passed along so the repaint covers the stroke drawn half outside the
    // bar.
    const QRectF drawn = barPartNear(bar, exposed, kCornerRadius, kOutlineWidth);
    if (drawn.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(exposed);
    QPainterPath path;
    path.addRoundedRect(drawn, kCornerRadius, kCornerRadius);
    p.fillPath(path, blockColor);
    if (isSelected) {
        QPen pen(colors::systemBlue(), kOutlineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.strokePath(path, pen);
    }

    // Labels are centred on the whole bar, not on the drawn part, so they stay put while the clip
    // keeps each repaint inside the exposed area.
    const double centerX = bar.center().x();
    const double centerY = bar.center().y();
    switch (zoomBlockLabel(bar.width())) {
    case ZoomBlockLabel::none:
        break;
    case ZoomBlockLabel::magnifier: {
        const IconText icon = zoomPart(scene, false);
        icon.paint(p, centerX - icon.width() / 2, centerY);
        break;
    }
    case ZoomBlockLabel::zoomFactor: {
        const IconText zoomRow = zoomPart(scene, true);
        zoomRow.paint(p, centerX - zoomRow.width() / 2, centerY);
        break;
    }
    case ZoomBlockLabel::full: {
        const IconText kind{QString::fromLatin1(scene.isManual ? symbols::kHandTapFill : symbols::kSparkles),
                            project::localized(QString::fromLatin1(scene.isManual ? "manual_zoom" : "auto_zoom")),
                            labelFont()};
        const IconText zoomRow = zoomPart(scene, true);
        // Total width laid out before drawing: kind part, 6 spacing, 1-point separator, 6 spacing,
        // zoom part; with parts of 60 and 40 that is 113, so left starts at centerX − 56.5.
        const double total = kind.width() + kLabelSpacing + 1 + kLabelSpacing + zoomRow.width();
        double left = centerX - total / 2;
        kind.paint(p, left, centerY);
        left += kind.width() + kLabelSpacing;
        p.fillRect(QRectF(left, centerY - kSeparatorHeight / 2, 1, kSeparatorHeight),
                   QColor::fromRgbF(1, 1, 1, 0.3f));
        left += 1 + kLabelSpacing;
        zoomRow.paint(p, left, centerY);
        break;
    }
    }
    p.restore();
}

// ---- the menu ----

ZoomBlockMenu::ZoomBlockMenu(TimelineViewModel& viewModel, TimelineZoomGroup scene, QWidget* parent)
    : QMenu(parent), m_viewModel(viewModel), m_scene(std::move(scene))
{
    auto icon = [](const char* symbol) {
        return QIcon(symbolImage(QString::fromLatin1(symbol), 16, QColor(40, 40, 40)));
    };
    auto text = [](const char* key) { return project::localized(QString::fromLatin1(key)); };

    m_remove = addAction(icon(symbols::kTrash), text("remove"));
    m_toggle = addAction(icon(m_scene.isDisabled ? symbols::kEye : symbols::kEyeSlash),
                         text(m_scene.isDisabled ? "enable" : "disable"));
    m_enableAll = addAction(icon(symbols::kEye), text("enable_all"));
    m_disableAll = addAction(icon(symbols::kEyeSlash), text("disable_all"));

    // Each action is one edit of the document, which redraws and announces it.
    connect(m_remove, &QAction::triggered, this, [this] {
        if (const auto index = currentIndex())
            m_viewModel.deleteZoomGroup(*index);
    });
    connect(m_toggle, &QAction::triggered, this, [this] {
        if (const auto index = currentIndex())
            m_viewModel.document().requestToggleZoomBlockDisabled(*index);
    });
    connect(m_enableAll, &QAction::triggered, this,
            [this] { m_viewModel.document().requestAllZoomBlocksDisabled(false); });
    connect(m_disableAll, &QAction::triggered, this,
            [this] { m_viewModel.document().requestAllZoomBlocksDisabled(true); });
}

std::optional<std::ptrdiff_t> ZoomBlockMenu::currentIndex() const
{
    const auto& blocks = m_viewModel.document().zoomBlocks().get();
    // The first block whose id equals the copied id; its offset from begin is the index passed to
    // the edits.
    const auto it = std::ranges::find(blocks, m_scene.id, &TimelineZoomGroup::id);
    if (it == blocks.end())
        return std::nullopt;
    return it - blocks.begin();
}

// ---- the block ----

ZoomBlockView::ZoomBlockView(TimelineViewModel& viewModel, QWidget* parent)
    : QWidget(parent),
      m_viewModel(viewModel),
      m_leftHandle(new ResizeHandle(viewModel, true, this)),
      m_rightHandle(new ResizeHandle(viewModel, false, this))
{
    setMouseTracking(false);
    m_animationTimer.setInterval(kFloatIntervalMs);
    connect(&m_animationTimer, &QTimer::timeout, this, &ZoomBlockView::floatTick);
    m_settle.setDuration(kSettleMs);
    m_settle.setEasingCurve(QEasingCurve::OutBack);
    connect(&m_settle, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_drawnOffset = v.toDouble();
        update();
    });

    // Each handle reports only its own edge; the other edge comes from the block as last set.
    m_leftHandle->onTimeUpdate = [this](double t) {
        if (onTimeUpdate)
            onTimeUpdate(t, m_scene.endTime);
    };
    m_rightHandle->onTimeUpdate = [this](double t) {
        if (onTimeUpdate)
            onTimeUpdate(m_scene.startTime, t);
    };
    m_leftHandle->installEventFilter(this);
    m_rightHandle->installEventFilter(this);

    connect(&viewModel, &TimelineViewModel::selectedZoomGroupIdChanged, this,
            &ZoomBlockView::selectionMayHaveChanged);
    // The full label names the kind of zoom in the interface's language.
    project::LanguageManager::observeLanguage(this, [this] { update(); });
    updateCursor();
}

void ZoomBlockView::setBlock(const TimelineZoomGroup& scene, double trackContentHeight, double trackHeight,
                             double previousEndTime, double nextStartTime, std::ptrdiff_t index)
{
    // Disabled, manual and zoom are the fields the face draws besides the times; a change in them
    // asks for a repaint even when relayout only moves the widget.
    const bool looksChanged = scene.isDisabled != m_scene.isDisabled || scene.isManual != m_scene.isManual ||
                              scene.zoom != m_scene.zoom;
    m_scene = scene;
    m_trackContentHeight = trackContentHeight;
    m_trackHeight = trackHeight;
    m_previousEndTime = previousEndTime;
    m_nextStartTime = nextStartTime;
    m_index = index;
    relayout();
    if (looksChanged)
        update();
    // The block's id may differ from before, so the selection flag and the floating are checked
    // again.
    selectionMayHaveChanged();
}

double ZoomBlockView::blockWidth() const { return xForTime(m_scene.endTime - m_scene.startTime, m_viewModel.scale()); }

double ZoomBlockView::startX() const { return xForTime(m_scene.startTime, m_viewModel.scale()); }

void ZoomBlockView::relayout()
{
    // The widget runs from floor(startX − 2) to ceil(endX + 2): startX 100.3 and width 50 give
    // left 98 and right 153, so 55 points wide, never less than 1.
    m_exactLeft = startX() - kSideRoom;
    const int left = clampedPixel(std::floor(m_exactLeft));
    const int right = clampedPixel(std::ceil(endX() + kSideRoom));
    const QRect wanted(left, 0, std::max(1, right - left), clampedPixel(std::ceil(m_trackHeight)));
    // An unchanged geometry still gets a repaint, since the bar's fractional position inside it
    // may have changed.
    if (wanted != geometry())
        setGeometry(wanted);
    else
        update();
    // Handles are placed after setGeometry because their positions are measured from the widget's
    // new x().
    placeHandles();
}

void ZoomBlockView::placeHandles()
{
    const bool shown = showsResizeHandles(blockWidth());
    const double startInView = startX() - x();
    const double endInView = endX() - x();
    const double half = ResizeHandle::kWidth / 2.0;
    // The bounds handed to the handles are the neighbours and the other edge less 0.1 s: for a
    // block 2–5 the left handle gets previousEnd to 4.9, the right 2.1 to nextStart.
    m_leftHandle->setValues(m_scene.startTime, m_trackContentHeight, m_previousEndTime,
                            m_scene.endTime - kMinimumBlockLength, m_index);
    m_rightHandle->setValues(m_scene.endTime, m_trackContentHeight, m_scene.startTime + kMinimumBlockLength,
                             m_nextStartTime, m_index);
    // Each handle is placed half a handle width inside its edge, at the row's vertical middle.
    m_leftHandle->placeAt(startInView + half, m_trackHeight / 2);
    m_rightHandle->placeAt(endInView - half, m_trackHeight / 2);
    m_leftHandle->setVisible(shown);
    m_rightHandle->setVisible(shown);
    if (shown) {
        m_leftHandle->raise();
        m_rightHandle->raise();
    }
}

QRectF ZoomBlockView::barRect() const
{
    // x is relative to the widget and y includes the floating or settling offset, so the hit area
    // moves with the drawn bar.
    return QRectF(startX() - x(), (m_trackHeight - m_trackContentHeight) / 2 + m_drawnOffset, blockWidth(),
                  m_trackContentHeight);
}

QColor zoomBlockColor(bool isDisabled) { return colors::withAlpha(colors::accentGreen(), isDisabled ? 0.3 : 0.8); }

QColor ZoomBlockView::blockColor() const { return zoomBlockColor(m_scene.isDisabled); }

ZoomBlockMenu* ZoomBlockView::makeMenu() { return new ZoomBlockMenu(m_viewModel, m_scene, this); }

void ZoomBlockView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    ZoomBlockContent{m_scene, m_isSelected, blockColor()}.paint(p, barRect(), event->rect());
}

QPointF ZoomBlockView::ownPosition(const QMouseEvent* event) const
{
    // Row coordinates minus the block's start: widget at x 98, pointer at 10 and startX 100.3 give
    // 7.7.
    return event->position() + QPointF(pos()) - QPointF(startX(), 0);
}

void ZoomBlockView::mousePressEvent(QMouseEvent* event)
{
    // Ignored presses go on to the row; only the left button on the drawn bar starts a press.
    if (event->button() != Qt::LeftButton || !barRect().contains(event->position())) {
        event->ignore();
        return;
    }
    m_drag.press(ownPosition(event));
    setLongPressed(true);
}

void ZoomBlockView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_drag.isPressed() || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    const QPointF location = ownPosition(event);
    const PointerDrag::Step step = m_drag.move(location);
    if (step == PointerDrag::Step::none)
        return;
    if (step == PointerDrag::Step::started) {
        // Past the long press's reach: the press is over, the move begins.
        setLongPressed(false);
        setDragging(true);
        m_viewModel.selectZoomGroup(m_index);
    }
    // ownPosition is measured from the block's current start, which moves as new times come back,
    // so dt is how far the pointer now is from its grab point: grabbed 20 points in and now 50
    // points in asks for a move by 30 points' worth of time.
    const double dt = timeForX(location.x() - m_drag.startLocation().x(), m_viewModel.scale());
    const auto times = movedBlockTimes(m_scene.startTime, m_scene.endTime, m_previousEndTime, m_nextStartTime, dt);
    if (times && onTimeUpdate)
        onTimeUpdate(times->first, times->second);
}

void ZoomBlockView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_drag.isPressed()) {
        event->ignore();
        return;
    }
    const bool moved = m_drag.release();
    setLongPressed(false);
    if (moved)
        setDragging(false);
    else
        m_viewModel.selectZoomGroup(m_index);
}

void ZoomBlockView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!barRect().contains(event->pos())) {
        event->ignore();
        return;
    }
    ZoomBlockMenu* menu = makeMenu();
    // The menu deletes itself once closed, and popup returns without waiting for a choice.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool ZoomBlockView::eventFilter(QObject* watched, QEvent* event)
{
    // The block keeps its handles' hover flags.
    if (watched == m_leftHandle || watched == m_rightHandle) {
        auto* handle = static_cast<ResizeHandle*>(watched);
        if (event->type() == QEvent::Enter)
            handle->setHovered(true);
        else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
            handle->setHovered(false);
    }
    // The event is not consumed, so the handle still receives it.
    return QWidget::eventFilter(watched, event);
}

// ---- pressing, dragging and floating ----

void ZoomBlockView::setLongPressed(bool pressed)
{
    if (pressed == m_isLongPressed)
        return;
    m_isLongPressed = pressed;
    updateCursor();
    // Letting go resumes floating only for a selected block that is not being dragged.
    if (pressed)
        stopFloatAnimation();
    else if (m_isSelected && !m_isDragging)
        startFloatAnimation();
}

void ZoomBlockView::setDragging(bool dragging)
{
    if (dragging == m_isDragging)
        return;
    m_isDragging = dragging;
    if (dragging)
        stopFloatAnimation();
    else if (m_isSelected && !m_isLongPressed)
        startFloatAnimation();
}

void ZoomBlockView::selectionMayHaveChanged()
{
    const auto& selected = m_viewModel.selectedZoomGroupId();
    // The selected id is a QString and the block's id a std::string, so they are compared as
    // std::string.
    const bool isSelected = selected.has_value() && selected->toStdString() == m_scene.id;
    if (isSelected == m_isSelected)
        return;
    m_isSelected = isSelected;
    update();
    // Selected and at rest starts floating; anything else stops it and eases the bar home.
    if (isSelected && !m_isLongPressed && !m_isDragging)
        startFloatAnimation();
    else
        stopFloatAnimation();
}

void ZoomBlockView::startFloatAnimation()
{
    if (m_isLongPressed || m_isDragging)
        return;
    m_animationTimer.stop();
    m_animationTimer.start();
}

void ZoomBlockView::stopFloatAnimation()
{
    m_animationTimer.stop();
    // The floating value resets at once, while the drawn offset eases from where it is to 0 over
    // the settle.
    m_verticalOffset = 0;
    m_settle.stop();
    if (m_drawnOffset != 0) {
        m_settle.setStartValue(m_drawnOffset);
        m_settle.setEndValue(0.0);
        m_settle.start();
    }
}

void ZoomBlockView::floatTick()
{
    // Phase rises 0.1 per 16 ms tick, so one up-and-down cycle takes about 63 ticks, roughly one
    // second, between −2 and +2 points.
    m_animationPhase += kFloatPhaseStep;
    m_verticalOffset = kFloatAmplitude * std::sin(m_animationPhase);
    // A running settle is stopped so it cannot overwrite the floating's offset.
    m_settle.stop();
    m_drawnOffset = m_verticalOffset;
    update();
}

void ZoomBlockView::updateCursor()
{
    CursorAreaModifier::apply(*this, m_isLongPressed ? CursorAreaModifier::closedHandCursor()
                                                     : CursorAreaModifier::openHandCursor());
}

} // namespace daderuz::ui::timeline
