// The subscription dialog against INN on loopback over the program's own
// repository: the lists, subscribing and unsubscribing, what OK saves and
// what Cancel and a stopped server leave behind.
#include "OxFormEditDiscGroups.h"
#include "OxDataModule.h"
#include "OxDlgConf.h"
#include "OxTestSupport.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDiscGroupLists.h"
#include "OxUDiscussionsUi.h"
#include "OxUMCComProcsLookup.h"
#include "OxUiTestSupport.h"
#include "support/OxInnTree.h"
#include "support/OxMainWindowTest.h"
#include "support/OxRefusingCmdServices.h"

#include <QDateTime>
#include <QThread>
#include <QApplication>
#include <QHash>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <functional>

namespace {

void WhenDialogShown(const std::function<void(TFormEditDiscGroups*)>& answer)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto* form = qobject_cast<TFormEditDiscGroups*>(QApplication::activeModalWidget());
        if (!form)
            return;
        timer->stop();
        timer->deleteLater();
        answer(form);
    });
    timer->start(20);
}

QListWidget* List(QWidget* form, const char* name)
{
    return form->findChild<QListWidget*>(QLatin1String(name));
}

// Each row's name, "+" before a subscribed one.
QStringList Rows(QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows.append((list->item(i)->data(Qt::AccessibleDescriptionRole).toString() == QStringLiteral("subscribed") ? QStringLiteral("+") : QString()) + list->item(i)->text());
    return rows;
}

void Select(QListWidget* list, const QStringList& names)
{
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        if (names.contains(list->item(i)->text()))
            list->item(i)->setSelected(true);
}

void Click(QWidget* form, const char* name)
{
    form->findChild<QPushButton*>(QLatin1String(name))->click();
}

class GroupsDialogTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        if (const QString why = TOxInnTree::SkipReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(inn.Start()) << inn.ErrorText().toStdString();
        ASSERT_TRUE(inn.NewGroup(QStringLiteral("Comp.Lang.Misc")));
        ASSERT_TRUE(inn.NewGroup(QStringLiteral("alt.fresh")));
        // NEWGROUPS counts whole seconds: a visit in the second the groups
        // were made would list them as new again next time.
        const qint64 made = QDateTime::currentSecsSinceEpoch();
        while (QDateTime::currentSecsSinceEpoch() <= made)
            QThread::msleep(20);
        MainWindowTest::SetUp();
        InstallDiscussionsUi();
        Start();
        // The host as a user may type it: scheme, capitals, a slash.
        IOxCvItemPtr item;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItem(OxItemTypeDiscServer, RootItem(), QStringLiteral("INN"), item, place);
        auto* server = dynamic_cast<IOxCvDiscServerItem*>(item.get());
        server->SetHost(QStringLiteral("News://LOCALHOST/"));
        server->SetPort(QString::number(inn.Port()));
        server->SetRequiresLogon(true);
        server->SetUserName(inn.User);
        server->SetPassword(inn.Password);
        CommitMainUpdates();
        serverRelship = place->GetRQId();
        AddChild(item, OxItemTypeDiscGroup, QStringLiteral("comp.lang.misc"), &subscription);
    }

    std::shared_ptr<IOxCvDiscServerItem> Server()
    {
        return std::dynamic_pointer_cast<IOxCvDiscServerItem>(
            FindItem(FindRelship(serverRelship, true)->GetToItemRQId(), true));
    }

    // The captions of the server's groups, read again from the repository.
    QStringList Groups()
    {
        TOxRQIdList ids;
        auto server = FindItem(FindRelship(serverRelship, true)->GetToItemRQId(), true);
        OxDiscListServerGroups(*server, ids);
        QStringList captions;
        for (int i = 0; i < ids.GetCount(); ++i)
            captions.append(FindRelship(*ids.GetItem(i), true)->GetCaption());
        captions.sort();
        return captions;
    }

    TOxInnTree inn;
    TOxRQId serverRelship;
    std::shared_ptr<IOxCvRelationship> subscription;
};

} // namespace

