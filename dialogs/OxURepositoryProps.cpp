/*
 * Loads, checks and stores the settings of a local or a server repository, which live both in a
 * repository item and in the repository the controller holds open. Initialize fills plain fields
 * from the item, or with defaults for a new one; Check trims and validates them, asks about
 * missing folders and names the field to focus; Save writes them to the item and opens, updates or
 * removes the repository. Save takes the folders and names as they stand, so Check has to succeed
 * first. An item and its open repository are matched by having the same id, which is why opening
 * one can call for the item's id to be replaced.
 */
#include "OxURepositoryProps.h"

#include "OxUAppFolders.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepositoryItems.h"
#include "OxUCvServices.h"
#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxUMainCmdH.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Raised when the call itself cannot work: no controller, no relationship or parent given, no
// server agent. The second code is kept for an item that turns out to be of another type.
constexpr int CmdErrDialogSetup = 300;
constexpr int CmdErrWrongRepositoryKind = 302;

const QString NewCaption = QStringLiteral("New Local Repository");
// Timeouts end up in a qint32, so this is the largest one that is accepted.
constexpr qint32 MaxInteger = 2147483647;

// Raises instead of returning null, so callers use the reference without a check of their own.
TOxCvRepositoriesController& Controller()
{
    auto* controller = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
    if (!controller)
        throw EOxCmdHException(QStringLiteral("No repositories controller"), CmdErrDialogSetup);
    return *controller;
}

// Both spellings of a folder name the same place once links are followed.
bool SameFolder(const QString& a, const QString& b)
{
    // An empty path matches nothing, not even another empty one. DBDirectoryOf relies on this: it
    // answers an empty path when there is no local repository to compare.
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QFileInfo left(a), right(b);
    // canonicalFilePath gives an empty string for a path that does not exist, so two different
    // missing folders would look equal. Those are compared by their cleaned absolute path instead,
    // where "/data/x/../db" becomes "/data/db".
    const QString l = left.exists() ? left.canonicalFilePath() : QDir::cleanPath(left.absoluteFilePath());
    const QString r = right.exists() ? right.canonicalFilePath() : QDir::cleanPath(right.absoluteFilePath());
    return l == r;
}

