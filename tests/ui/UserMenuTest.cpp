// The user menu: the button and its popover signed out and signed in, and
// the rows (screenshots saved to DADERUZ_SCREENSHOT_DIR when it is set). Which
// avatar addresses are fetched: AvatarLoaderTest.
#include "base/EventPump.h"
#include "project/LanguageManager.h"
#include "HttpServer.h"
#include "support/TestEnv.h"
#include "ui/account/UserMenuView.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QGuiApplication>
#include <QLabel>
#include <QWindow>
#include <gtest/gtest.h>

using namespace daderuz;
using test::pumpUntil;
using ui::MenuUser;
using ui::UserMenuView;

namespace {

// Pending events are drained first, so the grab shows the latest layout; the file is
// userMenu-<name>.png and is written only when the variable is set.
void shoot(QWidget& w, const QString& name)
{
    test::drainEvents();
    if (const QString dir = qEnvironmentVariable("DADERUZ_SCREENSHOT_DIR"); !dir.isEmpty())
        w.grab().save(dir + QStringLiteral("/userMenu-") + name + QStringLiteral(".png"));
}

// The host is shown and exposed before the menu is placed in it; the menu is created with the host
// as parent, so the host deletes it.
class UserMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rig must offer an X server on the xcb platform.
        DZ_REQUIRE_RIG(test::haveXServer() && QGuiApplication::platformName() == QLatin1String("xcb"), "X server");
        project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
        host.resize(240, 60);
        host.move(200, 200);
        host.show();
        // ASSERT ends SetUp if the host is never exposed, so no test runs against a hidden window.
        ASSERT_TRUE(pumpUntil([&] { return host.windowHandle() && host.windowHandle()->isExposed(); }));
        // The menu is placed inside the 240 by 60 host.
        menu->move(200, 10);
        menu->show();
    }

    // Declared before menu, whose initializer passes &host, so the host already exists when the
    // menu is constructed.
    QWidget host;
    // Incremented by the menu's settings callback; the tests count openings with it.
    int settingsOpened = 0;
    UserMenuView* menu = new UserMenuView(&host, [this] { ++settingsOpened; });
};

TEST_F(UserMenu, SignedOutThePopoverHoldsOnlyTheTwoRowsWhichOpenTheSettings)
{
    // Signed out, the button shows neither a picture nor the placeholder.
    EXPECT_FALSE(menu->avatar()->showsPicture());
    EXPECT_FALSE(menu->avatar()->showsPlaceholder()) << "the plain symbol, not the accent placeholder";
    EXPECT_FALSE(menu->isMenuPresented());
    menu->click();
    ASSERT_TRUE(menu->isMenuPresented());
    ui::UserMenuPopover* popover = menu->popover();
    // Waits until the popover's own window is exposed before checking which parts are visible.
    ASSERT_TRUE(pumpUntil([&] { return popover->windowHandle() && popover->windowHandle()->isExposed(); }));
    // Signed out, the header is hidden and only the two rows show.
    EXPECT_FALSE(popover->header()->isVisible());
    ASSERT_EQ(popover->rows().size(), 2);
    EXPECT_EQ(popover->rows()[0]->text(), QStringLiteral("设置")) << "the same in every language";
    // Both rows keep their own texts in every language; the second names our brand.
    for (const auto language : {project::AppLanguage::chinese, project::AppLanguage::traditionalChinese,
                                project::AppLanguage::english}) {
        // The language changes while the popover is open; both rows are expected to keep the same
        // texts.
        project::LanguageManager::shared().setSelectedLanguage(language);
        EXPECT_EQ(popover->rows()[0]->text(), QStringLiteral("设置"));
        EXPECT_EQ(popover->rows()[1]->text(), QStringLiteral("关于Daderuz"));
    }
    EXPECT_EQ(popover->width(), ui::UserMenuPopover::kWidth);
    shoot(*popover, QStringLiteral("signed-out"));

    // Each row click calls the settings callback once and closes the popover.
    popover->rows()[1]->click(); // "about" opens the settings too
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_FALSE(menu->isMenuPresented());
    menu->click();
    popover->rows()[0]->click();
    EXPECT_EQ(settingsOpened, 2);
    EXPECT_FALSE(menu->isMenuPresented());
    // The second click on the button closes the popover it just opened.
    menu->click();
    menu->click(); // the button closes it again
    EXPECT_FALSE(menu->isMenuPresented());
}

