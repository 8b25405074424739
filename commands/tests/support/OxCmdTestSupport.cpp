/*
 * Builds the surroundings that command tests run in: two local repositories in a temporary folder,
 * a controller, a data module with its main context, and a scripted prompter. SetUp prepares the
 * folders, opens everything and hangs the other repository into the default tree; Reopen and
 * EncryptDefault close and open again on the same folders. Items are changed in the main context
 * and reach the files by Commit, while ChildCaptions reads through a context of its own.
 */
#include "support/OxCmdTestSupport.h"

#include "OxUCommands.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvRepositoryItems.h"
#include "OxUDBCrypt.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainWindow.h"
#include "OxUObserverChangeCtlr.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QDir>

int ErrorCodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EOxCvException& error) {
        return error.ErrorCode();
    } catch (...) {
    }
    return -1;
}

int TestPrompter::MessageDlg(TOxPromptRequest& request)
{
    Messages << request.Text;
    Details << request.Details;
    // With no answer left the box is closed with OK, so a test that only checks messages needs no
    // script.
    return Answers.isEmpty() ? mrOk : Answers.takeFirst();
}

bool TestPrompter::InputQuery(const QString&, const QString&, QString& value)
{
    // Counted before the script is looked at, so cancelled boxes count too.
    ++InputCount;
    if (Inputs.isEmpty())
        return false;
    value = Inputs.takeFirst();
    return true;
}

void CmdTest::SetUp()
{
    OxEnsureCoreApplication();
    RegisterProgramClasses();
    ASSERT_TRUE(temp.isValid());
    // Set before anything is opened, so the program's registry lies in the test's own folder.
    registryRoot
        = std::make_unique<TOxScopedEnvironment>("CORVELLE_REGISTRY_ROOT", temp.filePath(QStringLiteral("registry")));
    for (const char* folder : { "db1", "p1", "w1", "db2", "p2", "w2" })
        QDir().mkpath(temp.filePath(QLatin1String(folder)));
    // The prompter must be in place before Open, which may already ask something.
    SetPrompter(&prompter);
    Open();
    // The other repository hangs into the default tree by its repository item.
    auto root = Root(DefaultId());
    IOxCvItemPtr reposItem;
    std::shared_ptr<IOxCvRelationship> held;
    CreateChildItemOfType(
        OxItemTypeLocalRepository, root, QStringLiteral("Other"), reposItem, held, OxNatureHolding, otherId);
    auto local = std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(reposItem);
    // The same folders that Open gives to the controller; the two places have to be changed
    // together.
    local->SetDBDirectory(temp.filePath(QStringLiteral("db2")));
    local->SetTmpDirectory(temp.filePath(QStringLiteral("p2")));
    local->SetLocalWorkDirectory(temp.filePath(QStringLiteral("w2")));
    local->SetEnabled(true);
    Commit();
}

void CmdTest::Open()
{
    controller = std::make_unique<TOxCvRepositoriesController>();
    controller->IsRunning = [] { return true; };
    // The order matters: the controller is made known before the data module is created, and it
    // gets the module's main context before a repository is opened.
    SetRepositoriesCtlr(controller.get());
    dm = std::make_unique<TDM1>();
    dm->SetAppState(apsRunning);
    controller->SetMainContext(dm->MainContext());
    // Installed before the default repository is opened, and only once EncryptDefault has set a
    // password.
    if (!FPassword.isEmpty())
        controller->OnPassword = [this](const QString&, bool& continueFlag, QString& password) {
            continueFlag = true;
            password = FPassword;
        };
    InstallCommandServices();
    TOxRepositoryValues values;
    values.DBDirectory = temp.filePath(QStringLiteral("db1"));
    values.TmpDirectory = temp.filePath(QStringLiteral("p1"));
    values.LocalWorkDirectory = temp.filePath(QStringLiteral("w1"));
    controller->OpenDefaultRepository(values);
    TOxRepositoryValues other;
    other.DBDirectory = temp.filePath(QStringLiteral("db2"));
    other.TmpDirectory = temp.filePath(QStringLiteral("p2"));
    other.LocalWorkDirectory = temp.filePath(QStringLiteral("w2"));
    otherId = controller->AddRepository(other);
}

