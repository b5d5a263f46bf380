// Test main for widget libraries: a fresh home, then a QApplication on
// whatever platform the environment names (Xvfb under scripts/test).
#include "support/TestEnv.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    daderuz::test::setUpFreshHome();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    daderuz::test::watchForHangs();
    return daderuz::test::finishRun(RUN_ALL_TESTS());
}
