/*
 * Builds the device section's three picker rows (camera, microphone, system audio) under a title
 * and keeps them in step with the view model. A choice in a picker is turned back into a device by
 * looking up its stored id in the services' current list, and the result goes to the model. The
 * model's changed signal, the audio-devices notification and a language change each run rebuild.
 * Rebuild refills every picker from scratch and reselects the model's choice while the picker's
 * signals are blocked.
 */
#include "ui/recording/RecordingSettings.h"

#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "project/LanguageManager.h"
#include "ui/common/Fonts.h"
#include "ui/common/SymbolImage.h"
#include "ui/common/SystemColors.h"
#include "ui/recording/MainWindowServices.h"
#include "ui/recording/MainWindowViewModel.h"
#include "ui/recording/PickerRow.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace daderuz::ui {

namespace {

// Wraps a Latin-1 symbol name from the symbols table as the QString that setSymbol takes.
QString symbol(const char* name) { return QString::fromLatin1(name); }

// The row's symbol is green while its device or option is on and secondary-coloured while it is
// off.
QColor stateColour(bool on) { return on ? colors::accentGreen() : colors::secondaryLabel(); }

} // namespace

RecordingSettings::RecordingSettings(MainWindowViewModel& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_title(new QLabel(this)),
      m_camera(new PickerRow(this)),
      m_microphone(new PickerRow(this)),
      m_systemAudio(new PickerRow(this))
{
    setObjectName(QStringLiteral("RecordingSettings"));
    m_camera->setObjectName(QStringLiteral("camera"));
    m_microphone->setObjectName(QStringLiteral("microphone"));
    m_systemAudio->setObjectName(QStringLiteral("systemAudio"));
    m_title->setFont(headlineFont());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kDefaultPadding, 0, kDefaultPadding, 0);
    column->setSpacing(10);
    // The list's order is the column's order from top to bottom: title first, then camera,
    // microphone and system audio.
    for (QWidget* w : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_camera),
                       static_cast<QWidget*>(m_microphone), static_cast<QWidget*>(m_systemAudio)})
        column->addWidget(w);

    // Entry 0 is "off"; the others follow the services' lists, looked up
    // again at the moment of the choice.
    connect(m_camera->picker(), &QComboBox::activated, this, [this](int index) {
        // The item data is the id that rebuild stored; the "off" entry at index 0 stores an empty
        // string.
        const QString id = m_camera->picker()->itemData(index).toString();
        const auto cameras = m_model.services().availableCameras();
        const auto found = std::find_if(cameras.begin(), cameras.end(), [&](const auto& c) { return c.uniqueID == id; });
        // A camera that has left the list since the last rebuild is not found, and the model then
        // gets nullopt (camera off), as it does for index 0.
        m_model.changeCamera(index > 0 && found != cameras.end() ? std::optional(*found) : std::nullopt);
    });
    connect(m_microphone->picker(), &QComboBox::activated, this, [this](int index) {
        const QString id = m_microphone->picker()->itemData(index).toString();
        const auto microphones = m_model.services().availableMicrophones();
        const auto found =
            std::find_if(microphones.begin(), microphones.end(), [&](const auto& m) { return m.id == id; });
        // Same lookup as for the camera: an id missing from the current list, or index 0, becomes
        // nullopt.
        m_model.changeMicrophone(index > 0 && found != microphones.end() ? std::optional(*found) : std::nullopt);
    });
    connect(m_systemAudio->picker(), &QComboBox::activated, this,
            [this](int index) { m_model.changeSystemAudio(index == 1); });
    connect(&m_model, &MainWindowViewModel::changed, this, &RecordingSettings::rebuild);
    // A microphone plugged in while the window is open shows up in its list
    // (cameras come with the window's own state change).
    base::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(base::notifications::kAudioDevicesDidChange),
        base::NotificationCenter::Delivery::MainThread, [this](const base::Notification&) { rebuild(); });
    // A language change only needs new texts, but rebuild refills everything, so the pickers'
    // entries are retranslated too.
    project::LanguageManager::observeLanguage(this, [this] { rebuild(); });
}

void RecordingSettings::rebuild()
{
    m_title->setText(project::localized(QStringLiteral("recording_settings")));
    // One lock applies to all three pickers; they are disabled rather than hidden.
    const bool locked = m_model.areDevicePickersLocked();

    const auto& camera = m_model.selectedCamera();
    m_camera->setSymbol(symbol(camera ? symbols::kVideoFill : symbols::kVideoSlashFill), stateColour(camera.has_value()));
    {
        QComboBox* picker = m_camera->picker();
        // The blocker silences the picker's signals until the end of the block, so the clear,
        // refill and reselect emit nothing.
        const QSignalBlocker block(picker);
        picker->clear();
        picker->addItem(project::localized(QStringLiteral("camera_disabled")), QString());
        for (const platform::CameraDevice& c : m_model.services().availableCameras())
            picker->addItem(c.localizedName, c.uniqueID);
        // findData gives -1 when the selected camera is not in the list, and std::max turns that
        // into 0. For example, if the camera's id is missing, the picker shows "off" even though
        // the model still holds a camera.
        picker->setCurrentIndex(camera ? std::max(0, picker->findData(camera->uniqueID)) : 0);
        picker->setEnabled(!locked);
    }

    const auto& microphone = m_model.selectedMicrophone();
    m_microphone->setSymbol(symbol(microphone ? symbols::kMicFill : symbols::kMicSlashFill),
                            stateColour(microphone.has_value()));
    {
        QComboBox* picker = m_microphone->picker();
        const QSignalBlocker block(picker);
        picker->clear();
        picker->addItem(project::localized(QStringLiteral("mic_disabled")), QString());
        for (const record::AudioDevice& m : m_model.services().availableMicrophones())
            picker->addItem(m.name, m.id);
        // As with the camera, a selected microphone that is missing from the list maps -1 to 0 and
        // shows "off".
        picker->setCurrentIndex(microphone ? std::max(0, picker->findData(microphone->id)) : 0);
        picker->setEnabled(!locked);
    }

    const bool system = m_model.recordSystemAudio();
    m_systemAudio->setSymbol(symbol(system ? symbols::kSpeakerWave3Fill : symbols::kSpeakerSlashFill),
                             stateColour(system));
    {
        QComboBox* picker = m_systemAudio->picker();
        const QSignalBlocker block(picker);
        picker->clear();
        picker->addItem(project::localized(QStringLiteral("dont_record_system_audio")), false);
        picker->addItem(project::localized(QStringLiteral("record_system_audio")), true);
        // The index follows the order of the two entries above: 1 for recording system audio, 0
        // for not recording it.
        picker->setCurrentIndex(system ? 1 : 0);
        picker->setEnabled(!locked);
    }
}

} // namespace daderuz::ui
