/*
 * Draws and drives the timeline's zoom row. The document's block-list observer re-indexes the
 * blocks, syncs the views and recomputes the free gaps. syncBlocks gives a ZoomBlockView to each
 * block near the shown stretch, up to kMaxBlockViews, and leaves the rest to paintEvent, which
 * batches their faces. Changes of scale, duration or selection, moves of the row's parent and
 * resizes of the viewport also resync the views. While the pointer is over the row and the preview
 * time lies in a gap, a PreviewBlockView ghost marks where a click would add a block through the
 * document.
 */
#include "ui/timeline/ZoomTrack.h"

#include "project/LanguageManager.h"
#include "ui/common/Fonts.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/EditorDocument.h"
#include "ui/timeline/TimelineBars.h"
#include "ui/timeline/TimelineContent.h"
#include "ui/timeline/TimelineGeometry.h"
#include "ui/timeline/TimelineViewModel.h"
#include "ui/timeline/ZoomBlockView.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace daderuz::ui::timeline {

using project::TimelineZoomGroup;

namespace {

int pixel(double v)
{
    // Non-finite input reads as 0. Clamping to ±8e6 keeps the int cast in range: 1e12 becomes
    // 8000000.
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp(v, -8.0e6, 8.0e6));
}

// The plain faces (no label, no outline) of one fill colour, added to their
// picture (ZoomTrackCoverage.h): what one antialiased fill of them all would
// draw (the winding rule keeps overlapping faces filled). Faces at most
// kRunWidth wide (their corners under a point) that reach into the pixel
// column where the one before ends make one run, drawn as its first and last
// faces and the band between their middles: a crowd of blocks under a point
// each costs one shape per stretch, and only the sliver of a column between
// two of them changes. Faces come in the order of their starts.
class PlainFaceBatch {
public:
    static constexpr double kRunWidth = 2;

    // The picture must outlive the batch. finish() must run before the picture is drawn, or the
    // last run is never added.
    explicit PlainFaceBatch(ZoomTrackCoverage& picture) : m_picture(picture) {}

    void add(const QRectF& face)
    {
        if (face.isEmpty())
            return;
        // Faces 10.2–11.0, 10.8–11.5 and 11.3–12.9 make one run. Each left column (10, 10, 11) is
        // at or before the column of the furthest right edge so far (11, then 11). The third face
        // becomes the run's end, and the band joins the centres 10.6 and 12.1.
        if (m_run && face.width() <= kRunWidth && std::floor(face.left()) <= std::floor(m_run->second.right())) {
            if (face.right() > m_run->second.right())
                m_run->second = face;
            return;
        }
        // A face that cannot join closes the current run and opens its own.
        endRun();
        m_run = std::pair{face, face};
        if (face.width() > kRunWidth)
            endRun(); // a wider face stands alone
    }

    void finish() { endRun(); }

private:
    void endRun()
    {
        if (!m_run)
            return;
        constexpr double radius = ZoomBlockContent::kCornerRadius;
        const auto [first, last] = *m_run;
        // The run is cleared before drawing, so it is added only once.
        m_run.reset();
        m_picture.addRoundedRect(first, radius);
        // A one-face run is drawn as one rounded rectangle. Otherwise the square-cornered band
        // between the two centres covers the inner corners, and only the outer rounded corners of
        // the first and last faces remain.
        if (last != first) {
            m_picture.addRoundedRect(last, radius);
            m_picture.addRoundedRect(
                QRectF(QPointF(first.center().x(), first.top()), QPointF(last.center().x(), last.bottom())), 0);
        }
    }

    ZoomTrackCoverage& m_picture;
    // The run being gathered: its first face and the one reaching furthest.
    std::optional<std::pair<QRectF, QRectF>> m_run;
};

} // namespace

// ---- the ghost block ----

PreviewBlockView::PreviewBlockView(TimelineViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    // The row under the ghost gets the hover moves and the press and release that add the block.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_fade.setDuration(kFadeMs);
    m_fade.setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step stores the fade's value (0 hidden, 1 shown) and repaints.
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_shown = v.toDouble();
        update();
    });
}

void PreviewBlockView::setBlock(double startTime, double minTimeInterval, double trackContentHeight,
                                double trackHeight)
{
    m_startTime = startTime;
    m_minTimeInterval = minTimeInterval;
    m_trackContentHeight = trackContentHeight;
    m_trackHeight = trackHeight;
    relayout();
}