// The folder and its missing parents, private to the user; the system's
// reason when it cannot be made.
bool MakeFolder(const QString& folder, QString& reason)
{
    QStringList missing;
    // Climbs from the folder to the first ancestor that exists and puts each missing level in
    // front, so that parents are made before children. With only "/data" present, "/data/a/b"
    // gives "/data/a", then "/data/a/b".
    for (QString at = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString up = QFileInfo(at).absolutePath();
        // The root is its own parent; without this stop the climb would not end there.
        if (up == at)
            break;
        at = up;
    }
    // EEXIST is no failure, since another process may have made the same level after the climb
    // looked at it. A failure further down leaves the levels already made in place.
    for (const QString& at : missing)
        if (::mkdir(QFile::encodeName(at).constData(), 0700) != 0 && errno != EEXIST) {
            reason = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    // Needed because the path may exist as a plain file: then the list is empty, or mkdir reports
    // EEXIST, and neither shows that there is no folder.
    if (!QFileInfo(folder).isDir()) {
        reason = QString::fromLocal8Bit(std::strerror(ENOTDIR));
        return false;
    }
    return true;
}

QString CreateFolderError(const QString& folder, const QString& reason)
{
    return QStringLiteral("Error creating folder \"%1\".").arg(folder) + QStringLiteral("\r\n") + reason;
}

// The repository item of the kind held by the relationship; raises the
// command errors of a missing relationship or an item of another kind.
template <class TItem>
std::shared_ptr<TItem> RepositoryItemOf(
    const TOxRQId& relshipId, std::shared_ptr<IOxCvItem>* item, const QString& otherKindError)
{
    // Goes from the relationship id to the relationship, then to the item it holds, and casts that
    // to the wanted interface. The result is never null: each step that fails raises.
    if (relshipId.EntityId.isEmpty())
        throw EOxCmdHException(QStringLiteral("Repository not specified"), CmdErrDialogSetup);
    auto relationship = FindRelship(relshipId);
    if (!relationship)
        RaiseRelshipNotFound(relshipId);
    auto child = FindItem(relationship->GetToItemRQId());
    // Casting a null pointer gives null, so an item that was not found ends in the same error as
    // one of another kind.
    auto repository = std::dynamic_pointer_cast<TItem>(child);
    if (!repository)
        throw EOxCmdHException(otherKindError, CmdErrWrongRepositoryKind);
    // The same object seen through the general item interface, for callers that need its id. Pass
    // null when only the settings matter.
    if (item)
        *item = child;
    return repository;
}

std::shared_ptr<IOxCvLocalRepositoryItem> RepositoryItem(const TOxRQId& relshipId, std::shared_ptr<IOxCvItem>* item)
{
    return RepositoryItemOf<IOxCvLocalRepositoryItem>(
        relshipId, item, QStringLiteral("Item is not a local repository."));
}

// Empty for a server repository.
QString DBDirectoryOf(TOxInfoSvcs* infoSvcs)
{
    // A null argument is allowed and gives an empty path, so the result of a failed FindInfoSvcs
    // can be passed straight in.
    auto local = infoSvcs ? std::dynamic_pointer_cast<IOxCvRepositoryLocal>(infoSvcs->GetRepository()) : nullptr;
    return local ? local->GetDBDirectory() : QString();
}

// The open repository other than the one edited whose database folder this is.
bool FolderOfOpenRepository(const QString& folder, const QString& editedId)
{
    auto iterator = Controller().GetIterator();
    for (iterator->First(); !iterator->Eof(); iterator->Next()) {
        TOxInfoSvcs* infoSvcs = iterator->Current();
        // The edited repository has to be left out, or keeping its own folder would be refused.
        // For a new item editedId is empty and stands for no repository to leave out.
        if (!infoSvcs || infoSvcs->GetRepositoryId() == editedId)
            continue;
        if (SameFolder(DBDirectoryOf(infoSvcs), folder))
            return true;
    }
    return false;
}

std::shared_ptr<IOxCvServerRepositoryItem> ServerItem(const TOxRQId& relshipId, std::shared_ptr<IOxCvItem>* item)
{
    return RepositoryItemOf<IOxCvServerRepositoryItem>(
        relshipId, item, QStringLiteral("Item is not a server repository."));
}

// A whole decimal number within the range; the text has digits only.
bool ReadInteger(const QString& text, qint64 low, qint64 high, qint32& value)
{
    // Parsing in 64 bits lets the range test see the real number: 3000000000 is read correctly and
    // refused, where a 32-bit value could not hold it. On failure the caller's value stays
    // untouched.
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (!ok || number < low || number > high)
        return false;
    value = qint32(number);
    return true;
}

QString NumericRangeError(qint64 low, qint64 high)
{
    QString text = GetLocalizedText(899, QStringLiteral("The value entered must be numeric, between %d and %d."));
    // Each pass fills the first "%d" still left, so the low bound goes into the first and the high
    // bound into the second: 0 and 65535 give "between 0 and 65535". A translation with fewer
    // placeholders is left as it is.
    for (const qint64 bound : { low, high }) {
        const int at = text.indexOf(QStringLiteral("%d"));
        if (at >= 0)
            text.replace(at, 2, QString::number(bound));
    }
    return text;
}

// A new item made while the window creates items from a template takes the
// template's custom attributes.
void CopyTemplateAttributes(const std::shared_ptr<IOxCvItem>& item)
{
    // Does nothing when no template is in use, and skips the copy silently when the template item
    // can no longer be found, so saving the new item still goes on.
    TOxMainCmdH* handler = TOxMainCmdH::Instance();
    if (!handler || handler->TemplateItemId.EntityId.isEmpty())
        return;
    if (auto templateItem = FindItem(handler->TemplateItemId))
        handler->CopyItemCAttribs(item, templateItem);
}

} // namespace

