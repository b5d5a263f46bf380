// The timeline's zoom row: one ZoomBlockView per zoom block of the project, the
// free stretches between them (gaps), and a ghost block where a click would
// add a block.
//
// How it meets its host (the track rows):
//   - The host sizes the row: the content's width, `trackHeight` tall.
//   - The host tells it the live play head (setActivePlayHead) and the time
//     under the pointer (setCurrentPreviewTime). While the pointer is over
//     the row and a gap holds that time, the ghost shows where a block would
//     go; it fades in only while the preview head is live.
//   - Moves and trims of a block come out as scenesUpdateRequested(index,
//     start, end): the host commits them (the editor's document,
//     requestZoomBlockTimes) on every change of the gesture. The row then
//     follows the document's zoom blocks.
//   - A click on the row's background adds a block of kMinTimeInterval
//     seconds at zoom 2.0 at the preview time when a gap holds it (start as
//     addedBlockStart gives), through the document (requestAddZoomBlock), and
//     announces zoomGroupAdded(start). The row takes the click; a host that also
//     seeks on it watches the row's presses with an event filter.
//   - While the project holds as many blocks as it may (the document's
//     canAddZoomBlock), the ghost shows refused, the row's tooltip over it
//     says why, and a click there adds nothing and says why at the pointer
//     (refusalText).
//
// The gaps are first computed 0.5 s after the row is first shown, then on
// every change of the zoom blocks (not on a change of the duration
// alone). Block views are kept by block identity, so a block being dragged
// keeps its view while its times change.
//
// Only blocks near the stretch in view have views: those meeting the part of
// the row that its scrolling viewport shows, widened by that part's width on
// each side (all of a row that no viewport clips), at most kMaxBlockViews of
// them in list order, and the one under a press. The blocks are found with a
// binary search over the list sorted by start (a linear pass only for a list
// out of order), so neither a repaint nor a scroll costs more with the blocks
// off screen. A stretch holding more blocks than the limit (only a hand-made
// project does) is crowded: there only the blocks wide enough for their
// resize handles, the selected one, the one under the pointer and the one
// under a press have views, and the row paints the rest itself with the same
// face (one under a point wide as a point, so that a crowd of them shows),
// the faces without a label drawn as one picture of their coverage
// (ZoomTrackCoverage.h), so that a repaint costs arithmetic over the faces
// in view, not a fill of each. A block comes under
// the pointer before it can be pressed, so every block in view takes clicks,
// drags and its menu, and the row never holds more child widgets than Qt can
// paint.
// The row follows its parent moving (a scroll moves the scroll area's
// content) and the parent's parent (the viewport) changing size.
//
// The view model and its document must outlive the row. Main thread only.
#pragma once

#include "base/ObserverList.h"
#include "ui/timeline/PlayHeadType.h"
#include "ui/timeline/ZoomGaps.h"
#include "ui/timeline/ZoomTrackCoverage.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace daderuz::ui::timeline {

class TimelineViewModel;
class ZoomBlockView;

// The ghost block: a full-accent rounded block with a white "+", drawn where
// a click would add a block. It takes no pointer events. It fades and grows
// in (opacity 0 → 1, scale 0.95 → 1, 0.2 s) while the preview head is live
// and out again when it is not. While the project holds as many blocks as it
// may, the ghost is drawn refused: grey, its "+" dimmed.
class PreviewBlockView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 200;

    PreviewBlockView(TimelineViewModel& viewModel, QWidget* parent = nullptr);

    // Where the ghost begins, its length, and the row's heights.
    void setBlock(double startTime, double minTimeInterval, double trackContentHeight, double trackHeight);
    void setActivePlayHead(PlayHeadType activePlayHead);
    // An add here would be refused (the block bound).
    void setRefused(bool refused);
    [[nodiscard]] bool isRefused() const { return m_isRefused; }

    [[nodiscard]] double startTime() const { return m_startTime; }
    [[nodiscard]] bool isVisibleState() const { return m_isVisible; }
    // 0 (hidden) ... 1 (shown), as drawn now.
    [[nodiscard]] double shownAmount() const { return m_shown; }
    [[nodiscard]] PreviewBlockLook look() const;
    // The ghost at full size, in the view's coordinates.
    [[nodiscard]] QRectF blockRect() const;

    void relayout();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineViewModel& m_viewModel;
    double m_startTime = 0;
    double m_minTimeInterval = kMinTimeInterval;
    double m_trackContentHeight = 0;
    double m_trackHeight = 0;
    bool m_isVisible = false;
    bool m_isRefused = false;
    double m_shown = 0;
    QVariantAnimation m_fade;
};

