// The verdict of the latest login check, published for views (the export
// button, the main window, the settings window).
//
// Creating it publishes false and then, in a later turn of the event loop,
// copies AuthService's recorded verdict (checkAuthentication); afterwards it
// changes only when a caller sets it after a check of its own.
//
// Main thread only.
#pragma once

#include <QObject>

namespace daderuz::account {

class AuthService;

class AuthViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isValid READ isValid WRITE setValid NOTIFY isValidChanged)
public:
    static AuthViewModel& shared();

    explicit AuthViewModel(AuthService& service, QObject* parent = nullptr);

    [[nodiscard]] bool isValid() const { return m_isValid; }
    void setValid(bool valid);

    // Copies AuthService's recorded verdict.
    void checkAuthentication();

signals:
    void isValidChanged(bool isValid);

private:
    AuthService& m_service;
    bool m_isValid = false;
};

} // namespace daderuz::account