// Returns the text to show, or an empty string when the folder may be used. Just the documents
// folder itself is refused; a folder below it passes. If the system gives no documents folder,
// nothing is refused.
QString OxDocumentsFolderRefusal(const QString& folder)
{
    QString documents;
    if (GetSpecialFolder(sfkPersonal, documents) && SameFolder(documents, folder))
        return QStringLiteral("Please select an alternative folder (e.g. a dedicated sub-folder) of your documents "
                              "folder to hold your database files.");
    return {};
}

// Needs one of the two ids: the relationship of an item to edit, or the parent under which a new
// one is to be made. Nothing is created here; a new item first comes into being in Save.
void TOxLocalRepositoryProps::Initialize()
{
    if (RelshipRQId.EntityId.isEmpty() && ParentItemRQId.EntityId.isEmpty())
        throw EOxCmdHException(
            QStringLiteral("Either Repository relationship or Parent Item must be assigned."), CmdErrDialogSetup);
    if (IsNew()) {
        Title = QStringLiteral("New Local Repository Settings");
        Caption = NewCaption;
        auto parent = FindItem(ParentItemRQId);
        if (!parent)
            RaiseItemNotFound(ParentItemRQId);
        // The proposed name is already free among the parent's held children, so accepting it
        // unchanged passes the uniqueness test in Check unless a sibling has taken it meanwhile.
        Name = MakeChildCaptionUnique(*parent, NewCaption, OxNaturesHolding, nullptr);
        DBDirectory.clear();
        LocalWorkDirectory.clear();
        Enabled = true;
        return;
    }
    Title = QStringLiteral("Edit Local Repository Settings");
    auto relationship = FindRelship(RelshipRQId);
    if (!relationship)
        RaiseRelshipNotFound(RelshipRQId);
    auto local = std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(FindItem(relationship->GetToItemRQId()));
    if (!local)
        RaiseItemNotFound(relationship->GetToItemRQId());
    // The name shown is the caption of the relationship, not a field of the repository item.
    Caption = relationship->GetCaption();
    Name = Caption;
    DBDirectory = local->GetDBDirectory();
    LocalWorkDirectory = local->GetLocalWorkDirectory();
    Enabled = local->GetEnabled();
}