void CmdTest::Close()
{
    // Sessions are closed while the controller and its repositories still exist. The check lets
    // TearDown run after a SetUp that stopped before Open.
    if (dm && dm->MainContext())
        dm->MainContext()->CloseAllSessions();
    FreeObsChangeCtlr();
    controller.reset();
    dm.reset();
    SetRepositoriesCtlr(nullptr);
}

void CmdTest::TearDown()
{
    Close();
    SetCmdServices(nullptr);
    SetPrompter(nullptr);
}

void CmdTest::Reopen()
{
    Close();
    Open();
}

void CmdTest::EncryptDefault(const QString& password)
{
    // The files are encrypted while no repository is open on them. The password is kept before
    // Open, which installs its handler only for a password that is not empty.
    Close();
    TOxDBCrypt(temp.filePath(QStringLiteral("db1"))).Run(QString(), password);
    FPassword = password;
    Open();
}

IOxCvItemPtr CmdTest::Root(const QString& reposId)
{
    return Item({ reposId, GetReposRootItemId(reposId) });
}

IOxCvItemPtr CmdTest::Item(const TOxRQId& id, bool reload)
{
    return FindItem(id, reload);
}

IOxCvItemPtr CmdTest::NewChild(const IOxCvItemPtr& parent, quint8 itemType, const QString& caption,
    std::shared_ptr<IOxCvRelationship>* relationship)
{
    IOxCvItemPtr item;
    std::shared_ptr<IOxCvRelationship> held;
    CreateChildItemOfType(itemType, parent, caption, item, held, OxNatureHolding);
    if (relationship)
        *relationship = held;
    return item;
}

void CmdTest::AddAccessEntry(const IOxCvItemPtr& item, const QString& grantee, quint32 rights)
{
    auto extension = Main()->CreateExtension(item->GetInfoSvcs(), OxExtnTypeAccessControl);
    extension->SetLoaded(true);
    extension->SetId(NewGUIDString());
    extension->SetCreatedTimestamp(NowUtc());
    // Another view of the same object, not a second one: the entry's fields are set here, the
    // extension's above.
    auto entry = std::dynamic_pointer_cast<IOxCvAccessControlExtn>(extension);
    entry->SetAccessMode(OxAccessModeAllow);
    entry->SetGranteeType(OxGranteeUser);
    entry->SetGranteeId(grantee);
    entry->SetPermissions(rights);
    entry->SetSeqNr(1);
    // The one object goes into both the access list of the session's descriptor and the item's own
    // extensions.
    item->GetInfoSvcs()->GetSecurityDescriptor(item->GetSessionId(), item->GetId())->GetACL().Add(entry);
    item->GetExtensions().Add(extension);
}

void CmdTest::Commit()
{
    CommitMainUpdates();
}

QStringList CmdTest::ChildCaptions(const TOxRQId& parentId, quint8 natures)
{
    // A separate context does not share the main one's items, so a change shows here only after
    // Commit.
    TOxAllRepositoriesContext fresh;
    TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(parentId.ReposId);
    const qint32 session = fresh.GetSessionHandle(infoSvcs);
    QStringList captions;
    // A parent that is not found gives an empty list, the same as one without children.
    if (auto parent = infoSvcs->GetItem(session, parentId.EntityId)) {
        auto children = parent->GetRelationshipsIterator(natures, OxDirectionsFromItem);
        for (children->First(); !children->IsDone(); children->Next())
            captions << children->GetCurrent()->GetCaption();
    }
    fresh.CloseAllSessions();
    // Sorted, so tests compare captions without regard to their position under the parent.
    captions.sort();
    return captions;
}