void PreviewBlockView::setActivePlayHead(PlayHeadType activePlayHead)
{
    // The ghost shows only while the preview play head is the active one. The fade restarts from
    // the current value, so a reversal midway continues from where it is.
    m_isVisible = activePlayHead == PlayHeadType::preview;
    m_fade.stop();
    m_fade.setStartValue(m_shown);
    m_fade.setEndValue(m_isVisible ? 1.0 : 0.0);
    m_fade.start();
}

void PreviewBlockView::setRefused(bool refused)
{
    // An unchanged state skips the repaint.
    if (refused == m_isRefused)
        return;
    m_isRefused = refused;
    update();
}

PreviewBlockLook PreviewBlockView::look() const { return previewBlockLook(m_viewModel.scale(), m_minTimeInterval); }

void PreviewBlockView::relayout()
{
    const double left = xForTime(m_startTime, m_viewModel.scale());
    const double right = left + look().width;
    // The widget covers the block plus a pixel on each side, rounded outwards, so antialiased
    // edges stay inside it. Left 100.4 and width 40 give x 99 and width 142 − 99 = 43.
    const int l = pixel(std::floor(left) - 1);
    const int r = pixel(std::ceil(right) + 1);
    setGeometry(l, 0, std::max(1, r - l), pixel(std::ceil(m_trackHeight)));
    update();
}

QRectF PreviewBlockView::blockRect() const
{
    const double w = look().width;
    // Subtracting the widget's x gives the block in the widget's own coordinates; it is centred
    // vertically in the track.
    const double centerX = xForTime(m_startTime, m_viewModel.scale()) + w / 2 - x();
    return QRectF(centerX - w / 2, m_trackHeight / 2 - m_trackContentHeight / 2, w, m_trackContentHeight);
}