// Trims the fields in place, so that Save stores the trimmed text. On refusal focus names the
// field to correct; on success it is lrfNone. It can create folders on disk, so it is more than a
// test.
bool TOxLocalRepositoryProps::Check(TOxLocalReposField& focus)
{
    focus = lrfNone;
    Name = TrimText(Name);
    DBDirectory = TrimText(DBDirectory);
    LocalWorkDirectory = TrimText(LocalWorkDirectory);
    QString error;
    // Keeps the message for the end of Check and returns false, so a rule can refuse in one return
    // statement. Paths that have already spoken to the user set the focus themselves and leave the
    // message empty.
    const auto refuse = [&](const QString& text, TOxLocalReposField field) {
        error = text;
        focus = field;
        return false;
    };
    const auto checked = [&]() -> bool {
        // The name is tested for a new item alone, because Save does not write it back for an
        // existing one.
        if (IsNew()) {
            if (Name.isEmpty())
                return refuse(QStringLiteral("The name may not be blank."), lrfName);
            auto parent = FindItem(ParentItemRQId);
            if (!parent)
                RaiseItemNotFound(ParentItemRQId);
            if (!IsChildCaptionUnique(*parent, Name, OxNaturesHolding, nullptr))
                return refuse(
                    QStringLiteral("Another sibling item has the same name, please choose another one."), lrfName);
        }
        if (DBDirectory.isEmpty())
            return refuse(QStringLiteral("The Database Folder path may not be left blank.\r\nClick the \"Browse\" "
                                         "button and select a folder to use to store your database.\r\nYou must "
                                         "chose a folder which is for the exclusive use of this application."),
                lrfDBDirectory);
        // A disabled repository is not opened, so its folder need not exist and is not compared
        // with others. LocalWorkDirectory then stays as it was, possibly empty.
        if (!Enabled)
            return true;
        if (!QFileInfo(DBDirectory).isDir()) {
            if (OxMessageDlg(QStringLiteral("The specified folder for the database (%1) does not exist.\r\nDo you "
                                            "want to create it now?\r\nClick \"No\" to select an alternative folder.")
                                 .arg(DBDirectory),
                    mtConfirmation, mbYes | mbNo)
                != mrYes) {
                // The user has just answered "No" to the question, so no further message follows.
                focus = lrfDBDirectory;
                return false;
            }
            QString reason;
            if (!MakeFolder(DBDirectory, reason))
                return refuse(CreateFolderError(DBDirectory, reason), lrfDBDirectory);
        }
        // From here on the database folder exists, so SameFolder compares it by its canonical path
        // and sees through links.
        auto& controller = Controller();
        TOxInfoSvcs* defaultSvcs = controller.FindInfoSvcs(controller.GetDefaultRepositoryId());
        if (SameFolder(DBDirectoryOf(defaultSvcs), DBDirectory))
            return refuse(QStringLiteral("In order to prevent circular references the chosen database folder \r\n"
                                         "may not be the same as that of your default database."),
                lrfDBDirectory);
        // Two items on one folder would share one repository id and one tree.
        QString editedId;
        // The id is taken from the stored item, since the controller knows an open repository by
        // that id. For a new item it stays empty and every open repository is compared.
        if (!IsNew()) {
            std::shared_ptr<IOxCvItem> item;
            RepositoryItem(RelshipRQId, &item);
            editedId = item->GetId();
        }
        if (FolderOfOpenRepository(DBDirectory, editedId))
            return refuse(QStringLiteral("The folder \"%1\" already holds another open repository.\r\nPlease choose "
                                         "another folder.")
                              .arg(DBDirectory),
                lrfDBDirectory);
        const QString documents = OxDocumentsFolderRefusal(DBDirectory);
        if (!documents.isEmpty()) {
            // Shown here directly; the stored message stays empty, so the end of Check does not
            // show a second one.
            OxMessageDlg(documents, mtError, mbOK);
            focus = lrfDBDirectory;
            return false;
        }
        // The work folder is derived, whatever the field held before: a database in "/data/db"
        // gets "/data/db/WorkDir". That is why a failure to make it sends the focus to the
        // database folder.
        LocalWorkDirectory = JoinPath(DBDirectory, QStringLiteral("WorkDir"));
        QString reason;
        if (!QFileInfo(LocalWorkDirectory).isDir() && !MakeFolder(LocalWorkDirectory, reason))
            return refuse(CreateFolderError(LocalWorkDirectory, reason), lrfDBDirectory);
        return true;
    };
    if (checked())
        return true;
    if (!error.isEmpty())
        OxMessageDlg(error, mtError, mbOK);
    return false;
}

namespace {

// Opens the repository of an enabled item the controller does not hold. An
// item saved disabled got an id of its own, and the database its folder
// gets (or holds) has another: once the dialog's own changes are committed
// (they name the item's present place), the item is replaced by its clone
// under the database's id, as the next start would do.
void OpenRepositoryOfItem(
    TOxCvRepositoriesController& controller, const std::shared_ptr<IOxCvItem>& item, const TOxRepositoryValues& values)
{
    // Taken before AddNewRepository, because afterwards a repository opened by this call could not
    // be told from one that was open already. The conflict below may close only the former.
    QSet<QString> openBefore;
    auto iterator = controller.GetIterator();
    for (iterator->First(); !iterator->Eof(); iterator->Next())
        if (TOxInfoSvcs* infoSvcs = iterator->Current())
            openBefore.insert(infoSvcs->GetRepositoryId());
    // The returned id is that of the database in the folder. If it equals the item's id, the two
    // already belong together and nothing else is needed.
    const QString opened = controller.AddNewRepository(values);
    if (opened == item->GetId())
        return;
    if (FindItem({ controller.GetDefaultRepositoryId(), opened })) {
        // Two items with one id would be one item with two sets of fields.
        // The repository stays open when another item opened it already.
        if (!openBefore.contains(opened))
            controller.RemoveRepository(opened);
        throw EOxCmdHException(QStringLiteral("The repository of this folder belongs to another repository item."),
            OxCmdErrUnexpectedType);
    }
    // Queued, so that it runs from the event loop after the current call has returned. The lambda
    // copies both ids because the references passed to this function may no longer be valid by
    // then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [itemId = item->GetId(), opened] {
            // Looked up afresh, since the controller or the opened repository may have gone
            // between queuing and running; then there is nothing left to repair.
            auto* repositories = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
            if (!repositories || !repositories->FindInfoSvcs(opened))
                return;
            try {
                // An exception must not travel out into Qt's event loop, and the caller of Save is
                // no longer there to catch it, so it is shown here and the trees are left as they
                // are.
                repositories->RepairRepositoryItemId(itemId, opened);
            } catch (const std::exception& error) {
                ShowExceptionMessage(error, 0);
                return;
            }
            if (auto* handler = qobject_cast<TOxMainCmdH*>(CmdHandler(chkMain)))
                handler->RefreshNavTrees();
        },
        Qt::QueuedConnection);
}

} // namespace

