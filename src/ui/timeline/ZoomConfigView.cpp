/*
 * Edits the selected zoom block from a side panel: a back button that clears the selection, mode
 * buttons, a preview canvas for the manual focus point, zoom presets and a slider. The view copies
 * the block's mode, zoom and focus into its own fields when it comes on screen or the selection
 * moves, and refresh pushes those fields into the widgets. User edits update the fields and send
 * one request to the editor's document; the document's zoom-block observer and the view model's
 * signals bring the view back in step.
 */
#include "ui/timeline/ZoomConfigView.h"

#include "project/LanguageManager.h"
#include "project/VideoConfig.h"
#include "ui/common/Fonts.h"
#include "ui/common/SystemColors.h"
#include "ui/editor/EditorDocument.h"
#include "ui/timeline/PreviewCanvas.h"
#include "ui/timeline/TimelineViewModel.h"
#include "ui/timeline/ZoomFocusGeometry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace daderuz::ui::timeline {

namespace {

constexpr int kBackButtonGapBelow = 8;
constexpr int kModeRowGapBelow = 8;
constexpr int kModeButtonSpacing = 8;
constexpr int kZoomSectionSpacing = 8;
constexpr int kPresetButtonTextMargin = 20;

// A widget that holds `child` with `bottom` points of room below it.
QWidget* withRoomBelow(QWidget* child, int bottom, Qt::Alignment alignment, QWidget* parent)
{
    // The child is reparented into a holder whose layout adds `bottom` points of margin under it
    // and aligns it as asked.
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, bottom);
    layout->setSpacing(0);
    child->setParent(holder);
    layout->addWidget(child, 0, alignment);
    return holder;
}

} // namespace

