// A test fixture with an X server of its own, for tests whose effects are
// display-wide (key grabs) and must keep clear of the display other test
// programs share. Header-only.
#pragma once

#include "support/OwnXServer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace daderuz::test {

class OwnDisplayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(haveXServer(), "X server");
        QString why;
        m_server = OwnXServer::start({}, &why);
        ASSERT_TRUE(m_server) << why.toStdString();
    }

    // The server's display name (":N").
    [[nodiscard]] std::string display() const { return m_server->display().toStdString(); }
    // Runs a shell command on the server; its exit code.
    int run(const QString& command) const { return m_server->runCommand(command); }

    std::unique_ptr<OwnXServer> m_server;
};

} // namespace daderuz::test