// Writes the item and brings the controller in line with it. For an existing item that means
// opening the repository if it is enabled but not held, updating it if it is held, and removing it
// if it is disabled.
void TOxLocalRepositoryProps::Save()
{
    TOxRepositoryValues values;
    values.LocalWorkDirectory = LocalWorkDirectory;
    values.DBDirectory = DBDirectory;
    GetAppFolder(afkTemp, values.TmpDirectory, false);
    auto& controller = Controller();
    if (IsNew()) {
        auto parent = FindItem(ParentItemRQId);
        if (!parent)
            RaiseItemNotFound(ParentItemRQId);
        // Opened before the item is created, because the item is made under the id this returns. A
        // disabled one passes an empty id, and the repository is opened later, once the item is
        // enabled.
        const QString reposId = Enabled ? controller.AddNewRepository(values) : QString();
        std::shared_ptr<IOxCvItem> item;
        std::shared_ptr<IOxCvRelationship> relationship;
        CreateChildItemOfType(OxItemTypeLocalRepository, parent, Name, item, relationship, OxNatureHolding, reposId);
        auto local = std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(item);
        local->SetLocalWorkDirectory(values.LocalWorkDirectory);
        local->SetDBDirectory(values.DBDirectory);
        local->SetTmpDirectory(values.TmpDirectory);
        local->SetEnabled(Enabled);
        CopyTemplateAttributes(item);
        // From now on the object names the created item, so the caller can find it through the
        // relationship.
        RelshipRQId = relationship->GetRQId();
        return;
    }
    std::shared_ptr<IOxCvItem> item;
    auto local = RepositoryItem(RelshipRQId, &item);
    // Has to be read before SetDBDirectory overwrites the old path. The paths are compared as
    // text, so another spelling of the same folder counts as a move.
    const bool moved = local->GetDBDirectory() != DBDirectory;
    local->SetLocalWorkDirectory(values.LocalWorkDirectory);
    local->SetDBDirectory(values.DBDirectory);
    local->SetEnabled(Enabled);
    // The controller's refusal reaches the caller, which keeps nothing.
    if (Enabled && !controller.FindInfoSvcs(item->GetId()))
        OpenRepositoryOfItem(controller, item, values);
    else if (Enabled)
        controller.UpdateRepository(item->GetId(), values);
    else
        controller.RemoveRepository(item->GetId());
    // Asked after the settings are stored, so they are kept whatever the answer. "Yes" merely sets
    // a flag; the restart itself is left to the caller.
    if (moved
        && OxMessageDlg(WrapTextLines(QStringLiteral("You should close and restart the application now to ensure "
                                                     "that these changes take effect.\r\nDo you want to restart the "
                                                     "application now?"),
                            64),
               mtConfirmation, mbYes | mbNo)
            == mrYes)
        RestartRequested = true;
}