void PreviewBlockView::paintEvent(QPaintEvent*)
{
    // When fully faded out, nothing is drawn.
    if (m_shown <= 0)
        return;
    const PreviewBlockLook l = look();
    const QRectF block = blockRect();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(std::min(1.0, m_shown));
    // The ghost grows about its centre from 95 % to full size as it fades in. At 0.5 it is drawn
    // at half opacity and 97.5 % size.
    const double s = 0.95 + 0.05 * m_shown;
    p.translate(block.center());
    p.scale(s, s);
    p.translate(-block.center());

    QPainterPath path;
    path.addRoundedRect(block, l.cornerRadius, l.cornerRadius);
    const QColor fill = m_isRefused ? colors::systemGray() : colors::accentGreen();
    p.fillPath(path, fill);
    // The outline has the fill's colour, so it only thickens the edge.
    QPen outline(fill, l.outlineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    p.strokePath(path, outline);

    // The "+" takes its size from the look, at least 1 pixel. A refused ghost is grey, with the
    // sign at half opacity.
    QFont font = pixelFont(std::max(1, static_cast<int>(std::lround(l.labelSize))), QFont::Medium);
    p.setFont(font);
    p.setPen(m_isRefused ? colors::withAlpha(Qt::white, 0.5) : QColor(Qt::white));
    p.drawText(block, Qt::AlignCenter, QStringLiteral("+"));
}

// ---- the row ----

ZoomTrack::ZoomTrack(TimelineViewModel& viewModel, double trackHeight, double trackContentHeight, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_trackHeight(trackHeight), m_trackContentHeight(trackContentHeight)
{
    // The height is fixed in whole pixels, rounded up from the track height.
    setFixedHeight(pixel(std::ceil(trackHeight)));
    // Hover moves tell which block is under the pointer in a crowded stretch.
    setAttribute(Qt::WA_Hover);
    // indexBlocks runs before syncBlocks, which searches with the running ends it builds; the gap
    // computation follows and moves the ghost. The observer calls back into this row, so it is
    // removed in the destructor.
    m_scenesObserver = viewModel.document().zoomBlocks().onChange([this] {
        indexBlocks();
        syncBlocks();
        computeGaps();
    });
    // In a crowded stretch the selected block is one of the few with a view.
    connect(&viewModel, &TimelineViewModel::selectedZoomGroupIdChanged, this, [this] {
        if (m_isCrowded)
            syncBlocks();
    });
    // A new scale moves every block, so the views and the ghost are laid out again.
    connect(&viewModel, &TimelineViewModel::scaleChanged, this, &ZoomTrack::relayoutBlocks);
    connect(&viewModel, &TimelineViewModel::durationChanged, this, &ZoomTrack::syncBlocks);
    connect(&viewModel, &TimelineViewModel::changed, this, &ZoomTrack::syncBlocks);
    // A move of the parent or a resize of the parent's parent changes the shown stretch, so both
    // are watched.
    watchAncestors();
    // No gaps are computed here; the first ones come after the first show.
    indexBlocks();
    syncBlocks();
}

ZoomTrack::~ZoomTrack() { m_viewModel.document().zoomBlocks().removeObserver(m_scenesObserver); }

void ZoomTrack::setTrackHeights(double trackHeight, double trackContentHeight)
{
    // Unchanged heights do nothing; otherwise the views and the ghost take the new ones.
    if (trackHeight == m_trackHeight && trackContentHeight == m_trackContentHeight)
        return;
    m_trackHeight = trackHeight;
    m_trackContentHeight = trackContentHeight;
    setFixedHeight(pixel(std::ceil(trackHeight)));
    syncBlocks();
    updatePreview();
}

void ZoomTrack::setActivePlayHead(PlayHeadType activePlayHead)
{
    if (activePlayHead == m_activePlayHead)
        return;
    m_activePlayHead = activePlayHead;
    // A ghost made later takes the play head in updatePreview.
    if (m_preview)
        m_preview->setActivePlayHead(activePlayHead);
}

void ZoomTrack::setCurrentPreviewTime(double seconds)
{
    m_currentPreviewTime = seconds;
    updatePreview();
}

std::vector<ZoomBlockView*> ZoomTrack::blockViews() const
{
    std::vector<ZoomBlockView*> views;
    for (const auto& [key, view] : m_blocks)
        views.push_back(view);
    // The map is keyed by identity, so the views are sorted back into list order.
    std::ranges::sort(views, {}, &ZoomBlockView::index);
    return views;
}

ZoomBlockView* ZoomTrack::blockView(const std::string& id) const
{
    // Keys of repeated identities carry a "#n" suffix, so a plain identity finds the first of
    // them.
    const auto it = m_blocks.find(id);
    return it == m_blocks.end() ? nullptr : it->second;
}

QSize ZoomTrack::sizeHint() const
{
    // The row is wide enough for the whole project at the current scale.
    return {pixel(std::ceil(xForTime(m_viewModel.duration(), m_viewModel.scale()))),
            pixel(std::ceil(m_trackHeight))};
}

void ZoomTrack::computeGaps()
{
    // The ghost depends on the gaps, so it is updated after them.
    m_gaps = timeline::computeGaps(m_viewModel.document().zoomBlocks().get(), m_viewModel.duration(), kMinTimeInterval);
    updatePreview();
}

std::pair<double, double> ZoomTrack::stretchInView() const
{
    const QRect shown = shownPartOf(*this);
    // When nothing of the row is on screen, the stretch is empty and syncBlocks finds no near
    // blocks. Otherwise the right end is left plus width, one past QRect::right().
    if (shown.isEmpty())
        return {0, 0};
    return {shown.left(), shown.left() + shown.width()};
}

void ZoomTrack::updateStretchInView() { syncBlocks(); }

void ZoomTrack::watchAncestors()
{
    QWidget* parent = parentWidget();
    QWidget* viewport = parent ? parent->parentWidget() : nullptr;
    // The parent and its own parent (the viewport) are each watched by one filter from this row.
    // When either changes, the filter moves to the new widget.
    if (parent != m_watchedParent) {
        if (m_watchedParent)
            m_watchedParent->removeEventFilter(this);
        m_watchedParent = parent;
        if (parent)
            parent->installEventFilter(this);
    }
    if (viewport != m_watchedViewport) {
        if (m_watchedViewport)
            m_watchedViewport->removeEventFilter(this);
        m_watchedViewport = viewport;
        if (viewport)
            viewport->installEventFilter(this);
    }
}

bool ZoomTrack::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // When the parent gets a new parent, the viewport changes too, so the watch is renewed.
    if (watched == m_watchedParent && type == QEvent::ParentChange)
        watchAncestors();
    // A move of the parent (as when it scrolls) or a resize of the viewport changes which part of
    // the row is shown.
    if ((watched == m_watchedParent && type == QEvent::Move) || (watched == m_watchedViewport && type == QEvent::Resize))
        syncBlocks();
    // The event goes on to its target either way.
    return QWidget::eventFilter(watched, event);
}

void ZoomTrack::indexBlocks()
{
    const std::vector<TimelineZoomGroup>& blocks = m_viewModel.document().zoomBlocks().get();
    // m_reachEnds[i] is the latest end among blocks 0...i, so it never decreases and can be binary
    // searched: ends 5, 3, 9 give 5, 5, 9. Any non-finite time, or a start earlier than the one
    // before it, marks the list unsorted.
    m_blocksSorted = true;
    m_reachEnds.resize(blocks.size());
    double reach = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const TimelineZoomGroup& block = blocks[i];
        if (!std::isfinite(block.startTime) || !std::isfinite(block.endTime)
            || (i > 0 && block.startTime < blocks[i - 1].startTime))
            m_blocksSorted = false;
        reach = std::max(reach, block.endTime);
        m_reachEnds[i] = reach;
    }
}

