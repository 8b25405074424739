// The Security page's and the owner dialog's rules over a server repository:
// the real repository and authentication servers on loopback, the main
// context reaching the repository through the server agent as the program
// opens it, and other users' programs reading what was written.
#include "OxUCvAccessControlExtn.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoryAgentServer.h"
#include "OxUCvServices.h"
#include "OxUItemSecurity.h"
#include "OxUQuilmarAPClientBroker.h"
#include "OxUQuilmarAuthServer.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxServersTestSupport.h"

#include <memory>

#include <gtest/gtest.h>

namespace {

// "ann" administers; "bob" is in "team", "carl" is not.
class ItemSecurityServerTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        rs = std::make_unique<TOxRSFixture>(
            QStringList { QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("carl") },
            QStringList { QStringLiteral("ann") });
        ASSERT_TRUE(rs->IsRunning()) << rs->ErrorText().toStdString();
        const QStringList auth { QStringLiteral("--data"), rs->AuthData() };
        const QString program = QStringLiteral(QUILMAR_AUTH_PROGRAM);
        ASSERT_EQ(OxRunProgram(program, auth + QStringList { "group", "add", "team" }).ExitCode, 0);
        ASSERT_EQ(OxRunProgram(program, auth + QStringList { "member", "add", "team", "bob" }).ExitCode, 0);
        // The team may open the repository and see what its root holds.
        rs->Server().GrantGroup(QStringLiteral("team"), OxAccessRead);
        InstallServerRepositoryAgentFactory();
        // The repository server in this process installed the broker
        // factory of both sides; a client's broker is pointed at the
        // authentication server as the user when its repository opens.
    }
    void TearDown() override
    {
        CmdTest::TearDown();
        SetServerRepositoryAgentFactory({});
        rs.reset();
    }

    // The server repository in the main context, logged on as the user.
    QString AddServer(const QString& user)
    {
        TOxRepositoryValues values;
        values.IsServer = true;
        values.HostName = QStringLiteral("127.0.0.1");
        values.Port = rs->Server().Port();
        values.UserName = user;
        values.Password = user + QStringLiteral("-pw");
        values.AuthenticationMethod = QStringLiteral("QuilmarAP");
        values.SvrReposFlags = 1;
        values.LocalWorkDirectory = temp.filePath(QStringLiteral("server-work"));
        return controller->AddRepository(values);
    }

    QString UserId(const QString& user)
    {
        TOxQuilmarUserStore store(rs->AuthData());
        TOxSSPQuilmarUserPublicRec rec;
        EXPECT_TRUE(store.UserByName(user, rec));
        return rec.UserId;
    }

    // 0 when a fresh program of the user (nothing cached) reads the item;
    // the code of its refusal otherwise.
    qint32 Reads(const QString& user, const QString& itemId, QString* caption = nullptr)
    {
        auto agent = std::make_shared<TOxCvRepositoryAgentServer>();
        agent->SetConnectionParams(QStringLiteral("127.0.0.1"), rs->Server().Port(), user, user + QStringLiteral("-pw"),
            QStringLiteral("QuilmarAP"), QString(), 1, 10000, 30000);
        TOxReposInfoSvcs infoSvcs(agent);
        infoSvcs.SetEnabled(true);
        TOxAllRepositoriesContext context;
        qint32 result = 0;
        try {
            auto item = infoSvcs.GetItem(context.GetSessionHandle(&infoSvcs), itemId);
            if (!item)
                result = reNotFound;
            else if (caption)
                *caption = item->GetDescrip();
        } catch (const EOxCvException& error) {
            result = error.ErrorCode();
        }
        context.CloseAllSessions();
        return result;
    }

    std::unique_ptr<TOxRSFixture> rs;
};