// Shows its own message on refusal, so callers just set the focus. The text is accepted with
// blanks around it.
bool OxCheckReadTimeout(const QString& text)
{
    qint32 value = 0;
    // Takes the whole 32-bit range first, so that the two messages can be told apart: "abc" or
    // 3000000000 gets the numeric range text, while "-5" is a valid number and goes on to the
    // message about the minimum. The lower bound is computed in 64 bits.
    if (!ReadInteger(text.trimmed(), -qint64(MaxInteger) - 1, MaxInteger, value)) {
        OxMessageDlg(NumericRangeError(TOxServerRepositoryProps::MinReadTimeout, MaxInteger), mtError, mbOK);
        return false;
    }
    if (value < TOxServerRepositoryProps::MinReadTimeout) {
        OxMessageDlg(GetLocalizedText(898,
                         QStringLiteral("The read timeout must be a minimum of %d milliseconds in order to avoid "
                                        "communication problems with the server."))
                         .replace(QStringLiteral("%d"), QString::number(TOxServerRepositoryProps::MinReadTimeout)),
            mtError, mbOK);
        return false;
    }
    return true;
}

// Port 0 is accepted as well as 65535; 65536 is refused. Like the timeout check, it shows its own
// message.
bool OxCheckServerPort(const QString& text)
{
    qint32 value = 0;
    // The transport carries 16 bits: a larger number would reach another port.
    if (!ReadInteger(text.trimmed(), 0, 65535, value)) {
        OxMessageDlg(NumericRangeError(0, 65535), mtError, mbOK);
        return false;
    }
    return true;
}

void TOxServerRepositoryProps::Initialize()
{
    if (RelshipRQId.EntityId.isEmpty() && ParentItemRQId.EntityId.isEmpty())
        throw EOxCmdHException(
            QStringLiteral("Either Repository relationship or Parent Item must be assigned."), CmdErrDialogSetup);
    if (IsNew()) {
        Title = GetLocalizedText(887, QStringLiteral("New Server Repository Settings"));
        auto parent = FindItem(ParentItemRQId);
        if (!parent)
            RaiseItemNotFound(ParentItemRQId);
        Caption = GetLocalizedText(97, QStringLiteral("New Server Repository"));
        Name = MakeChildCaptionUnique(*parent, Caption, OxNaturesHolding, nullptr);
        HostName.clear();
        // Port and timeout are kept as text, as the user types them, and are turned into numbers
        // again by Check and Save.
        Port = QString::number(DefaultPort);
        ReadTimeout = QString::number(DefaultReadTimeout);
        Encrypt = false;
        UserName.clear();
        Password.clear();
        LocalWorkDirectory.clear();
        // This is just a starting point for browsing: Check refuses the documents folder itself,
        // so the user has to choose a dedicated folder before the settings can be saved.
        GetSpecialFolder(sfkPersonal, LocalWorkDirectory);
        Enabled = true;
        return;
    }
    Title = GetLocalizedText(886, QStringLiteral("Edit Server Repository Settings"));
    auto server = ServerItem(RelshipRQId, nullptr);
    // Used without a null check because ServerItem has just found the same relationship, and would
    // have raised otherwise.
    Caption = FindRelship(RelshipRQId)->GetCaption();
    Name = Caption;
    HostName = server->GetHostName();
    Port = QString::number(server->GetPort());
    UserName = server->GetUserName();
    Password = server->GetPassword();
    Enabled = server->GetEnabled();
    Encrypt = server->GetEncryptTransmission() == 1;
    ReadTimeout = QString::number(server->GetReadTimeout());
    LocalWorkDirectory = server->GetLocalWorkDirectory();
}

// Reads the item again on each call, so it gives the stored password even after the Password field
// has been edited. A new item has none.
QString TOxServerRepositoryProps::StoredPassword()
{
    return IsNew() ? QString() : ServerItem(RelshipRQId, nullptr)->GetPassword();
}

