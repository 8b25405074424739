#pragma once

#include "OxMainWindowTest.h"
#include "OxUCvDocBaseItem.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeView.h"
#include "support/OxOpenRecorder.h"

// The real main window with the main handler, the notes and document areas
// standing in as recorders of what they are asked to open.
class MainCmdHWindowTestBase : public MainWindowTest {
protected:
    void TearDown() override
    {
        TOxCvDocBaseItem::SetViewingTickSource({});
        SetCmdHandler(chkNotes, nullptr);
        SetCmdHandler(chkDocument, nullptr);
        MainWindowTest::TearDown();
    }

    void StartWithFakes()
    {
        Start();
        SetCmdHandler(chkNotes, &notes);
        SetCmdHandler(chkDocument, &documents);
    }

    TOxMainCmdH& Handler() { return *TOxMainCmdH::Instance(); }
    TOxNavTreeView* Tree() { return window->TopNavTree(); }
    TOxNavTreeModel* Model() { return qobject_cast<TOxNavTreeModel*>(Tree()->model()); }

    TOxOpenRecorderCmdH notes;
    TOxOpenRecorderCmdH documents;
};