// The lists come from LIST and NEWGROUPS, the stored subscription matched
// without regard to case; a group subscribed and unsubscribed before OK
// leaves nothing, the one kept becomes a group item; the next visit lists
// only groups made since the last one; unsubscribing trashes the item.
TEST_F(GroupsDialogTest, SubscribingAndUnsubscribingReachTheRepositoryOnOK)
{
    TOxRQIdList added, trashed;
    bool shown = false;
    WhenDialogShown([&](TFormEditDiscGroups* form) {
        shown = true;
        EXPECT_EQ(Rows(List(form, "AllList")),
            QStringList({ "alt.fresh", "+Comp.Lang.Misc", "control", "control.cancel", "junk", "misc.test" }));
        EXPECT_EQ(Rows(List(form, "SubList")), QStringList({ "+Comp.Lang.Misc" }));
        EXPECT_EQ(Rows(List(form, "NewList")), QStringList({ "alt.fresh", "+Comp.Lang.Misc" }));
        QPushButton* subscribe = form->findChild<QPushButton*>(QStringLiteral("BtnSubscribe"));
        QPushButton* unsubscribe = form->findChild<QPushButton*>(QStringLiteral("BtnUnsubscribe"));
        Select(List(form, "AllList"), { "misc.test", "alt.fresh" });
        EXPECT_TRUE(subscribe->isEnabled());
        EXPECT_FALSE(unsubscribe->isEnabled());
        Click(form, "BtnSubscribe");
        EXPECT_EQ(Rows(List(form, "SubList")), QStringList({ "+alt.fresh", "+Comp.Lang.Misc", "+misc.test" }));
        EXPECT_EQ(Rows(List(form, "NewList")), QStringList({ "+alt.fresh", "+Comp.Lang.Misc" }));
        OxSaveScreenshot(form, QStringLiteral("FormEditDiscGroups"));
        // The new group again, from the New page: one selected asks in the singular.
        form->findChild<QTabWidget*>()->setCurrentIndex(dgpNew);
        Select(List(form, "NewList"), { "alt.fresh" });
        EXPECT_FALSE(subscribe->isEnabled());
        prompter.Answer(mrYes);
        Click(form, "BtnUnsubscribe");
        EXPECT_EQ(prompter.Asked.last().Text, QStringLiteral("Are you sure you want to unsubscribe from this group?"));
        EXPECT_EQ(Rows(List(form, "AllList")),
            QStringList({ "alt.fresh", "+Comp.Lang.Misc", "control", "control.cancel", "junk", "+misc.test" }));
        Click(form, "btnOK");
    });
    ASSERT_TRUE(OxDiscEditGroups(window.get(), serverRelship, added, trashed));
    ASSERT_TRUE(shown);
    EXPECT_EQ(added.GetCount(), 1);
    EXPECT_EQ(trashed.GetCount(), 0);
    EXPECT_EQ(Groups(), QStringList({ "comp.lang.misc", "misc.test" }));
    const TOxDateTime visited = Server()->GetSvrLastAccessed();
    EXPECT_FALSE(visited.IsNull());

    ASSERT_TRUE(inn.NewGroup(QStringLiteral("alt.newer")));
    WhenDialogShown([&](TFormEditDiscGroups* form) {
        EXPECT_EQ(Rows(List(form, "NewList")), QStringList({ "alt.newer" }));
        form->findChild<QTabWidget*>()->setCurrentIndex(dgpSubscribed);
        Select(List(form, "SubList"), { "Comp.Lang.Misc", "misc.test" });
        prompter.Answer(mrNo);
        Click(form, "BtnUnsubscribe");
        EXPECT_EQ(prompter.Asked.last().Text, QStringLiteral("Are you sure you want to unsubscribe from these groups?"));
        EXPECT_EQ(List(form, "SubList")->count(), 2);
        Select(List(form, "SubList"), { "Comp.Lang.Misc" });
        prompter.Answer(mrYes);
        Click(form, "BtnUnsubscribe");
        Click(form, "btnOK");
    });
    ASSERT_TRUE(OxDiscEditGroups(window.get(), serverRelship, added, trashed));
    EXPECT_EQ(added.GetCount(), 0);
    ASSERT_EQ(trashed.GetCount(), 1);
    EXPECT_EQ(Groups(), QStringList({ "misc.test" }));
    auto trash = FindRelship(*trashed.GetItem(0), true);
    ASSERT_TRUE(trash);
    EXPECT_EQ(trash->GetToItemRQId(), subscription->GetToItemRQId());
    EXPECT_GT(Server()->GetSvrLastAccessed(), visited);
}