// Works like the local check, with fields trimmed in place and one message at the end, but the
// tests do not depend on Enabled: a disabled server still needs a host, valid numbers and an
// existing work folder.
bool TOxServerRepositoryProps::Check(TOxServerReposField& focus)
{
    focus = srfNone;
    Name = TrimText(Name);
    HostName = TrimText(HostName);
    UserName = TrimText(UserName);
    Password = TrimText(Password);
    LocalWorkDirectory = TrimText(LocalWorkDirectory);
    QString error;
    const auto refuse = [&](const QString& text, TOxServerReposField field) {
        error = text;
        focus = field;
        return false;
    };
    const auto checked = [&]() -> bool {
        if (IsNew()) {
            auto parent = FindItem(ParentItemRQId);
            if (!parent)
                RaiseItemNotFound(ParentItemRQId);
            if (Name.isEmpty())
                return refuse(GetLocalizedText(318, QStringLiteral("The name may not be blank.")), srfName);
            if (!IsChildCaptionUnique(*parent, Name, OxNaturesHolding, nullptr))
                return refuse(GetLocalizedText(319,
                                  QStringLiteral("Another sibling item has the same name, please choose another one.")),
                    srfName);
        }
        if (HostName.isEmpty())
            return refuse(
                GetLocalizedText(894, QStringLiteral("The Server Address field may not be left blank.")), srfHostName);
        // This check and the timeout check have already shown a message, so just the focus is set
        // and the stored error stays empty.
        if (!OxCheckServerPort(Port)) {
            focus = srfPort;
            return false;
        }
        if (!OxCheckReadTimeout(ReadTimeout)) {
            focus = srfReadTimeout;
            return false;
        }
        if (LocalWorkDirectory.isEmpty())
            return refuse(GetLocalizedText(881,
                              QStringLiteral("The local working folder path may not be left blank.\r\nClick the "
                                             "\"Browse\" button and select a folder to use to hold content files "
                                             "from the Get and Check-out operations.")),
                srfWorkDir);
        // The documents folder is refused before a missing one is offered for
        // creation: the proposed folder would be made and then refused.
        QString documents;
        // Compares cleaned paths without regard to case and without following links, so
        // "/home/me/Documents/" matches "/home/me/documents". A folder below it passes.
        if (GetSpecialFolder(sfkPersonal, documents)
            && QDir::cleanPath(documents).compare(QDir::cleanPath(LocalWorkDirectory), Qt::CaseInsensitive) == 0)
            return refuse(GetLocalizedText(897,
                              QStringLiteral("Click the Browse button to select/create a dedicated folder for storing "
                                             "checked-out/gotten files. E.g. Documents\\workDirs\\servername")),
                srfBrowse);
        if (!QFileInfo(LocalWorkDirectory).isDir()) {
            if (OxMessageDlg(GetLocalizedText(882,
                                 QStringLiteral("The specified local working folder (%s) does not exist.\r\nDo you "
                                                "want to create it now?\r\nClick \"No\" to select an alternative "
                                                "folder."))
                                 .replace(QStringLiteral("%s"), LocalWorkDirectory),
                    mtConfirmation, mbYes | mbNo)
                != mrYes) {
                focus = srfWorkDir;
                return false;
            }
            QString reason;
            if (!MakeFolder(LocalWorkDirectory, reason))
                return refuse(CreateFolderError(LocalWorkDirectory, reason), srfWorkDir);
        }
        return true;
    };
    if (checked())
        return true;
    if (!error.isEmpty())
        OxMessageDlg(error, mtError, mbOK);
    return false;
}

