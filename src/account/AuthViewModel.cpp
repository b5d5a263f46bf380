/*
 * Publishes the recorded login verdict as a Qt property. The constructor queues one copy from
 * AuthService, and setValid emits isValidChanged only when the value changes.
 */
#include "account/AuthViewModel.h"

#include "account/AuthService.h"

#include <QTimer>

namespace daderuz::account {

AuthViewModel& AuthViewModel::shared()
{
    static AuthViewModel* model = new AuthViewModel(AuthService::shared());
    return *model;
}

AuthViewModel::AuthViewModel(AuthService& service, QObject* parent) : QObject(parent), m_service(service)
{
    // A zero-delay shot runs after the constructor returns, so objects that connect right after
    // creation still see the change.
    QTimer::singleShot(0, this, &AuthViewModel::checkAuthentication);
}

void AuthViewModel::setValid(bool valid)
{
    if (valid == m_isValid)
        return;
    m_isValid = valid;
    emit isValidChanged(valid);
}

void AuthViewModel::checkAuthentication() { setValid(m_service.isValid()); }

} // namespace daderuz::account
