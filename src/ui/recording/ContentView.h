// The main window's view, where a recording is set up and started: one
// column of the header, the recording mode, the screen selection, the
// capture size, the devices and the start button, on white, 340 x 650, with
// the toast over its top. The state and the flow are MainWindowViewModel's;
// this view shows them, tells the model when it comes and goes, and tells it
// when its window moves onto another display.
//
// Main thread only.
#pragma once

#include "platform/Screens.h"

#include <QWidget>

#include <optional>

namespace daderuz::ui {

class AppHeaderView;
class MainWindowServices;
class MainWindowViewModel;
class RecordButton;
class RecordingModeView;
class RecordingSettings;
class ResolutionPickerView;
class ScreenSelectionView;
class ToastView;

class ContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kIdealSize{340, 650};
    static constexpr int kSpacing = 15;

    // Over the application's services.
    explicit ContentView(QWidget* parent = nullptr);
    explicit ContentView(MainWindowServices& services, QWidget* parent = nullptr);
    ~ContentView() override;

    [[nodiscard]] QSize sizeHint() const override { return kIdealSize; }

    [[nodiscard]] MainWindowViewModel& model() const { return *m_model; }
    [[nodiscard]] AppHeaderView* header() const { return m_header; }
    [[nodiscard]] RecordingModeView* modeView() const { return m_modeView; }
    [[nodiscard]] ScreenSelectionView* screenView() const { return m_screenView; }
    [[nodiscard]] ResolutionPickerView* resolutionView() const { return m_resolutionView; }
    [[nodiscard]] RecordingSettings* settingsView() const { return m_settingsView; }
    [[nodiscard]] RecordButton* startButton() const { return m_startButton; }
    [[nodiscard]] ToastView* toast() const { return m_toast; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showToast();
    void checkScreen();

    MainWindowViewModel* m_model;
    AppHeaderView* m_header;
    RecordingModeView* m_modeView;
    ScreenSelectionView* m_screenView;
    ResolutionPickerView* m_resolutionView;
    RecordingSettings* m_settingsView;
    RecordButton* m_startButton;
    ToastView* m_toast;
    bool m_onScreen = false;
    QWidget* m_watchedWindow = nullptr;
    std::optional<platform::DisplayId> m_display; // the display the window stood on last
};

} // namespace daderuz::ui
