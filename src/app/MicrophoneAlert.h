// The microphone permission alert the recording engine asks for
// (record/SCContext.h): a notice of the application, blocking its windows
// until answered; its settings button opens the desktop's sound settings.
//
// Main thread only.
#pragma once

#include "record/SCContext.h"

class QMessageBox;

namespace daderuz::app {

QMessageBox* showMicrophoneAlert(const record::SCContext::MicrophoneAlert& alert);

} // namespace daderuz::app
