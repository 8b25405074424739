#include <QApplication>

#include <gtest/gtest.h>

// A widget needs the QApplication to exist before it, so the UI test programs
// make it here, first, on the offscreen platform unless told otherwise.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
