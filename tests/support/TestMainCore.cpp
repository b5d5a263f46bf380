// Test main for libraries without widgets: a fresh home, then a
// QCoreApplication so main-thread hops and timers work.
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    daderuz::test::setUpFreshHome();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    daderuz::test::watchForHangs();
    return daderuz::test::finishRun(RUN_ALL_TESTS());
}