std::pair<std::size_t, std::size_t> ZoomTrack::blocksMayMeet(double from, double to) const
{
    const std::vector<TimelineZoomGroup>& blocks = m_viewModel.document().zoomBlocks().get();
    // With an unsorted list or a stale index, every block is a candidate.
    if (!m_blocksSorted || m_reachEnds.size() != blocks.size())
        return {0, blocks.size()};
    // Every block before `first` ends before `from`; every one from `last`
    // on starts after `to`.
    const auto first = static_cast<std::size_t>(std::ranges::lower_bound(m_reachEnds, from) - m_reachEnds.begin());
    const auto last = static_cast<std::size_t>(
        std::ranges::partition_point(blocks, [to](const TimelineZoomGroup& b) { return b.startTime <= to; })
        - blocks.begin());
    // Starts 0, 4, 8 with ends 5, 6, 12 give reach 5, 6, 12. A search from 7 to 9 gives first 2
    // and last 3, so only the last block is a candidate. The max keeps last at or after first, so
    // the range is never negative.
    return {first, std::max(first, last)};
}

std::optional<std::size_t> ZoomTrack::blockUnderPointer(const std::vector<std::size_t>& candidates) const
{
    // No block is reported while the pointer is off the row or a mouse button is held.
    if (!m_isHovered || QApplication::mouseButtons() != Qt::NoButton)
        return std::nullopt;
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    if (!rect().contains(pointer))
        return std::nullopt;
    const std::vector<TimelineZoomGroup>& blocks = m_viewModel.document().zoomBlocks().get();
    const double scale = m_viewModel.scale();
    // The pointer's pixel is measured at its centre.
    const double x = pointer.x() + 0.5;
    // The pointer's point is under a block whose drawn bar (a point wide at
    // least) reaches into it; the nearest such bar wins.
    std::optional<std::size_t> best;
    // Only bars closer than one point count, and inside a bar the distance is 0. Of several bars
    // at distance 0, the last in candidate order wins.
    double bestDistance = 1;
    for (const std::size_t i : candidates) {
        const double x0 = xForTime(blocks[i].startTime, scale);
        // Bars are at least a point wide, as paintEvent draws them.
        const double x1 = x0 + std::max(1.0, xForTime(blocks[i].endTime - blocks[i].startTime, scale));
        const double distance = x < x0 ? x0 - x : (x > x1 ? x - x1 : 0);
        if (distance < bestDistance || (distance == 0 && bestDistance == 0)) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void ZoomTrack::syncBlocks()
{
    const std::vector<TimelineZoomGroup>& blocks = m_viewModel.document().zoomBlocks().get();
    // A block count that differs from the index's size means the index is stale, so it is rebuilt
    // first.
    if (m_reachEnds.size() != blocks.size())
        indexBlocks();
    const double scale = m_viewModel.scale();
    const auto [shownLeft, shownRight] = stretchInView();
    const double room = shownRight - shownLeft;
    // A screen's width is added on each side: a shown stretch of 1000...1800 gives 200...2600, so
    // blocks just off screen already have views when scrolled to.
    const double left = shownLeft - room;
    const double right = shownRight + room;
    // The block a press is on (its bar or a handle) keeps its view wherever
    // the gesture takes it.
    const ZoomBlockView* pressed = nullptr;
    const bool buttonDown = QApplication::mouseButtons() != Qt::NoButton;
    // A view being dragged, long-pressed or under a held button marks the pressed block. With
    // several such views, the last in key order wins.
    for (const auto& [key, view] : m_blocks)
        if (view->isDragging() || view->isLongPressed() || (buttonDown && view->underMouse()))
            pressed = view;
    std::optional<std::size_t> pressedIndex;
    if (pressed) {
        const auto at = static_cast<std::size_t>(pressed->index());
        // The view's stored index is tried first. If the block there has another identity, the
        // list is searched by identity, and a block no longer in the list gets no index.
        if (at < blocks.size() && blocks[at].id == pressed->zoomGroup().id)
            pressedIndex = at;
        else if (const auto it = std::ranges::find(blocks, pressed->zoomGroup().id, &TimelineZoomGroup::id);
                 it != blocks.end())
            pressedIndex = static_cast<std::size_t>(it - blocks.begin());
    }

    // The blocks meeting the stretch, searched within the times it spans
    // (a point wider on each side against rounding), then checked in points.
    std::vector<std::size_t> near;
    if (room > 0) {
        // Without a positive scale, the time search is skipped and every block is a candidate.
        const auto [first, last] = scale > 0 ? blocksMayMeet(timeForX(left - 1, scale), timeForX(right + 1, scale))
                                             : std::pair<std::size_t, std::size_t>{0, blocks.size()};
        for (std::size_t i = first; i < last; ++i)
            if (xForTime(blocks[i].endTime, scale) >= left && xForTime(blocks[i].startTime, scale) <= right)
                near.push_back(i);
    }
    // The row is crowded when more blocks are near than views are allowed; only then is the
    // hovered block worked out.
    m_isCrowded = near.size() > kMaxBlockViews;
    m_hoveredBlock = m_isCrowded ? blockUnderPointer(near) : std::nullopt;
    // The near list is kept before the pressed block is added, so HoverMove can compare against
    // it.
    m_nearBlocks = near;
    // near is ascending, as binary_search needs, and the pressed block is inserted in order to
    // keep it so.
    if (pressedIndex && !std::ranges::binary_search(near, *pressedIndex))
        near.insert(std::ranges::upper_bound(near, *pressedIndex), *pressedIndex);
    const std::optional<QString>& selectedId = m_viewModel.selectedZoomGroupId();
    // With nothing selected this is an empty string; the selectedId test below keeps it from
    // matching any block.
    const std::string selected = selectedId ? selectedId->toStdString() : std::string();

    std::map<std::string, ZoomBlockView*> kept;
    std::map<std::string, int> seen;
    std::vector<std::size_t> painted;
    for (const std::size_t i : near) {
        const TimelineZoomGroup& block = blocks[i];
        const bool isPressed = pressedIndex == i;
        // In a crowd, the blocks that show handles or are being used get views.
        const bool wantsView = !m_isCrowded || isPressed || m_hoveredBlock == i
            || (selectedId && block.id == selected)
            || showsResizeHandles(xForTime(block.endTime - block.startTime, scale));
        if (!wantsView) {
            painted.push_back(i);
            continue;
        }
        // A repeated identity (a hand-edited project) still gets a view of its own.
        const int repeat = seen[block.id]++;
        const std::string key = repeat == 0 ? block.id : block.id + "#" + std::to_string(repeat);
        const auto it = m_blocks.find(key);
        // Past the cap the block is painted by the row instead, unless it is the pressed block and
        // already has a view. near is in list order, so earlier blocks take the views first.
        if (kept.size() >= kMaxBlockViews && !(isPressed && it != m_blocks.end())) {
            painted.push_back(i);
            continue;
        }
        ZoomBlockView* view = nullptr;
        if (it != m_blocks.end()) {
            view = it->second;
            // A reused view is taken out of the old map, so whatever remains there afterwards is
            // no longer wanted.
            m_blocks.erase(it);
        } else {
            view = new ZoomBlockView(m_viewModel, this);
            // The index is read when the view reports, so it follows the view's latest setBlock.
            view->onTimeUpdate = [this, view](double start, double end) {
                emit scenesUpdateRequested(view->index(), start, end);
            };
            view->show();
        }
        // The view gets the neighbours' times as the block's bounds, along with the block's list
        // index.
        view->setBlock(block, m_trackContentHeight, m_trackHeight, previousEndTime(blocks, i),
                       nextStartTime(blocks, i, m_viewModel.duration()), static_cast<std::ptrdiff_t>(i));
        kept.emplace(key, view);
    }
    // Views of removed blocks go after the event that removed them: their
    // menu may be what asked.
    for (const auto& [key, view] : m_blocks) {
        view->hide();
        view->deleteLater();
    }
    m_blocks = std::move(kept);
    // A non-empty list repaints every time, because the painted blocks' times may change under the
    // same indices.
    if (painted != m_paintedBlocks || !painted.empty()) {
        m_paintedBlocks = std::move(painted);
        update();
    }
    // The ghost is raised to stay above the block views.
    if (m_preview)
        m_preview->raise();
}

void ZoomTrack::relayoutBlocks()
{
    // The set of views is first fitted to the new scale, then each view and the ghost are placed
    // again. The width hint changes with the scale, so the geometry is updated.
    syncBlocks();
    for (const auto& [key, view] : m_blocks)
        view->relayout();
    if (m_preview)
        m_preview->relayout();
    updateGeometry();
}

void ZoomTrack::paintEvent(QPaintEvent* event)
{
    // Blocks with views draw themselves; with nothing left to paint, the row draws nothing.
    if (m_paintedBlocks.empty())
        return;
    const std::vector<TimelineZoomGroup>& blocks = m_viewModel.document().zoomBlocks().get();
    const double scale = m_viewModel.scale();
    const QRectF exposed = event->rect();
    const std::optional<QString>& selectedId = m_viewModel.selectedZoomGroupId();
    const std::optional<std::string> selected =
        selectedId ? std::optional(selectedId->toStdString()) : std::nullopt;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(exposed);
    const double ratio = devicePixelRatioF();
    // Index 0 gathers the enabled faces and index 1 the disabled ones; each set is drawn in one
    // fill of its colour.
    ZoomTrackCoverage pictures[2] = {ZoomTrackCoverage(exposed, ratio, m_faceMasks),
                                     ZoomTrackCoverage(exposed, ratio, m_faceMasks)};
    PlainFaceBatch plain[2] = {PlainFaceBatch(pictures[0]), PlainFaceBatch(pictures[1])};
    // Faces with a label or an outline are drawn one by one, over the rest.
    std::vector<std::pair<std::size_t, QRectF>> labelled;
    // Blocks that would cover the same whole points as the one before are
    // drawn once: thousands of blocks under a few points cost a few faces.
    QRect lastSpan;
    bool lastDisabled = false;
    for (const std::size_t i : m_paintedBlocks) {
        // Indices past the list, left from a list that has shrunk since the last sync, end the
        // loop.
        if (i >= blocks.size())
            break;
        const TimelineZoomGroup& block = blocks[i];
        const double x0 = xForTime(block.startTime, scale);
        const double x1 = xForTime(block.endTime, scale);
        // A block under a point wide is drawn a point wide: thousands of them
        // side by side show as the band they make, not as nothing.
        const QRectF bar(x0, m_trackHeight / 2 - m_trackContentHeight / 2, std::max(1.0, x1 - x0),
                         m_trackContentHeight);
        if (!bar.intersects(exposed))
            continue;
        // These are the whole pixel columns the block touches. Bars at 10.1–10.3 and 10.2–10.4
        // both span columns 10 and 11, so the second is skipped when its disabled state matches.
        const QRect span(pixel(std::floor(x0)), 0, pixel(std::ceil(x1)) - pixel(std::floor(x0)) + 1, 1);
        if (span == lastSpan && block.isDisabled == lastDisabled)
            continue;
        lastSpan = span;
        lastDisabled = block.isDisabled;
        // The selected block and any bar wide enough for a label are drawn in full later. The rest
        // go to the batch of their colour, cut to the part near the exposed area.
        if (selected == block.id || zoomBlockLabel(bar.width()) != ZoomBlockLabel::none)
            labelled.emplace_back(i, bar);
        else
            plain[block.isDisabled ? 1 : 0].add(barPartNear(bar, exposed, ZoomBlockContent::kCornerRadius,
                                                            ZoomBlockContent::kOutlineWidth));
    }
    // Enabled faces are filled first, then disabled ones over them.
    for (const bool disabled : {false, true}) {
        plain[disabled].finish();
        pictures[disabled].draw(p, zoomBlockColor(disabled));
    }
    // Labelled faces come last, on top of the batched ones.
    for (const auto& [i, bar] : labelled) {
        const TimelineZoomGroup& block = blocks[i];
        ZoomBlockContent{block, selected == block.id, zoomBlockColor(block.isDisabled)}.paint(p, bar, exposed);
    }
}

void ZoomTrack::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width changes the shown stretch.
    syncBlocks();
}

bool ZoomTrack::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverMove:
        // In a crowd, the block coming under the pointer gets its view, so
        // that a press finds it.
        if (m_isCrowded && blockUnderPointer(m_nearBlocks) != m_hoveredBlock)
            syncBlocks();
        return true;
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
        return true; // the row looks the same under the pointer
    case QEvent::ToolTip:
        // Over a ghost that cannot be added: why.
        if (m_preview && m_preview->isRefused()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), refusalText(), this);
            return true;
        }
        // Otherwise any earlier refusal tooltip is taken down.
        QToolTip::hideText();
        event->ignore();
        return true;
    default:
        return QWidget::event(event);
    }
}