// Writes the item, then opens, updates or removes the repository as the local Save does. The
// modified flag decides whether a session that is already open is dropped.
void TOxServerRepositoryProps::Save(bool modified)
{
    qint32 port = 0;
    // A text that does not parse does not stop the save: the port falls back to 0 and the timeout
    // to its default. After a successful Check neither fallback is reached.
    if (!ReadInteger(Port.trimmed(), 0, 65535, port))
        port = 0;
    qint32 readTimeout = DefaultReadTimeout;
    if (!ReadInteger(ReadTimeout.trimmed(), 0, MaxInteger, readTimeout))
        readTimeout = DefaultReadTimeout;
    TOxRepositoryValues values;
    values.IsServer = true;
    values.LocalWorkDirectory = LocalWorkDirectory;
    values.HostName = HostName;
    values.Port = port;
    values.UserName = UserName;
    values.Password = Password;
    values.AuthenticationMethod = QStringLiteral("QuilmarAP");
    values.SvrReposFlags = Encrypt ? 1 : 0;
    // The single timeout field serves both for connecting and for reading.
    values.ConnectTimeout = readTimeout;
    values.ReadTimeout = readTimeout;
    auto& controller = Controller();
    // Shared by new and existing items, so both store the same fields. The authentication method
    // and the connect timeout are set separately, when the item is created.
    const auto write = [&](IOxCvServerRepositoryItem& server) {
        server.SetLocalWorkDirectory(LocalWorkDirectory);
        server.SetHostName(HostName);
        server.SetPort(port);
        server.SetUserName(UserName);
        // The item keeps only its encrypted form.
        server.SetPassword(Password);
        server.SetEnabled(Enabled);
        server.SetEncryptTransmission(Encrypt ? 1 : 0);
        server.SetReadTimeout(readTimeout);
    };
    if (IsNew()) {
        auto parent = FindItem(ParentItemRQId);
        if (!parent)
            RaiseItemNotFound(ParentItemRQId);
        const QString reposId = Enabled ? controller.AddNewRepository(values) : QString();
        std::shared_ptr<IOxCvItem> item;
        std::shared_ptr<IOxCvRelationship> relationship;
        CreateChildItemOfType(OxItemTypeServerRepository, parent, Name, item, relationship, OxNatureHolding, reposId);
        auto server = std::dynamic_pointer_cast<IOxCvServerRepositoryItem>(item);
        write(*server);
        server->SetAuthenticationMethod(values.AuthenticationMethod);
        server->SetConnectTimeout(readTimeout);
        CopyTemplateAttributes(item);
        RelshipRQId = relationship->GetRQId();
    } else {
        std::shared_ptr<IOxCvItem> item;
        auto server = ServerItem(RelshipRQId, &item);
        write(*server);
        // The next use opens a session with the new settings.
        TOxInfoSvcs* infoSvcs = controller.FindInfoSvcs(item->GetId());
        TOxAllRepositoriesContext* context = DM1() ? DM1()->MainContext() : nullptr;
        if (infoSvcs && context && context->FindSessionHandle(infoSvcs) != 0 && modified) {
            // The caches are cleared while the session is still open, since the second branch
            // needs its handle. The first branch clears the caches of all sessions, the other just
            // this one's.
            if (auto* reposInfoSvcs = dynamic_cast<TOxReposInfoSvcs*>(infoSvcs))
                reposInfoSvcs->ClearAllSessionCaches();
            else
                infoSvcs->ClearSessionCache(context->FindSessionHandle(infoSvcs));
            context->CloseSession(infoSvcs);
        }
        // The controller's refusal reaches the caller, which keeps nothing.
        if (Enabled && !infoSvcs)
            OpenRepositoryOfItem(controller, item, values);
        else if (Enabled)
            controller.UpdateRepository(item->GetId(), values);
        else
            controller.RemoveRepository(item->GetId());
    }
    // Reached for new and existing items alike, once the item and the controller agree. Without a
    // main command handler the refresh is skipped.
    if (auto* handler = qobject_cast<TOxMainCmdH*>(CmdHandler(chkMain)))
        handler->RefreshNavTrees();
}

// Uses the current field values and stores nothing. It does not depend on Check, so it trims and
// parses for itself. Returning normally means that the server answered; a failure reaches the
// caller as an exception.
void TOxServerRepositoryProps::TestConnection()
{
    qint32 port = 0;
    if (!ReadInteger(Port.trimmed(), 0, 65535, port))
        throw EOxCmdHException(NumericRangeError(0, 65535), CmdErrDialogSetup);
    auto agent = CreateServerRepositoryAgent();
    if (!agent)
        throw EOxCmdHException(QStringLiteral("Server repositories are not available."), CmdErrDialogSetup);
    agent->SetHostName(TrimText(HostName));
    agent->SetPort(port);
    agent->SetUserName(TrimText(UserName));
    agent->SetPassword(TrimText(Password));
    // Stays outside the try block: if opening fails, there is no session to close. Once it is
    // open, both the normal path and the catch close it, and the rethrow passes the original
    // exception on.
    const qint32 session = agent->OpenSession();
    try {
        TOxServiceInfoRec info;
        agent->GetServiceInfo(session, info);
    } catch (...) {
        agent->CloseSession(session);
        throw;
    }
    agent->CloseSession(session);
}
