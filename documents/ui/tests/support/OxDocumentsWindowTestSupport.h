#pragma once

#include "OxUCommandsUi.h"
#include "OxUDocumentsUi.h"
#include "support/OxMainWindowTest.h"

#include <QByteArray>

// The assembled main window with the command and document layers; a
// fixture that has more to prepare first calls SetUp after it.
class TOxDocumentsWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // The browser engine's sandbox cannot start as root.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        InstallCommandsUi();
        InstallDocumentsUi();
        MainWindowTest::SetUp();
    }
};
