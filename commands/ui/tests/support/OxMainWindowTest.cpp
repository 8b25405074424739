/*
 * Builds a main window on a test user's repositories, brings it through its start-up and drives it
 * as a user would. SetUp creates the locators, places the repositories in them and only then makes
 * the window; Start shows that window and waits for its start timer to run out. A typical test
 * adds an item, waits for its node in the tree, selects the node and triggers an action.
 */
#include "OxMainWindowTest.h"

#include "OxMainActions.h"
#include "OxTestSupport.h"
#include "OxUCommandsUi.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainSettings.h"
#include "OxUNavTreeList.h"
#include "OxUNavTreeView.h"
#include "OxUShellServices.h"

#include <QAction>
#include <QDir>
#include <QTest>

void MainWindowTest::SetUp()
{
    InstallCommandsUi();
    locators = std::make_unique<TDMLocators>();
    user.PlaceDefaultRepositories(*locators);
    window = std::make_unique<TFormMain>(*locators);
    window->OnEndProcess = [](int) {};
}

void MainWindowTest::TearDown()
{
    // The start made the process's one reminder alerter; the window goes
    // without the exit steps that free it, so the next test could make none.
    ShellServices().FreeAlarmAlerter();
    window.reset();
    // The window was built on the locators, so they are released only after it.
    locators.reset();
    SetCmdServices(nullptr);
}

void MainWindowTest::Start()
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->PostStartTimer().start(0);
    // The timer going inactive shows that the start-up has been triggered; after 5000 ms without
    // that, the test fails.
    ASSERT_TRUE(OxWaitUntil([&] { return !window->PostStartTimer().isActive(); }, 5000));
}

IOxCvItemPtr MainWindowTest::RootItem()
{
    TOxInfoSvcs* svcs = window->Core().DefaultInfoSvcs();
    return FindItem({ svcs->GetRepositoryId(), window->Core().TopNavTree()->RootItemId.EntityId });
}

IOxCvItemPtr MainWindowTest::AddChild(
    const IOxCvItemPtr& parent, quint8 type, const QString& caption, std::shared_ptr<IOxCvRelationship>* place)
{
    IOxCvItemPtr item;
    std::shared_ptr<IOxCvRelationship> made;
    CreateChildItem(type, parent, caption, item, made);
    CommitMainUpdates();
    if (place)
        *place = made;
    return item;
}

TOxNavNode* MainWindowTest::WaitForNode(const TOxRQId& relshipId, QObject* view)
{
    auto* tree = qobject_cast<QTreeView*>(view ? view : window->TopNavTree());
    auto* model = tree ? qobject_cast<TOxNavTreeModel*>(tree->model()) : nullptr;
    TOxNavNode* node = nullptr;
    if (model)
        OxWaitUntil(
            [&] {
                // Looked up afresh at each try, since the node may appear only after the event
                // loop has run.
                node = model->FindNavNodeByRelshipRQId(relshipId);
                return node != nullptr;
            },
            5000);
    return node;
}

void MainWindowTest::SelectNode(TOxNavNode* node, QObject* view)
{
    auto* tree = qobject_cast<QTreeView*>(view ? view : window->TopNavTree());
    auto* model = tree ? qobject_cast<TOxNavTreeModel*>(tree->model()) : nullptr;
    ASSERT_NE(model, nullptr);
    tree->setFocus();
    tree->setCurrentIndex(model->IndexOf(node));
}

void MainWindowTest::Trigger(const QString& name)
{
    QAction* action = window->Actions()->Action(name);
    ASSERT_NE(action, nullptr) << name.toStdString();
    // The enabled state is brought up to date first, as the check below would otherwise see the
    // state left by an earlier selection.
    window->Actions()->UpdateAction(action);
    ASSERT_TRUE(action->isEnabled()) << name.toStdString();
    action->trigger();
}