QString ZoomTrack::refusalText()
{
    // The document's block limit fills the text's placeholder.
    return project::localized(QStringLiteral("zoom_block_limit_reached")).arg(EditorDocument::maxZoomBlocks());
}

void ZoomTrack::updatePreview()
{
    // A ghost exists only while the pointer is over the row and the preview time lies in a gap;
    // otherwise it is deleted at once.
    const auto gap = m_isHovered ? gapContaining(m_gaps, m_currentPreviewTime) : std::nullopt;
    if (!gap) {
        delete m_preview;
        m_preview = nullptr;
        return;
    }
    const double start = addedBlockStart(*gap, m_currentPreviewTime, kMinTimeInterval);
    const bool fresh = m_preview == nullptr;
    if (fresh)
        m_preview = new PreviewBlockView(m_viewModel, this);
    m_preview->setBlock(start, kMinTimeInterval, m_trackContentHeight, m_trackHeight);
    // This is checked again on each update, so the ghost turns grey as soon as the document
    // refuses more blocks.
    m_preview->setRefused(!m_viewModel.document().canAddZoomBlock());
    if (fresh) {
        // A new ghost takes the current play head, which starts its fade, and is shown on top.
        m_preview->setActivePlayHead(m_activePlayHead);
        m_preview->show();
        m_preview->raise();
    }
}

