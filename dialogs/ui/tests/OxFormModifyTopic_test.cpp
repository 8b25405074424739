// The file item pages in the item-properties dialog over the real local
// repositories of CmdTest; the page's address is served by the loopback HTTP
// server, whose request log shows what the synchronisation fetched.
#include "OxFormEditItemProperties.h"
#include "OxFormModifyTopic.h"
#include "OxUCaptureServices.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUiTestSupport.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

namespace {

class ModifyTopicTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
        InstallCaptureServices();
        page = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Harbour"), &pageRel);
        dynamic_cast<IOxCvFileItem&>(*page).SetUrl(server.Url(QStringLiteral("/harbour.html")));
        NewChild(page, OxItemTypeFile, QStringLiteral("Child"));
        Commit();
    }
    void TearDown() override
    {
        RemoveCaptureServices();
        CmdTest::TearDown();
    }

    // Runs the dialog for the page; the action answers it.
    bool Run(const std::function<void(QWidget* dialog)>& act)
    {
        TOxRQIdList selection;
        selection.Add(pageRel->GetRQId());
        OxWhenModal([act] { act(QApplication::activeModalWidget()); });
        return OxShowItemPropertiesDialog(nullptr, selection, std::make_shared<TOxTopicEditorPlugIn>());
    }
    template <class T> static T* Child(QWidget* dialog, const char* name)
    {
        auto* child = dialog->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(child) << name;
        return child;
    }

    TOxHttpTestServer server { { QStringLiteral("--body"),
        QStringLiteral("<html><head><title>Harbour</title></head><body>Boats</body></html>") } };
    IOxCvItemPtr page;
    std::shared_ptr<IOxCvRelationship> pageRel;
};

// Propagating asks first: No keeps the dialog open and asks for no password
// confirmation, though the password changed; the propagation boxes show only
// for an item with children.
TEST_F(ModifyTopicTest, NoToThePropagationQuestionKeepsTheDialogOpen)
{
    prompter.Answers = { mrNo };
    bool stayed = false;
    bool boxShown = false;
    // A confirmation asked would be refused here and counted.
    bool confirmationAsked = false;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* shown = QApplication::activeModalWidget(); shown && shown->objectName() == QStringLiteral("FormVerifyPassword")) {
            confirmationAsked = true;
            shown->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        }
    });
    guard.start(50);
    EXPECT_FALSE(Run([&](QWidget* dialog) {
        Child<QTabWidget>(dialog, "pcMain")->setCurrentWidget(Child<QWidget>(dialog, "tsAuthentication"));
        auto* apply = Child<QCheckBox>(dialog, "cbApplyAuth");
        boxShown = apply->isVisible();
        // Another page in front: the box is hidden there, but still asked for.
        Child<QTabWidget>(dialog, "pcMain")->setCurrentIndex(0);
        Child<QCheckBox>(dialog, "cbAuthRequired")->setChecked(true);
        Child<QLineEdit>(dialog, "edPassword")->setText(QStringLiteral("changed"));
        Child<QLineEdit>(dialog, "edPassword")->textEdited(QStringLiteral("changed"));
        apply->setChecked(true);
        Child<QPushButton>(dialog, "btnOK")->click();
        stayed = QApplication::activeModalWidget() == dialog;
        OxSaveScreenshot(dialog, QStringLiteral("FormModifyTopic-authentication"));
        Child<QPushButton>(dialog, "btnCancel")->click();
    }));
    EXPECT_TRUE(boxShown);
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(confirmationAsked);
    EXPECT_EQ(prompter.Messages.size(), 1);
    EXPECT_FALSE(dynamic_cast<IOxCvFileItem&>(*Item(page->GetRQId(), true)).GetAuthRequired());
}

// Ticking offline with "Synchronize on exit." checked stores the settings
// and runs the synchronisation, which fetches the page.
TEST_F(ModifyTopicTest, OfflineWithSynchronizeOnExitFetchesThePage)
{
    const int before = server.Requests().size();
    bool syncShown = false;
    EXPECT_TRUE(Run([&](QWidget* dialog) {
        auto* offline = Child<QCheckBox>(dialog, "cbOffline");
        auto* sync = Child<QCheckBox>(dialog, "cbSyncOnExit");
        EXPECT_TRUE(sync->isChecked());
        EXPECT_FALSE(sync->isEnabled());
        offline->setChecked(true);
        EXPECT_TRUE(sync->isEnabled());
        EXPECT_FALSE(Child<QCheckBox>(dialog, "cbFollowExternal")->isEnabled()) << "depth 0";
        // The synchronisation form comes after OK: start it, then close it
        // once it is done.
        auto* timer = new QTimer(dialog);
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            QWidget* form = QApplication::activeModalWidget();
            if (!form || form->objectName() != QStringLiteral("FormSynchronize"))
                return;
            timer->stop();
            syncShown = true;
            form->findChild<QPushButton*>(QStringLiteral("btnSynchronize"))->click();
            OxWaitUntil([&] { return server.Requests().size() > before; }, 10000);
            QTest::qWait(500);
            OxSaveScreenshot(form, QStringLiteral("FormModifyTopic-synchronize"));
            form->close();
        });
        timer->setParent(nullptr);
        timer->start(50);
        Child<QPushButton>(dialog, "btnOK")->click();
        delete timer;
    }));
    EXPECT_TRUE(syncShown);
    EXPECT_GT(server.Requests().size(), before) << "nothing was fetched";
    auto& stored = dynamic_cast<IOxCvFileItem&>(*Item(page->GetRQId(), true));
    EXPECT_TRUE(stored.GetSupportOffline());
    EXPECT_EQ(stored.GetOfflineLinksDepth(), 0);
}

} // namespace