// Cancel stores nothing, not even the visit, whatever commits next.
TEST_F(GroupsDialogTest, CancelLeavesNothingPending)
{
    TOxRQIdList added, trashed;
    WhenDialogShown([&](TFormEditDiscGroups* form) {
        Select(List(form, "AllList"), { "misc.test" });
        Click(form, "BtnSubscribe");
        Click(form, "btnCancel");
    });
    EXPECT_FALSE(OxDiscEditGroups(window.get(), serverRelship, added, trashed));
    EXPECT_EQ(added.GetCount() + trashed.GetCount(), 0);
    CommitMainUpdates();
    EXPECT_TRUE(Server()->GetSvrLastAccessed().IsNull());
    EXPECT_EQ(Groups(), QStringList({ "comp.lang.misc" }));
}

// A server that cannot be reached, or one imported and not yet enabled,
// is told of and the dialog closes as cancelled without staying open.
TEST_F(GroupsDialogTest, AServerThatCannotBeUsedClosesTheDialog)
{
    TOxRQIdList added, trashed;
    inn.Stop();
    prompter.Answer(mrOk);
    EXPECT_FALSE(OxDiscEditGroups(window.get(), serverRelship, added, trashed));
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked[0].Type, mtError);
    EXPECT_TRUE(prompter.Asked[0].Text.startsWith(
        QStringLiteral("An error occurred while attempting to communicate with the discussion server.\r\n")))
        << prompter.Asked[0].Text.toStdString();
    EXPECT_TRUE(Server()->GetSvrLastAccessed().IsNull());

    Server()->SetEnabled(false);
    CommitMainUpdates();
    prompter.Asked.clear();
    prompter.Answer(mrOk);
    EXPECT_FALSE(OxDiscEditGroups(window.get(), serverRelship, added, trashed));
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked[0].Text.contains(QStringLiteral("\"INN\""))) << prompter.Asked[0].Text.toStdString();
    EXPECT_TRUE(prompter.Asked[0].Text.contains(QStringLiteral("disabled")));
}

// Removing a group needs read, write and delete on it, adding one create on
// the server: each entry refused is told of by name and the others saved.
TEST_F(GroupsDialogTest, EntriesWithoutTheRightsAreToldOfAndTheRestSaved)
{
    TOxRefusingCmdServices services;
    const QString serverId = FindRelship(serverRelship, true)->GetToItemRQId().EntityId;
    services.Refused.insert(subscription->GetToItemRQId().EntityId, 8);
    TOxRQIdList added, trashed;
    const auto change = [&](const QStringList& subscribe, const QStringList& unsubscribe) {
        WhenDialogShown([=](TFormEditDiscGroups* form) {
            Select(List(form, "AllList"), subscribe);
            Click(form, "BtnSubscribe");
            Select(List(form, "AllList"), unsubscribe);
            Click(form, "BtnUnsubscribe");
            Click(form, "btnOK");
        });
    };
    prompter.Answer(mrYes); // unsubscribe
    prompter.Answer(mrOk); // access denied
    change({ "misc.test" }, { "Comp.Lang.Misc" });
    ASSERT_TRUE(OxDiscEditGroups(window.get(), serverRelship, added, trashed));
    ASSERT_EQ(prompter.Asked.size(), 2);
    EXPECT_TRUE(prompter.Asked[1].Text.contains(QStringLiteral("comp.lang.misc"))) << prompter.Asked[1].Text.toStdString();
    EXPECT_EQ(added.GetCount(), 1);
    EXPECT_EQ(trashed.GetCount(), 0);
    EXPECT_EQ(Groups(), QStringList({ "comp.lang.misc", "misc.test" }));
    EXPECT_FALSE(Server()->GetSvrLastAccessed().IsNull());

    services.Refused.insert(serverId, 4);
    prompter.Asked.clear();
    prompter.Answer(mrOk);
    change({ "alt.fresh" }, {});
    ASSERT_TRUE(OxDiscEditGroups(window.get(), serverRelship, added, trashed));
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked[0].Text.contains(QStringLiteral("INN"))) << prompter.Asked[0].Text.toStdString();
    EXPECT_EQ(added.GetCount(), 0);
    EXPECT_EQ(Groups(), QStringList({ "comp.lang.misc", "misc.test" }));
}