// An administrator takes the team's inherited row off a note, then grants the
// team Read again through the page's rows and boxes: a member is refused,
// then reads it; a user outside the team is refused.
// The owner dialog refuses a user who is neither owner nor administrator and
// lets the administrator give the note to the member.
TEST_F(ItemSecurityServerTest, ATeamGrantedReadReadsTheItemAndOnlyAnAdministratorChangesTheOwner)
{
    const QString reposId = AddServer(QStringLiteral("ann"));
    ASSERT_FALSE(reposId.isEmpty());
    std::shared_ptr<IOxCvRelationship> place;
    auto note = NewChild(Root(reposId), OxItemTypeNote, QStringLiteral("Plan"), &place);
    note->SetDescrip(QStringLiteral("the team's plan"));
    note->SetOwnerId(UserId(QStringLiteral("ann")));
    Commit();
    const QString noteId = note->GetId();
    // The note took the root's entries: the team reads it.
    EXPECT_EQ(Reads(QStringLiteral("bob"), noteId), 0);

    TOxRQIdList selection;
    selection.Add(place->GetRQId());
    const auto loaded = [&] {
        auto security = std::make_unique<TOxItemSecurityEditor>();
        security->Load(selection);
        return security;
    };
    std::unique_ptr<TOxItemSecurityEditor> security = loaded();
    ASSERT_FALSE(security->Locked);
    EXPECT_EQ(security->ReposKind, 1);
    int row = -1;
    // The team's row goes: Bob is refused too.
    QString teamId;
    for (int i = 0; i < security->Rows.size(); ++i)
        if (security->Rows.at(i).Caption == QStringLiteral("team"))
            row = i;
    ASSERT_GE(row, 0);
    teamId = security->Rows.at(row).Access.GranteeId;
    security->RemoveRow(row);
    EXPECT_TRUE(security->Modified);
    security->WriteSecurity();
    Commit();
    EXPECT_EQ(Reads(QStringLiteral("bob"), noteId), reAccessDenied);

    // An unknown group is refused with its message; the team is found by
    // name and given Read back.
    security = loaded();
    ASSERT_FALSE(security->Locked);
    EXPECT_LT(security->IndexOfGranteeId(teamId), 0);
    EXPECT_EQ(security->AddGrantee(QStringLiteral("nobody"), false), -1);
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_EQ(prompter.Messages.last(), QStringLiteral("No group named nobody exists"));
    row = security->AddGrantee(QStringLiteral("team"), false);
    ASSERT_GE(row, 0);
    EXPECT_EQ(security->Rows.at(row).Caption, QStringLiteral("team"));
    EXPECT_EQ(security->Rows.at(row).Access.GranteeId, teamId);
    OxAllowBoxClicked(security->Rows[row].Access, OxAccessRead, true);
    security->SetModified();
    security->WriteSecurity();
    Commit();

    QString read;
    EXPECT_EQ(Reads(QStringLiteral("bob"), noteId, &read), 0);
    EXPECT_EQ(read, QStringLiteral("the team's plan"));
    EXPECT_EQ(Reads(QStringLiteral("carl"), noteId), reAccessDenied);

    // A fresh page shows the team's row as written.
    std::unique_ptr<TOxItemSecurityEditor> again = loaded();
    const int shown = again->IndexOfGranteeId(teamId);
    ASSERT_GE(shown, 0);
    EXPECT_EQ(again->Rows.at(shown).Access.AllowMask, OxAccessRead);
    EXPECT_EQ(again->Rows.at(shown).Access.DenyMask, 0u);

    // Bob, a reader but neither owner nor administrator, may not change the owner.
    Reopen();
    ASSERT_EQ(AddServer(QStringLiteral("bob")), reposId);
    prompter.Messages.clear();
    TOxItemOwnerEditor bobs;
    bobs.Load(selection);
    EXPECT_EQ(bobs.OwnerName, QStringLiteral("ann"));
    EXPECT_FALSE(bobs.ChangeOwner());
    EXPECT_EQ(prompter.Messages,
        QStringList { QStringLiteral("You must be a Quilmar administrator to perform this function.") });
    EXPECT_EQ(prompter.InputCount, 0) << "no new owner is asked";
    EXPECT_FALSE(bobs.ApplyEnabled);

    // Ann, an administrator, gives it to Bob.
    Reopen();
    ASSERT_EQ(AddServer(QStringLiteral("ann")), reposId);
    prompter.Messages.clear();
    TOxItemOwnerEditor anns;
    anns.Load(selection);
    prompter.Inputs << QStringLiteral("bob");
    ASSERT_TRUE(anns.ChangeOwner()) << prompter.Messages.join(u'\n').toStdString();
    anns.Apply();
    Commit();
    Reopen();
    ASSERT_EQ(AddServer(QStringLiteral("bob")), reposId);
    EXPECT_EQ(Item(MakeRQId(reposId, noteId), true)->GetOwnerId(), UserId(QStringLiteral("bob")));
}

} // namespace