TEST_F(UserMenu, SignedInWithoutAUsablePictureTheAccentPlaceholderStandsIn)
{
    // An empty value, a non-address, a remote host, a non-http scheme and an address on a local
    // port are all expected to end on the placeholder.
    for (const char* avatar : {"", "not an address", "http://example.com/a.png", "ftp://127.0.0.1/a.png",
                               "http://127.0.0.1:1/missing.png"}) {
        menu->setUser(MenuUser{QStringLiteral("Lin Yu"), QString::fromLatin1(avatar)});
        menu->click();
        ui::UserMenuPopover* popover = menu->popover();
        // Waits until the popover is visible before checking its header.
        ASSERT_TRUE(pumpUntil([&] { return popover->isVisible(); }));
        EXPECT_TRUE(popover->header()->isVisible()) << avatar;
        EXPECT_EQ(popover->nameLabel()->text(), "Lin Yu");
        // A refused connection answers quickly; the placeholder shows meanwhile too.
        pumpUntil([] { return false; }, 100);
        EXPECT_TRUE(menu->avatar()->showsPlaceholder()) << avatar;
        EXPECT_TRUE(popover->avatar()->showsPlaceholder()) << avatar;
        // A screenshot is saved only for the empty-address case.
        if (avatar[0] == '\0')
            shoot(*popover, QStringLiteral("signed-in-placeholder"));
        // Closed before the next pass, so the next click opens the popover again.
        menu->setMenuPresented(false);
    }

    // Signing out while the popover is open leaves the divider and the rows.
    menu->click();
    // Signing out while open hides the header at once and keeps the popover presented.
    menu->setUser(std::nullopt);
    EXPECT_FALSE(menu->popover()->header()->isVisible());
    EXPECT_TRUE(menu->isMenuPresented());
}

TEST_F(UserMenu, SignedInTheAvatarFillsItsCircleOnTheButtonAndInThePopover)
{
    // Left half red, right half blue, twice as wide as high.
    QImage wide(60, 30, QImage::Format_RGB32);
    // A 60 by 30 image, red on its left half and blue on its right.
    wide.fill(Qt::red);
    for (int y = 0; y < 30; ++y)
        for (int x = 30; x < 60; ++x)
            wide.setPixelColor(x, y, Qt::blue);
    // The image is encoded as PNG into memory for the server to return.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(wide.save(&buffer, "PNG"));
    tools::HttpServer server;
    ASSERT_TRUE(server.listen());
    // /avatar.png returns the PNG, /big.png the same PNG followed by 3 MiB of extra bytes, and any
    // other path a 404.
    server.setHandler([&](const tools::HttpRequest& r) {
        if (r.path == QLatin1String("/avatar.png"))
            return tools::HttpResponse{200, "image/png", png};
        if (r.path == QLatin1String("/big.png"))
            return tools::HttpResponse{200, "image/png", png + QByteArray(3 * 1024 * 1024, 'x')};
        return tools::HttpResponse{404, "text/plain", "no"};
    });

    menu->setUser(MenuUser{QStringLiteral("Lin Yu"), server.origin() + QStringLiteral("/avatar.png")});
    // The picture arrives through the local server, so the test waits for it instead of checking
    // at once.
    ASSERT_TRUE(pumpUntil([&] { return menu->avatar()->showsPicture(); }));
    const QImage button = menu->avatar()->grab().toImage();
    EXPECT_EQ(button.pixelColor(3, 12), QColor(Qt::red)) << "cut at its longer side: both halves show";
    EXPECT_EQ(button.pixelColor(20, 12), QColor(Qt::blue));
    // The top-left corner lies outside the circle, so it must not show the image's red.
    EXPECT_NE(button.pixelColor(0, 0), QColor(Qt::red)) << "clipped to the circle";
    menu->click();
    ui::UserMenuPopover* popover = menu->popover();
    // The popover's avatar must also reach the picture.
    ASSERT_TRUE(pumpUntil([&] { return popover->isVisible() && popover->avatar()->showsPicture(); }));
    EXPECT_EQ(popover->avatar()->width(), ui::UserMenuPopover::kAvatarSide);
    shoot(*popover, QStringLiteral("signed-in"));
    menu->setMenuPresented(false);
    // The button and the popover share one fetch: the server saw a single request.
    EXPECT_EQ(server.requests().size(), 1u) << "fetched once for both";

    // An oversized body and a missing file both leave the placeholder on the button.
    for (const char* path : {"/big.png", "/missing.png"}) {
        menu->setUser(MenuUser{QStringLiteral("Lin Yu"), server.origin() + QString::fromLatin1(path)});
        // The count is taken before setUser, so the wait is for this address's own request.
        const size_t before = server.requests().size();
        ASSERT_TRUE(pumpUntil([&] { return server.requests().size() > before; })) << path;
        // After the request arrives, events run for 300 ms so the answer can be handled before the
        // check.
        pumpUntil([] { return false; }, 300);
        EXPECT_TRUE(menu->avatar()->showsPlaceholder()) << path;
    }
}

} // namespace