class ZoomTrack final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinTimeInterval = timeline::kMinTimeInterval;
    static constexpr int kFirstGapsDelayMs = 500;

    ZoomTrack(TimelineViewModel& viewModel, double trackHeight, double trackContentHeight, QWidget* parent = nullptr);
    ~ZoomTrack() override;

    void setTrackHeights(double trackHeight, double trackContentHeight);
    [[nodiscard]] double trackHeight() const { return m_trackHeight; }
    [[nodiscard]] double trackContentHeight() const { return m_trackContentHeight; }

    [[nodiscard]] PlayHeadType activePlayHead() const { return m_activePlayHead; }
    void setActivePlayHead(PlayHeadType activePlayHead);
    [[nodiscard]] double currentPreviewTime() const { return m_currentPreviewTime; }
    void setCurrentPreviewTime(double seconds);

    // The most block views the row holds at once.
    static constexpr std::size_t kMaxBlockViews = 200;

    // Makes and drops block views for the stretch now in view.
    void updateStretchInView();
    // The part of the row in view (x from the row's left), before widening.
    [[nodiscard]] std::pair<double, double> stretchInView() const;
    // Indices in `scenes` of the blocks the row paints itself.
    [[nodiscard]] const std::vector<std::size_t>& paintedBlocks() const { return m_paintedBlocks; }

    [[nodiscard]] const std::vector<TimelineGap>& gaps() const { return m_gaps; }
    [[nodiscard]] bool isHovered() const { return m_isHovered; }
    // The block views in the blocks' list order.
    [[nodiscard]] std::vector<ZoomBlockView*> blockViews() const;
    [[nodiscard]] ZoomBlockView* blockView(const std::string& id) const;
    // The ghost while it exists, else null.
    [[nodiscard]] PreviewBlockView* previewBlock() const { return m_preview; }

    [[nodiscard]] QSize sizeHint() const override;

    // Why no block can be added, in the user's language.
    [[nodiscard]] static QString refusalText();

signals:
    // A block view asks for new times of the block at `index` of `scenes`.
    void scenesUpdateRequested(std::ptrdiff_t index, double startTime, double endTime);
    // A click added a block starting at `startTime`.
    void zoomGroupAdded(double startTime);

protected:
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void computeGaps();
    // Notes the order of the blocks and how far each prefix of the list
    // reaches, for the search of the blocks near a stretch.
    void indexBlocks();
    // Indices [first, last) holding every block that may meet the times
    // [from, to]; those in between need checking one by one.
    [[nodiscard]] std::pair<std::size_t, std::size_t> blocksMayMeet(double from, double to) const;
    // Of `candidates`, the block whose drawn bar holds the pointer, while the
    // pointer is over the row and no button is down.
    [[nodiscard]] std::optional<std::size_t> blockUnderPointer(const std::vector<std::size_t>& candidates) const;
    void syncBlocks();
    void relayoutBlocks();
    void updatePreview();
    void addBlockAtPreviewTime();
    // Watches the parent and its parent, whose moves and resizes change the
    // stretch in view.
    void watchAncestors();

    TimelineViewModel& m_viewModel;
    double m_trackHeight;
    double m_trackContentHeight;
    PlayHeadType m_activePlayHead = PlayHeadType::main;
    double m_currentPreviewTime = 0;
    std::vector<TimelineGap> m_gaps;
    bool m_isHovered = false;
    bool m_wasShown = false;
    bool m_isPressed = false;
    QPointF m_pressGlobal;
    std::map<std::string, ZoomBlockView*> m_blocks;
    std::vector<std::size_t> m_paintedBlocks;
    // Blocks meeting the stretch, in list order (the row's last sync).
    std::vector<std::size_t> m_nearBlocks;
    bool m_isCrowded = false;
    std::optional<std::size_t> m_hoveredBlock;
    // Whether `scenes` is sorted by start with finite times, and the latest
    // end among the blocks up to each index.
    bool m_blocksSorted = true;
    std::vector<double> m_reachEnds;
    QPointer<QWidget> m_watchedParent;
    QPointer<QWidget> m_watchedViewport;
    PreviewBlockView* m_preview = nullptr;
    base::ObserverId m_scenesObserver = 0;
    // The coverage of the faces the row paints, kept between repaints.
    ZoomTrackFaceMasks m_faceMasks;
};

} // namespace daderuz::ui::timeline