void ZoomTrack::addBlockAtPreviewTime()
{
    // Unlike the ghost, this path does not check hover.
    const auto gap = gapContaining(m_gaps, m_currentPreviewTime);
    if (!gap)
        return;
    // At the limit, nothing is asked of the document.
    if (!m_viewModel.document().canAddZoomBlock()) {
        // Said where the user tried, as the ghost's tooltip says it.
        QToolTip::showText(QCursor::pos(), refusalText(), this);
        return;
    }
    const double start = addedBlockStart(*gap, m_currentPreviewTime, kMinTimeInterval);
    // The block starts where the ghost showed it. zoomGroupAdded is sent only when the document
    // accepts the block.
    if (m_viewModel.document().requestAddZoomBlock(start, kAddedBlockZoom, kMinTimeInterval))
        emit zoomGroupAdded(start);
}

void ZoomTrack::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show schedules the gaps; later ones come from the block-list observer.
    if (m_wasShown)
        return;
    m_wasShown = true;
    QTimer::singleShot(kFirstGapsDelayMs, this, &ZoomTrack::computeGaps);
}

void ZoomTrack::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // The hover state is set before the ghost is updated, since updatePreview reads it.
    m_isHovered = true;
    updatePreview();
}

void ZoomTrack::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_isHovered = false;
    updatePreview();
}

void ZoomTrack::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are left to the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_isPressed = true;
    m_pressGlobal = event->globalPosition();
}

void ZoomTrack::mouseReleaseEvent(QMouseEvent* event)
{
    // A release without a left press on this row is passed on.
    if (event->button() != Qt::LeftButton || !m_isPressed) {
        event->ignore();
        return;
    }
    m_isPressed = false;
    // A press that became a drag adds nothing, wherever it ends.
    if (isTimelineClick(m_pressGlobal, event->globalPosition()))
        addBlockAtPreviewTime();
}

} // namespace daderuz::ui::timeline