ZoomConfigView::ZoomConfigView(TimelineViewModel& timelineViewModel, QWidget* parent)
    : QWidget(parent),
      m_model(timelineViewModel),
      m_selectedIndex(timelineViewModel.selectedZoomGroupIndex().value_or(-1)),
      m_backButton(new ZoomConfigBackButton(this)),
      m_controls(new QWidget(this)),
      m_zoomLabel(new QLabel(m_controls)),
      m_slider(new QSlider(Qt::Horizontal, m_controls)),
      m_invalidIndexLabel(new QLabel(QString::fromLatin1(kInvalidIndexText), this))
{
    setObjectName(QStringLiteral("ZoomConfigView"));
    const EditorDocument& document = m_model.document();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kDefaultPadding, kDefaultPadding, kDefaultPadding, kDefaultPadding);
    column->setSpacing(kSpacing);
    column->addWidget(withRoomBelow(m_backButton, kBackButtonGapBelow, Qt::AlignLeft, this));
    // The back button only clears the selection; followSelection reacts through the view model's
    // signal.
    connect(m_backButton, &QAbstractButton::clicked, this, [this] { m_model.setSelectedZoomGroupId(std::nullopt); });

    auto* controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(kSpacing);

    auto* modeRow = new QWidget(m_controls);
    auto* modes = new QHBoxLayout(modeRow);
    modes->setContentsMargins(0, 0, 0, kModeRowGapBelow);
    modes->setSpacing(kModeButtonSpacing);
    modes->addStretch(1);
    for (std::size_t i = 0; i < std::size(kAllZoomModes); ++i) {
        const ZoomMode mode = kAllZoomModes[i];
        // The tap's mode takes effect one turn of the main loop later.
        m_modeButtons[i] = new ZoomModeButton(mode, mode == m_mode, [this, mode] {
            // The timer's context is the view, so a pending mode change is dropped if the view is
            // destroyed first.
            QTimer::singleShot(0, this, [this, mode] { setMode(mode); });
        }, modeRow);
        modes->addWidget(m_modeButtons[i]);
    }
    modes->addStretch(1);
    controls->addWidget(modeRow);

    const auto& videoConfig = document.videoConfig();
    PreviewCanvas::Options canvas;
    canvas.controlPoint = m_controlPoint;
    canvas.aspectRatio = videoConfig->inputWidth() / videoConfig->inputHeight();
    // Dragging the control point sends its position in pixels to the document as the block's
    // focus.
    canvas.onControlPointChanged = [this](QPointF pixels) { updateScalePoint(pixels.x(), pixels.y()); };
    canvas.videoConfig = videoConfig;
    canvas.controlPointSize = kControlPointSize;
    canvas.crosshairLength = kCrosshairLength;
    canvas.crosshairWidth = kCrosshairWidth;
    m_canvas = new PreviewCanvas(std::move(canvas), m_controls);
    m_canvas->setFixedHeight(kCanvasHeight);
    m_canvas->setBackdrop(palette().color(QPalette::Window), kCanvasCornerRadius);
    // The stored control point follows the canvas, so a later refresh draws it where the user left
    // it.
    connect(m_canvas, &PreviewCanvas::controlPointChanged, this, [this](QPointF p) { m_controlPoint = p; });
    controls->addWidget(m_canvas);

    auto* zoomSection = new QVBoxLayout();
    zoomSection->setSpacing(kZoomSectionSpacing);
    zoomSection->addWidget(m_zoomLabel);
    auto* presets = new QHBoxLayout();
    for (std::size_t i = 0; i < kZoomPresets.size(); ++i) {
        const ZoomPreset preset = kZoomPresets[i];
        m_presetButtons[i] = new QPushButton(QString::fromLatin1(preset.title), m_controls);
        // The style's dialog-button width would make the row wider than a side panel.
        m_presetButtons[i]->setMinimumWidth(m_presetButtons[i]->fontMetrics().horizontalAdvance(
                                                m_presetButtons[i]->text()) + kPresetButtonTextMargin);
        connect(m_presetButtons[i], &QPushButton::clicked, this, [this, preset] { updateZoom(preset.zoom); });
        presets->addWidget(m_presetButtons[i]);
    }
    presets->addStretch(1);
    zoomSection->addLayout(presets);
    // The slider's range spans the positions of the smallest and largest zoom.
    m_slider->setRange(zoomSliderPosition(kMinimumZoom), zoomSliderPosition(kMaximumZoom));
    m_slider->setObjectName(QStringLiteral("ZoomSlider"));
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int position) { updateZoom(zoomForSliderPosition(position)); });
    zoomSection->addWidget(m_slider);
    controls->addLayout(zoomSection);
    column->addWidget(m_controls);

    // The no-block message is drawn in the system red.
    QPalette red = m_invalidIndexLabel->palette();
    red.setColor(QPalette::WindowText, colors::systemRed());
    m_invalidIndexLabel->setPalette(red);
    m_invalidIndexLabel->setMargin(kDefaultPadding);
    column->addWidget(m_invalidIndexLabel);
    column->addStretch(1);

    connect(&m_model, &TimelineViewModel::changed, this, &ZoomConfigView::refresh);
    connect(&m_model, &TimelineViewModel::selectedZoomGroupIdChanged, this, &ZoomConfigView::followSelection);
    // Additions, removals and re-sorting move the selected block in the list.
    m_scenesObserver = document.zoomBlocks().onChange([this] {
        followSelection();
        refresh();
    });
    project::LanguageManager::observeLanguage(this, [this] { retranslate(); });
    refresh();
}

ZoomConfigView::~ZoomConfigView()
{
    // The document's observer list holds a callback into this view, so it is removed before the
    // view goes.
    m_model.document().zoomBlocks().removeObserver(m_scenesObserver);
}

ZoomModeButton* ZoomConfigView::modeButton(ZoomMode mode) const
{
    // Relies on the manual button being second in the array and every other mode using the first.
    return m_modeButtons[mode == ZoomMode::manual ? 1 : 0];
}

bool ZoomConfigView::isValidIndex() const
{
    return isValidBlockIndex(m_selectedIndex, m_model.document().zoomBlocks().get().size());
}

