/*
 * Holds the one installed AccountNavigation in a function-local static and passes the end of a
 * login on to it.
 */
#include "account/LoginNavigation.h"

#include <utility>

namespace daderuz::account {

namespace {

std::shared_ptr<AccountNavigation>& installedNavigation()
{
    static std::shared_ptr<AccountNavigation> navigation;
    return navigation;
}

} // namespace

void AccountNavigation::install(std::shared_ptr<AccountNavigation> navigation)
{
    installedNavigation() = std::move(navigation);
}

std::shared_ptr<AccountNavigation> AccountNavigation::installed() { return installedNavigation(); }

void leaveLoginWindow()
{
    // The copy returned by installed() keeps the navigation alive for the whole call, even if a
    // new one is installed during it.
    if (const auto navigation = AccountNavigation::installed())
        navigation->loginFinished();
}

} // namespace daderuz::account