void ZoomConfigView::followSelection()
{
    const std::ptrdiff_t index = m_model.selectedZoomGroupIndex().value_or(-1);
    // An unchanged index leaves the loaded settings alone.
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    // A hidden view only records the index; showEvent loads its settings when it appears.
    if (isVisible())
        loadZoomSettings(index);
    refresh();
}

void ZoomConfigView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming on screen, not the window being restored.
    if (!event->spontaneous())
        loadZoomSettings(m_selectedIndex);
}

void ZoomConfigView::loadZoomSettings(std::ptrdiff_t index)
{
    const auto& blocks = m_model.document().zoomBlocks().get();
    // A stale index shows the no-block message and clears the selection.
    if (!isValidBlockIndex(index, blocks.size())) {
        refresh();
        m_model.setSelectedZoomGroupId(std::nullopt);
        return;
    }
    const project::TimelineZoomGroup block = blocks[std::size_t(index)];
    setZoomState(block.zoom);
    if (block.isManual) {
        m_mode = ZoomMode::manual;
        const auto& video = *m_model.document().videoConfig();
        // A manual block with no focus point uses the input's centre: 1920 by 1080 gives (960,
        // 540), normalised before reaching the canvas.
        const QPointF pixels = block.scalePoint ? QPointF(block.scalePoint->x, block.scalePoint->y)
                                                : QPointF(video.inputWidth() * 0.5, video.inputHeight() * 0.5);
        m_controlPoint = normalizedFocusFromPixels(pixels, video.inputWidth(), video.inputHeight());
        m_canvas->setControlPoint(m_controlPoint);
    } else {
        // Automatic blocks keep the previous control point, hidden with the canvas.
        m_mode = ZoomMode::automatic;
    }
    refresh();
}

void ZoomConfigView::setZoomState(float value)
{
    // NaN passes through std::clamp unchanged, so it is turned away first.
    if (std::isnan(value))
        return;
    // Out-of-range values are held at kMinimumZoom or kMaximumZoom; an equal value refreshes
    // nothing.
    value = std::clamp(value, kMinimumZoom, kMaximumZoom);
    if (value == m_zoom)
        return;
    m_zoom = value;
    refresh();
}

void ZoomConfigView::updateZoom(float value)
{
    if (std::isnan(value))
        return;
    setZoomState(value);
    // The document gets the clamped zoom, and only for a block that still exists.
    if (isValidIndex())
        m_model.document().requestZoomBlockZoom(m_selectedIndex, m_zoom);
}

void ZoomConfigView::setMode(ZoomMode mode)
{
    // The mode is shown at once through refresh, then written to the block.
    m_mode = mode;
    refresh();
    m_model.document().requestZoomBlockManual(m_selectedIndex, mode == ZoomMode::manual);
}

void ZoomConfigView::updateScalePoint(double x, double y)
{
    // Coordinates go to the document as the canvas reported them.
    m_model.document().requestZoomBlockFocus(m_selectedIndex, x, y);
}

void ZoomConfigView::refresh()
{
    const bool valid = isValidIndex();
    // Without a valid block only the red message shows.
    m_controls->setVisible(valid);
    m_invalidIndexLabel->setVisible(!valid);
    for (ZoomModeButton* button : m_modeButtons)
        button->setSelected(button->mode() == m_mode);
    // The canvas appears only in manual mode.
    m_canvas->setVisible(m_mode == ZoomMode::manual);
    m_canvas->setControlPoint(m_controlPoint);
    m_zoomLabel->setText(zoomLabelText(project::localized(QStringLiteral("zoom")), m_zoom));
    // Blocking the slider's signals keeps this programmatic move from calling updateZoom and
    // writing the document back.
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(zoomSliderPosition(m_zoom));
}

void ZoomConfigView::retranslate()
{
    m_backButton->setText(project::localized(QStringLiteral("back")));
    // The translated text can change the button's size hint.
    m_backButton->updateGeometry();
    for (ZoomModeButton* button : m_modeButtons)
        button->retranslate();
    refresh();
}

} // namespace daderuz::ui::timeline
