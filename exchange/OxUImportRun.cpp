/*
 * Brings the chosen part of a loaded bundlet into the repository below a target item, in phases:
 * embeddings are scanned, items created or merged, then references, keywords, highlights,
 * reminders and carried files follow. The phases share one control object, which lives for a
 * single run and carries the abort flag, the caption path and the lists that later phases work
 * off. Tables from file ids to new ids join the phases, so items have to come before whatever
 * points at them. Repository changes are committed phase by phase, and a stop loses just the phase
 * it falls in. Free functions beside the run turn error codes into messages, decide where a file
 * may be placed, and report imports that were killed midway.
 */
#include "OxUImportRun.h"

#include "IEHighlighter.h"
#include "IEHighlighterStorage.h"
#include "OxLocalize.h"
#include "OxStreams.h"
#include "OxUAppFolders.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvAssociation.h"
#include "OxUCvCAttributes.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUDocHighlights.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCComProcsClipboard.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUProcess.h"
#include "OxUToolsPath.h"
#include "OxUWexfileQueue.h"
#include "OxUWholeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>

namespace {

// Keyword ids are looked up together with their repository, so that equal ids from two
// repositories stay apart: "R1" and 7 give "R1,7". The number holds no comma, so two different
// pairs cannot produce the same key.
QString KeywordKey(const QString& reposId, qint32 id)
{
    return reposId + u',' + QString::number(id);
}

// Fills each "%s" in turn.
QString FillIn(QString text, const QStringList& values)
{
    // Values beyond the last placeholder are dropped, and placeholders beyond the last value stay
    // in the text as "%s".
    qsizetype at = 0;
    for (const QString& value : values) {
        at = text.indexOf(QStringLiteral("%s"), at);
        if (at < 0) {
            break;
        }
        text.replace(at, 2, value);
        // Searching goes on behind the inserted value, so a "%s" inside a caption or path is not
        // taken for a placeholder. "(%s). %s" with "a%sb" and "x" gives "(a%sb). x"; starting
        // again from the front would put "x" into the first value.
        at += value.size();
    }
    return text;
}

// A missing child yields a null element, whose text is empty, so callers need no check of their
// own.
QString ChildText(const QDomElement& parent, const QString& name)
{
    return parent.firstChildElement(name).text();
}

// Whether the item holds (or embeds) ancestor on some path upwards, or is it.
bool IsHeldBelow(const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvItem>& ancestor)
{
    // The walk goes upwards from the item with a stack instead of recursion. An item can have
    // several places and so be reached by several paths; the set of seen ids keeps it from being
    // expanded twice and ends the walk even where the stored items form a loop.
    QSet<QString> seen;
    QList<std::shared_ptr<IOxCvItem>> open { item };
    while (!open.isEmpty()) {
        const auto next = open.takeLast();
        if (next->GetRQId() == ancestor->GetRQId()) {
            return true;
        }
        if (seen.contains(RQIdToStr(next->GetRQId()))) {
            continue;
        }
        seen.insert(RQIdToStr(next->GetRQId()));
        auto parents = next->GetRelatedItemsIterator(OxNaturesHolding, OxDirectionsToItem);
        for (parents->First(); !parents->IsDone(); parents->Next()) {
            if (const auto parent = parents->GetCurrent()) {
                open.append(parent);
            }
        }
    }
    return false;
}

// These prefixes are the line format of the notes that NoteUnfinished writes and
// OxTakeUnfinishedImports reads, possibly in a later program session. Changing one makes notes
// already on disk unreadable in that part.
const QString NoteBundlet = QStringLiteral("bundlet=");
const QString NoteTarget = QStringLiteral("target=");
const QString NoteFile = QStringLiteral("file=");
const QString NoteItem = QStringLiteral("item=");

} // namespace

// Expects the text in the form ReaderReportText builds: one line per placeholder of the message,
// then any lines giving the reason. Code 0 gives an empty string, and a code outside the table
// gives the text back unchanged.
QString OxImportErrorText(qint32 code, const QString& text)
{
    struct TMessage {
        qint32 Code;
        quint16 Id;
        const char* Text;
    };
    static const TMessage messages[] = {
        { 1, 1065, "Invalid date format in bundlet element" },
        { 2, 1066, "Caption attribute missing in bundlet element" },
        { 3, 1067, "Invalid element (%s) detected in bundlet" },
        { 8, 1067, "Invalid element (%s) detected in bundlet" },
        { 9, 1067, "Invalid element (%s) detected in bundlet" },
        { 4, 1068, "Cannot overwrite item (%s) with imported values because item types differ" },
        { 5, 1069, "Bundlet contains a file encoding (%s) which is not supported" },
        { 6, 1070, "Bundlet contains an element (%s) with a file path which is too long" },
        { 7, 1071, "Error creating imported file for element (%s)" },
        { 12, 1073, "Error missing URL/filename for item (%s) with file" },
        { 13, 1074,
            "Bundlet contains an element (%s) which is attempting to import a file into a forbidden directory "
            "(%s).\r\nCertain directories are forbidden in order to reduce risk of system file corruption." },
    };
    if (code == 0) {
        return {};
    }
    if (code == OxImportErrorLoop) {
        return QStringLiteral("The bundlet places item (%1) below itself; that place is left out.").arg(text);
    }
    if (code == OxImportErrorException) {
        const QString head = GetLocalizedText(1072, QStringLiteral("Exception during import operation"));
        return text.isEmpty() ? head : head + QStringLiteral("\r\n") + text;
    }
    // The text holds a line for each placeholder of the message, then the
    // reason, which follows the message.
    const QStringList lines = text.split(u'\n');
    for (const TMessage& message : messages) {
        if (message.Code == code) {
            const QString pattern = GetLocalizedText(message.Id, QString::fromLatin1(message.Text));
            // Placeholders are counted in the localized pattern, so the split follows the message
            // really shown. For code 13, which has two, the text "Notes", "/etc", "not allowed" on
            // three lines puts the first two into the message and leaves the third to follow it as
            // the reason.
            const qsizetype count = pattern.count(QStringLiteral("%s"));
            const QString filled = FillIn(pattern, lines.mid(0, count));
            const QString reason = lines.mid(count).join(QStringLiteral("\r\n")).trimmed();
            return reason.isEmpty() ? filled : filled + QStringLiteral("\r\n") + reason;
        }
    }
    return text;
}

// Gives an empty string when the data folder cannot be determined. OxTakeUnfinishedImports then
// reports nothing and NoteUnfinished writes nothing, so callers can pass the result on unchecked.
QString OxUnfinishedImportsFolder()
{
    QString folder;
    GetAppFolder(afkDataFolder, folder, true);
    return folder.isEmpty() ? QString() : JoinPath(folder, QStringLiteral("UnfinishedImports"));
}

// Reads each note left by a run that did not reach its end, turns it into a message for the user
// and deletes it, so an interrupted import is reported once. A note that cannot be opened is
// passed over and stays for the next call.
QStringList OxTakeUnfinishedImports(const QString& folder)
{
    QStringList messages;
    if (folder.isEmpty()) {
        return messages;
    }
    const QStringList notes = QDir(folder).entryList({ QStringLiteral("*.import") }, QDir::Files, QDir::Name);
    for (const QString& name : notes) {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        QString bundlet;
        QString targetCaption;
        bool committed = false;
        int unplaced = 0;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        file.close();
        for (const QString& line : lines) {
            if (line.startsWith(NoteBundlet)) {
                bundlet = line.mid(NoteBundlet.size());
            } else if (line.startsWith(NoteTarget)) {
                // The target may have been deleted since, or have no holding relationship; the
                // message then names the top of the tree instead.
                const auto target = FindItem(StrToRQId(line.mid(NoteTarget.size())));
                const auto place = target ? GetItemHoldingRelship(target, false) : nullptr;
                targetCaption = place ? place->GetCaption() : GetLocalizedText(543, QStringLiteral("All Folders"));
            } else if (line.startsWith(NoteItem)) {
                // The note is written before the items are committed, so its mere presence proves
                // nothing. If the noted item can be found, the commit took place.
                committed = FindItem(StrToRQId(line.mid(NoteItem.size()))) != nullptr;
            } else if (line.startsWith(NoteFile)) {
                // A placed file gave its item an address again.
                const auto item
                    = std::dynamic_pointer_cast<IOxCvFileItem>(FindItem(StrToRQId(line.mid(NoteFile.size()))));
                // TakeContent empties the address of an item whose local file still waits, and
                // HandleFiles sets it once the file is in place. An address still empty therefore
                // marks a file that was not placed.
                if (item && item->GetUrl().isEmpty()) {
                    ++unplaced;
                }
            }
        }
        QFile::remove(path);
        // Killed before its items were committed: nothing of it is there.
        if (!committed) {
            continue;
        }
        QString message = QStringLiteral("The import of \"%1\" into \"%2\" was interrupted before it ended. Its items "
                                         "are there with their content, but links, keywords or highlights may be "
                                         "missing.")
                              .arg(bundlet, targetCaption);
        if (unplaced > 0) {
            message += QStringLiteral(" %1 imported file items have no file yet.").arg(unplaced);
        }
        message += QStringLiteral(" Import the bundlet again, with \"Overwrite existing items and associations\" "
                                  "ticked, to complete it.");
        messages << message;
    }
    return messages;
}

// Each of these closes the folder and whatever lies below it, in contrast to
// OxImportForbiddenFolders, where the match is exact.
QStringList OxImportForbiddenFolderTrees()
{
    return { QStringLiteral("/bin"), QStringLiteral("/boot"), QStringLiteral("/dev"), QStringLiteral("/etc"),
        QStringLiteral("/lib"), QStringLiteral("/lib32"), QStringLiteral("/lib64"), QStringLiteral("/libx32"),
        QStringLiteral("/opt"), QStringLiteral("/proc"), QStringLiteral("/run"), QStringLiteral("/sbin"),
        QStringLiteral("/snap"), QStringLiteral("/srv"), QStringLiteral("/sys"), QStringLiteral("/usr"),
        QStringLiteral("/var") };
}

// Files may not lie directly in these folders, but folders below them can still be allowed. They
// cannot join the trees: "/" would then close the whole file system and "/home" the ordinary home
// folders.
QStringList OxImportForbiddenFolders()
{
    return { QStringLiteral("/"), QStringLiteral("/home") };
}

// Decides whether a file may be written at the path, and names the reason when it may not. The
// tests run from the folder itself through the home folder and the system trees to the single
// levels below home; the first that fails decides. The path is judged as text, so the file need
// not exist yet.
bool OxImportMayPlaceFile(const QString& path, const QString& home, QString& reason)
{
    reason.clear();
    const QString folder = QDir::cleanPath(QFileInfo(path).absolutePath());
    for (const QString& exact : OxImportForbiddenFolders()) {
        if (folder == exact) {
            reason = QStringLiteral("The folder \"%1\" is forbidden.").arg(folder);
            return false;
        }
    }
    // The home folder itself may be reached through a link; the levels below
    // it are checked as text, the reader having refused links there.
    const QString realHome = QFileInfo(home).canonicalFilePath();
    // Becomes the spelling of the home folder that the path actually begins with, as given or with
    // links resolved. The tests below need the matching one, since its length is cut off the front
    // of the path.
    QString base;
    if (IsPathInDir(home, path)) {
        base = QDir::cleanPath(home);
    } else if (!realHome.isEmpty() && IsPathInDir(realHome, path)) {
        base = realHome;
    } else {
        reason = QStringLiteral("The path \"%1\" lies outside the home folder.").arg(path);
        return false;
    }
    // A system folder stays closed also to a home above it (a home of "/");
    // a home inside one (a service's below "/var") keeps its own files.
    for (const QString& tree : OxImportForbiddenFolderTrees()) {
        if (IsPathInDir(tree, path) && !IsPathInDir(tree, base)) {
            reason = QStringLiteral("The folder \"%1\" is a system folder.").arg(folder);
            return false;
        }
    }
    // What remains after the home folder is split into its levels: with base "/home/u" and path
    // "/home/u/Docs/a.txt", cutting 7 characters leaves "/Docs/a.txt", hence "Docs" and "a.txt".
    // Levels of the home folder itself are not looked at, so a home below a hidden folder still
    // works.
    const QStringList levels = QDir::cleanPath(path).mid(base.size()).split(u'/', Qt::SkipEmptyParts);
    if (levels.isEmpty()) {
        reason = QStringLiteral("The path \"%1\" names no file.").arg(path);
        return false;
    }
    for (const QString& level : levels) {
        // Folders are tested as well as the file name: ".config/x/a.txt" fails at its first level
        // although "a.txt" is not hidden.
        if (level.startsWith(u'.')) {
            reason = QStringLiteral("The path \"%1\" names a hidden file or folder.").arg(path);
            return false;
        }
    }
    return true;
}

// The loader is kept by reference and its tables are changed during the run, so it must outlive
// this object.
TOxImportRun::TOxImportRun(TOxBundletLoader& loader, std::shared_ptr<IOxCvItem> target)
    : FLoader(loader)
    , FTarget(std::move(target))
{
}

TOxImportRun::~TOxImportRun() = default;

// Central point for errors: remembers the code, asks the handler and returns its answer. Without a
// handler the answer is to stop. Stopping merely sets the abort flag; nothing is thrown, so
// callers still have to leave their own work and loops have to test the flag. With another answer
// the run goes on without the part that failed.
qint32 TOxImportRun::Report(qint32 kind, const QString& text)
{
    LastErrorCode = kind;
    const qint32 answer = OnError ? OnError(kind, text) : OxExpImpAnswerStop;
    if (answer == OxExpImpAnswerStop && FControl) {
        FControl->Abort = true;
    }
    return answer;
}

// Announces a phase and answers whether it may start. A missing handler counts as consent, and an
// abort raised earlier also gives false. It needs the control object, so it can be called during
// Run only.
bool TOxImportRun::BeginSection(qint32 textId, const QString& caption, qint32 length)
{
    if (OnBeginSection && !OnBeginSection(GetLocalizedText(quint16(textId), caption), length)) {
        FControl->Abort = true;
    }
    return !FControl->Abort;
}

// Counts one unit of progress and doubles as the cancel check, which is why it often stands in a
// loop condition. Once the abort flag is set it gives false, whatever the handler answers.
bool TOxImportRun::Step(const QString& caption)
{
    if (OnStep && !OnStep(caption)) {
        FControl->Abort = true;
    }
    return !FControl->Abort;
}

// Closes a phase that changed items: pending changes are committed together, or dropped together
// after an abort. What earlier phases committed is not touched. Calling it between related changes
// would let an abort keep half of them.
void TOxImportRun::EndPhase()
{
    if (FControl->Abort) {
        DiscardReposUpdates(FTarget->GetInfoSvcs(), FTarget->GetAllReposContext());
        DiscardMainUpdates();
    } else {
        CommitMainUpdates();
    }
}

// True means that the run was not aborted, not that it was free of errors: a reported error the
// user chose to pass over leaves the result true and LastErrorCode set. The counters, task list
// and visited items start afresh here, since they belong to one run.
bool TOxImportRun::Run()
{
    LastErrorCode = 0;
    FAborted = false;
    FTasks.clear();
    FVisited.clear();
    FWaiting.clear();
    FItemsImported = 0;
    FNote.clear();
    FControl = std::make_unique<TOxImportControlObject>();
    TOxImportControlObject& control = *FControl;
    control.Flags = Flags;
    control.OnNeedSetType = [this](const TOxRQId& setType, TOxImportControlObject&) { MapSetType(setType); };
    // The control object gets pointers to the tables of the loader and of this run, not copies. A
    // new id entered by ImportNode, MapSetType or LinkEmbedded is therefore visible at once to the
    // item readers that work with the control object.
    control.Items = &FLoader.Items();
    control.HoldingRelships = &FLoader.HoldingRelships();
    control.EmbeddingRelships = &FEmbedding;
    control.Relships = &FRelships;
    control.SourceRQId = FLoader.DefaultRootRQId();
    control.OnError
        = [this](qint32 kind, const std::exception* error, const QDomNode& node, const QString& text, qint32,
              TOxExpImpControlObject&) { return Report(kind, ReaderReportText(kind, error, node.toElement(), text)); };
    // A run of its own: another program importing at the same time empties
    // its holding folder at its start and end.
    control.ContentFolder = ContentFolder.isEmpty()
        ? QDir::temp().filePath(QStringLiteral("ImportedFiles-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
        : ContentFolder;
    const QString home = HomeFolder.isEmpty() ? QDir::homePath() : HomeFolder;
    // Put back only below home: the reader refuses every other former path.
    control.PutBackLocalFiles = PutBackLocalFiles;
    control.Discussions = Discussions;
    control.FullName = FullName;
    control.Organization = Organization;
    control.EmailAddr = EmailAddr;
    control.ReplyAddr = ReplyAddr;
    control.LocalFileFolder = PutBackLocalFiles ? home : LocalFileFolder;
    for (const QString& folder : OxImportForbiddenFolders()) {
        control.ForbiddenFolders.Add(folder);
    }
    // The holding folder is emptied before use and removed when the run ends. A ContentFolder set
    // by the caller is treated the same way, so it must not hold files that are still needed.
    QDir(control.ContentFolder).removeRecursively();
    if (!QDir().mkpath(control.ContentFolder)) {
        // Taken before the calls that build the message, as these could change errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        Report(OxExpImpErrorContentFile,
            FillIn(
                GetLocalizedText(1064,
                    QStringLiteral("Error creating directory (%s) as a temporary holding area for imported files. %s")),
                { control.ContentFolder, reason }));
        FControl.reset();
        FAborted = true;
        return false;
    }
    control.OnLinkEmbedded = [this](const std::shared_ptr<IOxCvItem>& item, const TOxRQId& relshipRQId,
                                 TOxImportControlObject&) { return LinkEmbedded(item, relshipRQId); };
    const QDomElement root = FLoader.Document().documentElement();
    // A phase is entered only when its flag is set and the bundlet has the section, so that a file
    // without keywords shows no empty progress section.
    const bool keywords
        = (Flags & OxExpImpFlagKeywordIndex) != 0 && !root.firstChildElement(QStringLiteral("KeywordIndex")).isNull();
    const QDomElement highlights = root.firstChildElement(QStringLiteral("WebHighlights"));
    const bool withHighlights = (Flags & OxExpImpFlagWebHighlights) != 0 && !highlights.isNull();
    try {
        const QDomElement embedding
            = root.firstChildElement(QStringLiteral("Relationships")).firstChildElement(QStringLiteral("Embedding"));
        BeginSection(1077, QStringLiteral("Scanning embedded items"),
            qint32(embedding.elementsByTagName(QStringLiteral("Relationship")).count()));
        for (QDomElement e = embedding.firstChildElement(); !e.isNull() && Step(e.attribute(QStringLiteral("caption")));
             e = e.nextSiblingElement()) {
            const TOxRQId relshipRQId = GetRQIdFromXMLNode(e);
            // The element is filed under its relationship id, and the id is listed with the
            // embedding item. LinkEmbedded looks the element up while items are being read, so
            // this scan has to be complete before the first item is.
            FEmbedding.SetXMLNode(relshipRQId, e);
            const TOxRQId from = GetRQIdFromXMLNode(e.firstChildElement(QStringLiteral("FromItemRQId")));
            if (TOxImpItemRQIdInfo* parent = FLoader.Items().FindItemInfo(from)) {
                parent->EmbeddingRelshipIds.Add(relshipRQId.EntityId);
            }
        }
        if (BeginSection(1078, QStringLiteral("Importing items"), 100)) {
            // The starting state decides about nodes the selection does not list. Without a
            // NodeState callback the root counts as a chosen subtree, and this is passed down so
            // that everything comes in; with one, a node the selection does not know stays out
            // unless a chosen subtree lies above it.
            ImportChildren(FLoader.DefaultRootRQId(), FTarget, NodeState ? OxImportNodeNotChosen : OxImportNodeSubtree);
            if (!control.Abort) {
                // Every chosen item exists by now, so content whose item could not be found
                // earlier gets another chance. The note is written next and must precede the
                // commit in EndPhase: a program killed just after the commit would otherwise leave
                // items without a trace of the interruption.
                TakeContent(nullptr);
                NoteUnfinished();
            }
            EndPhase();
            if (!control.Abort) {
                for (int i = 0; i < FLoader.Items().GetCount(); ++i) {
                    // Counts the file items that have a counterpart in the repository. Items
                    // matched to ones already there count too, not just newly created ones.
                    if (!FLoader.Items().GetItem(i)->NewRQId.EntityId.isEmpty()) {
                        ++FItemsImported;
                    }
                }
            }
        }
        // References need both ends, and an item read early may point at one read much later. They
        // therefore wait until the items phase has given out the new ids.
        if (!control.Abort && BeginSection(1022, QStringLiteral("Reference relationships"), 100)) {
            ImportReferences();
            EndPhase();
        }
        if (!control.Abort && keywords && BeginSection(1080, QStringLiteral("Keywords"), 100)) {
            ImportKeywords();
        }
        if (!control.Abort && withHighlights
            && BeginSection(1025, QStringLiteral("Web page highlights"),
                qint32(highlights.elementsByTagName(QStringLiteral("Document")).count()))) {
            ImportHighlights();
        }
        if (!control.Abort
            && BeginSection(
                1079, QStringLiteral("Queuing reminders"), control.TaskAndAlarmRQIds.GetCount() + FTasks.size())) {
            QueueReminders();
        }
        // TakeContent has already removed the entries whose content it handed over. What is left
        // are local files to be placed and content whose item was not found until now.
        if (!control.Abort && control.Files.GetCount() > 0
            && BeginSection(1082, QStringLiteral("Handling imported files"), control.Files.GetCount())) {
            HandleFiles();
            EndPhase();
        }
    } catch (const std::exception& error) {
        // Undoes what is still pending when an exception leaves a phase. Phases that ended before
        // it are committed and stay. The abort flag is set whatever the handler answers, because
        // the broken phase cannot be resumed.
        Report(OxImportErrorException, QString::fromUtf8(error.what()));
        control.Abort = true;
        DiscardReposUpdates(FTarget->GetInfoSvcs(), FTarget->GetAllReposContext());
        DiscardMainUpdates();
    }
    // Also after a failure: carried files must not stay behind. The user
    // hears how the run ended, so its note goes.
    QDir(control.ContentFolder).removeRecursively();
    if (!FNote.isEmpty()) {
        QFile::remove(FNote);
    }
    // The result has to be read before the control object goes. Report allows for a missing
    // control object, Step and BeginSection do not.
    FAborted = control.Abort;
    FControl.reset();
    return !FAborted;
}

// Builds the lines that OxImportErrorText takes apart again: first one value for each placeholder
// of the message for this kind, then details and the exception text as the reason. A kind added
// here must supply as many values as its message has placeholders, or the reason slips into the
// message.
QString TOxImportRun::ReaderReportText(
    qint32 kind, const std::exception* error, const QDomElement& element, const QString& text) const
{
    // The item's caption: the element's own, else the one it is imported under.
    QString caption = element.attribute(QStringLiteral("caption"));
    if (caption.isEmpty() && FControl && FControl->CaptionPath.GetCount() > 0) {
        caption = FControl->CaptionPath.Get(FControl->CaptionPath.GetCount() - 1);
    }
    QStringList values;
    switch (kind) {
    case OxExpImpErrorUnreadable:
    case OxExpImpErrorNoExtnType:
    case 8:
        // Tag name and caption together tell the user which element is meant, for example "Item
        // Notes". Trimming removes the blank left when there is no caption.
        values << (element.isNull() ? caption : (element.tagName() + u' ' + caption).trimmed());
        break;
    case OxExpImpErrorContentEncoding:
        values << element.attribute(QStringLiteral("encoding"));
        break;
    case 6:
    case OxExpImpErrorContentFile:
    case 12:
        values << caption;
        break;
    case OxExpImpErrorRefusedFolder:
        // The item and the folder it would write into (the text).
        values << caption << text;
        break;
    default:
        break;
    }
    QStringList lines = values;
    // What the reader names besides (a damaged value, a path) and why.
    if (kind != OxExpImpErrorRefusedFolder && !text.isEmpty()) {
        lines << text;
    }
    if (error != nullptr) {
        lines << QString::fromUtf8(error->what());
    }
    return lines.join(u'\n');
}

// Goes through the holding relationships of one file item and imports the chosen ones below the
// given parent. It and ImportNode call each other to descend the tree. An item the file does not
// describe simply has no children here.
void TOxImportRun::ImportChildren(
    const TOxRQId& fileParent, const std::shared_ptr<IOxCvItem>& parent, qint32 parentState)
{
    TOxImpItemRQIdInfo* info = FLoader.Items().FindItemInfo(fileParent);
    if (info == nullptr) {
        return;
    }
    for (int i = 0; i < info->ChildRelshipIds.GetCount() && !FControl->Abort; ++i) {
        // The child list holds bare relationship ids; the repository comes from the parent.
        const TOxRQId relshipRQId = MakeRQId(fileParent.ReposId, info->ChildRelshipIds.Get(i));
        const TOxImpEntityRQIdInfo* relship = FLoader.HoldingRelships().FindInfo(relshipRQId);
        if (relship == nullptr) {
            continue;
        }
        // A state given by the selection holds. A node it does not list follows its parent: under
        // a chosen subtree it comes in as a subtree too, under any other state it is left out.
        qint32 state = NodeState ? NodeState(relshipRQId) : OxImportNodeNotListed;
        if (state == OxImportNodeNotListed) {
            state = parentState == OxImportNodeSubtree ? OxImportNodeSubtree : OxImportNodeNotChosen;
        }
        if (state == OxImportNodeNotChosen) {
            // Its chosen descendants go straight below the target.
            const TOxRQId fileItem
                = GetRQIdFromXMLNode(relship->XMLNode.firstChildElement(QStringLiteral("ToItemRQId")));
            // An unchosen item can stand in several places in the file. Searching it once is
            // enough, since its chosen descendants go to the target anyway, and the check also
            // ends the descent when unchosen items hold each other in a loop.
            if (FVisited.contains(RQIdToStr(fileItem))) {
                continue;
            }
            FVisited.insert(RQIdToStr(fileItem));
            // The unchosen state goes down with the call, so of the descendants only those the
            // selection itself names are imported. If A is unchosen and its child B chosen, B ends
            // up directly below the target.
            ImportChildren(fileItem, FTarget, state);
            continue;
        }
        ImportNode(*relship, parent, state);
    }
}

// Imports one place of an item and then what lies below it. Four cases are told apart: the parent
// already has a child of that caption, creating below the parent is not permitted, the item is
// new, or the run has imported it before at another place. The local variable for the imported
// item stays empty when there is nothing to descend into, and that alone decides about the
// children.
void TOxImportRun::ImportNode(
    const TOxImpEntityRQIdInfo& relship, const std::shared_ptr<IOxCvItem>& parent, qint32 state)
{
    const QDomElement relshipElement = relship.XMLNode;
    const QString caption = relshipElement.attribute(QStringLiteral("caption"));
    if (!Step(caption)) {
        return;
    }
    const TOxRQId fileItem = GetRQIdFromXMLNode(relshipElement.firstChildElement(QStringLiteral("ToItemRQId")));
    TOxImpItemRQIdInfo* item = FLoader.Items().FindItemInfo(fileItem);
    if (item == nullptr) {
        Report(OxExpImpErrorItemNotFound, caption);
        return;
    }
    QDomElement element = item->XMLNode;
    bool typeRead = false;
    qint32 type = element.attribute(QStringLiteral("itemType")).toInt(&typeRead);
    if (!typeRead) {
        Report(OxExpImpErrorNoExtnType, caption);
        return;
    }
    // Just the type used for creating and comparing is changed; the element itself stays as it is
    // in the file. An existing folder of the same caption therefore matches a repository from the
    // file.
    if ((Flags & OxExpImpFlagRepositoriesAsFolders) != 0
        && (type == OxItemTypeLocalRepository || type == OxItemTypeServerRepository)) {
        type = OxItemTypeFolder;
    }
    FControl->CaptionPath.Add(caption);
    std::shared_ptr<IOxCvItem> imported;
    try {
        QDomElement outElement;
        // Captions identify items here, not ids: importing the same bundlet again into the same
        // target meets the items of the first run and merges with them instead of doubling them.
        const auto existing = FindChildRelshipByCaption(parent, OxNaturesHolding, caption, false);
        if (existing) {
            imported = FindItem(existing->GetToItemRQId());
            if (!imported) {
                Report(OxExpImpErrorItemNotFound, caption);
            } else if (imported->GetItemType() != type) {
                Report(OxImportErrorTypeClash, caption);
                // Clearing the item also leaves out everything below it, since the children have
                // no fitting parent.
                imported.reset();
            } else {
                // The first counterpart found stays the one references lead to, even if the item
                // is matched again at another place.
                if (item->NewRQId.EntityId.isEmpty()) {
                    item->NewRQId = imported->GetRQId();
                }
                FRelships.SetNewRQId(relship.FileRQId, existing->GetRQId());
                // Without the overwrite flag the existing item keeps its values but still serves
                // as parent, so children missing below it are added. The same holds when the right
                // to write is missing and the user chooses to go on.
                if ((Flags & OxExpImpFlagOverwrite) != 0) {
                    if (CheckItemAccess(imported, OxAccessWrite)) {
                        imported->ReadXML(element, outElement, FControl.get());
                        TakeContent(imported);
                    } else {
                        Report(OxImportErrorNoRight, caption);
                    }
                }
            }
        } else if (!CheckItemAccess(parent, OxAccessCreate)) {
            Report(OxImportErrorNoRight, caption);
        } else if (item->NewRQId.EntityId.isEmpty()) {
            std::shared_ptr<IOxCvRelationship> held;
            CreateChildItemOfType(quint8(type), parent, caption, imported, held, OxNatureHolding);
            // The new id is entered before the item is read, so that whatever is looked up during
            // the reading already leads to the new item.
            item->NewRQId = imported->GetRQId();
            FRelships.SetNewRQId(relship.FileRQId, held->GetRQId());
            imported->ReadXML(element, outElement, FControl.get());
            TakeContent(imported);
        } else {
            // Met a second time: one more place for the item imported before,
            // never one that would make it hold itself.
            const auto again = FindItem(item->NewRQId);
            // With A holding B and B holding A in the file, the second meeting with A happens
            // below B. Walking up from B reaches A, so the place is reported and left out. As
            // nothing is set as imported, the descent ends there too.
            if (again && IsHeldBelow(parent, again)) {
                Report(OxImportErrorLoop, caption);
            } else if (again && !FindRelshipToItem(parent, again->GetRQId(), OxNaturesHolding)) {
                if (const auto first = GetItemHoldingRelship(again, false)) {
                    // The further place is a copy of the item's first holding relationship with
                    // its own id, parent and caption. The children are not gone through again,
                    // because they already hang below the item itself.
                    auto copy = first->Clone(NewGUIDString());
                    copy->SetFromItemRQId(parent->GetRQId());
                    copy->SetCaption(caption);
                    parent->GetChildRelationships().AddRelationship(copy);
                    FRelships.SetNewRQId(relship.FileRQId, copy->GetRQId());
                }
            }
        }
    } catch (const std::exception& error) {
        // A failure costs this node and its children; siblings still follow unless the answer is
        // to stop.
        Report(OxImportErrorException, QString::fromUtf8(error.what()));
        imported.reset();
    }
    if (imported && type == OxItemTypeTask) {
        FTasks.append(imported->GetRQId());
    }
    if (imported && !FControl->Abort) {
        ImportChildren(fileItem, imported, state);
    }
    // Balances the caption added before the try block. No return may be put in between, or
    // messages for later nodes would show the caption of this one.
    FControl->CaptionPath.Delete(FControl->CaptionPath.GetCount() - 1);
}

// Gives a custom attribute set from the file its counterpart in the target repository, with its
// attribute types. It runs in the middle of reading an item that uses the set, through the
// OnNeedSetType callback. A set that already has a new id, or is absent from the file, is left
// alone, so repeated calls are harmless.
void TOxImportRun::MapSetType(const TOxRQId& setType)
{
    TOxImpItemRQIdInfo* info = FLoader.Items().FindItemInfo(setType);
    if (info == nullptr || !info->NewRQId.EntityId.isEmpty()) {
        return;
    }
    const QString reposId = FTarget->GetRepositoryId();
    const auto sets = FindItem(MakeRQId(reposId, OxAttributeSetsFolderId));
    if (!sets) {
        Report(OxExpImpErrorItemNotFound, RQIdToStr(MakeRQId(reposId, OxAttributeSetsFolderId)));
        FControl->Abort = true;
        return;
    }
    // The set's place below "Attribute Sets" in the file gives its name.
    const TOxImpEntityRQIdInfo* place = info->ParentRelshipIds.GetCount() > 0
        ? FLoader.HoldingRelships().FindInfo(MakeRQId(setType.ReposId, info->ParentRelshipIds.Get(0)))
        : nullptr;
    if (place == nullptr || place->XMLNode.isNull()) {
        Report(OxImportErrorNoEmbedding,
            (place == nullptr ? QString() : QStringLiteral("Holding relationship ")) + RQIdToStr(setType));
        FControl->Abort = true;
        return;
    }
    QString caption = place->XMLNode.attribute(QStringLiteral("caption"));
    // An item of the same caption is reused when it really is an attribute set. If it is of
    // another type it stays untouched, and the imported set gets a caption that is still free.
    const auto existing = FindChildRelshipByCaption(sets, OxNaturesHolding, caption, false);
    const auto existingItem = existing ? FindItem(existing->GetToItemRQId()) : nullptr;
    if (existingItem && existingItem->GetItemType() == OxItemTypeCAttribSetType) {
        info->NewRQId = existingItem->GetRQId();
        FRelships.SetNewRQId(place->FileRQId, existing->GetRQId());
    } else {
        if (existing) {
            caption = MakeChildCaptionUnique(*sets, caption, OxNaturesHolding, nullptr);
        }
        if (!Step(caption)) {
            return;
        }
        std::shared_ptr<IOxCvItem> created;
        std::shared_ptr<IOxCvRelationship> held;
        CreateChildItemOfType(OxItemTypeCAttribSetType, sets, caption, created, held, OxNatureHolding);
        info->NewRQId = created->GetRQId();
        FRelships.SetNewRQId(place->FileRQId, held->GetRQId());
    }
    // Its attribute types, matched by name and value type.
    const QDomElement references = FLoader.Document()
                                       .documentElement()
                                       .firstChildElement(QStringLiteral("Relationships"))
                                       .firstChildElement(QStringLiteral("Reference"));
    for (QDomElement e = references.firstChildElement(); !e.isNull() && !FControl->Abort; e = e.nextSiblingElement()) {
        // The set names its attribute types by references, and these are spread through the whole
        // section, so it is searched for those starting at this set. No link is made here;
        // ImportReferences can add it later, when both ends have new ids.
        if (GetRQIdFromXMLNode(e.firstChildElement(QStringLiteral("FromItemRQId"))) != setType) {
            continue;
        }
        const TOxRQId typeId = GetRQIdFromXMLNode(e.firstChildElement(QStringLiteral("ToItemRQId")));
        TOxImpItemRQIdInfo* type = FLoader.Items().FindItemInfo(typeId);
        // Passes over types that already have a counterpart, for instance through another set that
        // shares them, and targets that are no attribute types or have no holding place to take a
        // caption from.
        if (type == nullptr || !type->NewRQId.EntityId.isEmpty()
            || type->XMLNode.attribute(QStringLiteral("itemType")).toInt() != OxItemTypeCAttribType
            || type->ParentRelshipIds.GetCount() == 0) {
            continue;
        }
        const TOxImpEntityRQIdInfo* typePlace
            = FLoader.HoldingRelships().FindInfo(MakeRQId(typeId.ReposId, type->ParentRelshipIds.Get(0)));
        if (typePlace == nullptr || typePlace->XMLNode.isNull()) {
            continue;
        }
        QString typeCaption = typePlace->XMLNode.attribute(QStringLiteral("caption"));
        if (!Step(typeCaption)) {
            return;
        }
        const auto attributes = FindItem(MakeRQId(reposId, OxAttributesFolderId));
        if (!attributes) {
            Report(OxExpImpErrorItemNotFound, RQIdToStr(MakeRQId(reposId, OxAttributesFolderId)));
            FControl->Abort = true;
            return;
        }
        QDomElement typeElement = type->XMLNode;
        const QDomNodeList derived = typeElement.elementsByTagName(QStringLiteral("CAttribTypeItem"));
        const int valueType
            = derived.isEmpty() ? -1 : derived.at(0).toElement().attribute(QStringLiteral("valueType")).toInt();
        const auto same = FindChildRelshipByCaption(attributes, OxNaturesHolding, typeCaption, false);
        const auto sameItem = same ? FindItem(same->GetToItemRQId()) : nullptr;
        const auto sameType = std::dynamic_pointer_cast<IOxCAttribTypeItem>(sameItem);
        // Name and value type must both agree. Reusing a type of the same name but another value
        // type would attach the imported values to the wrong kind of attribute, so a new type with
        // a free caption is made for them instead.
        if (sameItem && sameItem->GetItemType() == OxItemTypeCAttribType && sameType
            && sameType->GetValueType() == valueType) {
            type->NewRQId = sameItem->GetRQId();
            FRelships.SetNewRQId(typePlace->FileRQId, same->GetRQId());
            continue;
        }
        if (same) {
            typeCaption = MakeChildCaptionUnique(*attributes, typeCaption, OxNaturesHolding, nullptr);
        }
        std::shared_ptr<IOxCvItem> created;
        std::shared_ptr<IOxCvRelationship> held;
        CreateChildItemOfType(OxItemTypeCAttribType, attributes, typeCaption, created, held, OxNatureHolding);
        type->NewRQId = created->GetRQId();
        FRelships.SetNewRQId(typePlace->FileRQId, held->GetRQId());
        QDomElement outElement;
        // A newly created type takes its definition from the file; a reused one, handled above,
        // keeps its own.
        created->ReadXML(typeElement, outElement, FControl.get());
    }
}

// Creates the item embedded by one relationship and reads it. It is called back while the holder
// is being read, and an embedded item that embeds others leads here again. False tells the reader
// that the item could not be linked or that the run is stopping.
bool TOxImportRun::LinkEmbedded(const std::shared_ptr<IOxCvItem>& item, const TOxRQId& relshipRQId)
{
    const TOxImpEntityRQIdInfo* relship = FEmbedding.FindInfo(relshipRQId);
    if (relship == nullptr) {
        Report(OxImportErrorNoEmbedding, RQIdToStr(relshipRQId));
        return false;
    }
    const QString caption = relship->XMLNode.attribute(QStringLiteral("caption"));
    if (!Step(caption)) {
        return false;
    }
    const TOxRQId fileItem = GetRQIdFromXMLNode(relship->XMLNode.firstChildElement(QStringLiteral("ToItemRQId")));
    TOxImpItemRQIdInfo* info = FLoader.Items().FindItemInfo(fileItem);
    if (info == nullptr) {
        Report(OxExpImpErrorItemNotFound, RQIdToStr(fileItem));
        return false;
    }
    QDomElement element = info->XMLNode;
    std::shared_ptr<IOxCvItem> child;
    std::shared_ptr<IOxCvRelationship> embedded;
    FControl->CaptionPath.Add(caption);
    CreateChildItemOfType(quint8(element.attribute(QStringLiteral("itemType")).toInt()), item, caption, child, embedded,
        OxNatureEmbedding);
    // Entered before the child is read, since TakeContent and nested embeddings may need to find
    // the new item at once.
    info->NewRQId = child->GetRQId();
    FRelships.SetNewRQId(relship->FileRQId, embedded->GetRQId());
    QDomElement outElement;
    child->ReadXML(element, outElement, FControl.get());
    TakeContent(child);
    FControl->CaptionPath.Delete(FControl->CaptionPath.GetCount() - 1);
    return !FControl->Abort;
}

// Recreates the reference relationships of the file between the items of this run. Since both ends
// are looked up by their new ids, a reference to an item that was not chosen drops out silently.
void TOxImportRun::ImportReferences()
{
    const QDomElement reference = FLoader.Document()
                                      .documentElement()
                                      .firstChildElement(QStringLiteral("Relationships"))
                                      .firstChildElement(QStringLiteral("Reference"));
    for (QDomElement e = reference.firstChildElement(); !e.isNull() && Step(QString()); e = e.nextSiblingElement()) {
        const QString kind = e.attribute(QStringLiteral("relationshipType"));
        const bool association = kind == QStringLiteral("1");
        // Type "0" is taken in any case, type "1" (an association) when its flag is set, and other
        // types are skipped.
        if (kind != QStringLiteral("0") && !(association && (Flags & OxExpImpFlagAssociations) != 0)) {
            continue;
        }
        const TOxRQId from
            = FLoader.Items().GetNewRQId(GetRQIdFromXMLNode(e.firstChildElement(QStringLiteral("FromItemRQId"))));
        const TOxRQId to
            = FLoader.Items().GetNewRQId(GetRQIdFromXMLNode(e.firstChildElement(QStringLiteral("ToItemRQId"))));
        const auto source = from.EntityId.isEmpty() ? nullptr : FindItem(from);
        const auto target = to.EntityId.isEmpty() ? nullptr : FindItem(to);
        // An existing reference between the two items is kept as it is, so importing a bundlet
        // twice does not double it.
        if (!source || !target || FindRelshipToItem(source, to, OxNaturesReference)) {
            continue;
        }
        if (association) {
            auto added = TOxCvAssociation::Create(source->GetAllReposContext(), source->GetInfoSvcs());
            added->SetLoaded(true);
            added->SetId(NewGUIDString());
            added->SetCreatedTimestamp(NowUtc());
            QDomElement outElement;
            // An association has data of its own in the file, so it is read like an item, after
            // getting a new id and timestamp. It is added to the source when the reading succeeds
            // and dropped otherwise.
            if (added->ReadXML(e, outElement, FControl.get())) {
                source->GetChildRelationships().AddRelationship(added);
            }
            continue;
        }
        const auto place = GetItemHoldingRelship(target, false);
        if (!place) {
            continue;
        }
        // A plain reference is made from the target's holding relationship, so that it starts with
        // the same properties. Source, nature and caption are then replaced; without the change of
        // nature it would be a second holding place.
        auto added = place->Clone(NewGUIDString());
        added->SetFromItemRQId(from);
        added->SetRelationshipNature(OxNatureReference);
        added->SetCaption(e.attribute(QStringLiteral("caption")));
        source->GetChildRelationships().AddRelationship(added);
    }
}

// Stores the highlights of those pages that came in as items of this run. A page is recognized
// either by its web address or, for a stored page, by the reference address of its item.
void TOxImportRun::ImportHighlights()
{
    TOxCustomIEHighlightStorage* storage
        = HighlightStorage != nullptr ? HighlightStorage : &DocHighlights().HighlightStorage();
    const QDomElement section = FLoader.Document().documentElement().firstChildElement(QStringLiteral("WebHighlights"));
    // Applied to both sides of each comparison, so that two spellings of one address match.
    const auto canonical = [](const QString& address) {
        QString text;
        CanonicalizeUrl(address.trimmed(), text);
        return text;
    };
    QSet<QString> imported;
    for (const QString& address : FControl->Urls.ToStringList()) {
        imported.insert(canonical(address));
    }
    // The file's items by their reference address ("cv://" entity.repository),
    // for stored pages whose highlights stand under it.
    QHash<QString, TOxRQId> references;
    for (int i = 0; i < FLoader.Items().GetCount(); ++i) {
        const TOxImpEntityRQIdInfo* info = FLoader.Items().GetItem(i);
        if (!info->NewRQId.EntityId.isEmpty()) {
            // Keyed by the address the item had in the file and leading to its new id, because the
            // highlight section still uses the old addresses.
            references.insert(canonical(GetItemReferenceUrl(info->FileRQId)), info->NewRQId);
        }
    }
    for (QDomElement document = section.firstChildElement(QStringLiteral("Document")); !document.isNull();
         document = document.nextSiblingElement(QStringLiteral("Document"))) {
        QString url = document.attribute(QStringLiteral("url"));
        if (!Step(FillIn(GetLocalizedText(1083, QStringLiteral("Importing highlights for URL %s")), { url }))) {
            return;
        }
        // Only pages this run brought in as file items; a stored page's
        // reference becomes its new item's.
        const auto reference = references.constFind(canonical(url));
        // A stored page moves to the address of its new item; kept under the old one, its
        // highlights would point to an item id from the file.
        if (reference != references.constEnd()) {
            url = canonical(GetItemReferenceUrl(*reference));
        } else if (!imported.contains(canonical(url))) {
            continue;
        } else {
            url = canonical(url);
        }
        // With the overwrite flag, highlights stored for the page are removed first, so old and
        // new ones do not mix. Without it, a page that already has a document keeps it and the
        // file's highlights for that page are skipped.
        if ((Flags & OxExpImpFlagOverwrite) != 0) {
            storage->DeleteDocument(url);
        } else if (storage->DocumentExists(url)) {
            continue;
        }
        const QDomElement list = document.firstChildElement(QStringLiteral("Highlights"));
        if (list.firstChildElement(QStringLiteral("Highlight")).isNull()) {
            continue;
        }
        storage->AddDocument(
            url, document.attribute(QStringLiteral("title")), ChildText(document, QStringLiteral("Content")));
        for (QDomElement h = list.firstChildElement(QStringLiteral("Highlight")); !h.isNull();
             h = h.nextSiblingElement(QStringLiteral("Highlight"))) {
            TOxHighlightInfo info;
            info.Id = NewGUIDString();
            info.Text = ChildText(h, QStringLiteral("Text"));
            info.Instance = h.attribute(QStringLiteral("instance")).toInt();
            info.Style = h.attribute(QStringLiteral("style")).toInt();
            // Read through a wider type because the flags can exceed the range of int as text: for
            // "2147483649" toInt would fail and give 0, while the conversion from 64 bits keeps
            // the lower 32 bits.
            info.Flags = int(h.attribute(QStringLiteral("flags")).toLongLong());
            const QDomElement annotation = h.firstChildElement(QStringLiteral("Annotation"));
            info.AnnotationText = annotation.text();
            info.AnnotationImage = annotation.attribute(QStringLiteral("imageURL"));
            // A missing part is empty, whatever an earlier highlight had.
            for (auto [name, part] : { std::pair { QStringLiteral("FirstPart"), &info.FirstPart },
                     std::pair { QStringLiteral("LastPart"), &info.LastPart } }) {
                const QDomElement partElement = h.firstChildElement(name);
                part->Text = partElement.text();
                part->Instance = partElement.attribute(QStringLiteral("instance")).toInt();
            }
            info.StartPoint = h.attribute(QStringLiteral("startPoint")).toInt();
            // The moment of the import, as the highlight is new in this storage and has a new id
            // as well.
            info.CreationDate = NowUtc();
            storage->AddHighlight(url, info);
        }
    }
}

void TOxImportRun::QueueReminders()
{
    // The alarm readers list their items; tasks are listed as they are made.
    QList<TOxRQId> items = FTasks;
    for (int i = 0; i < FControl->TaskAndAlarmRQIds.GetCount(); ++i) {
        // A task with an alarm can be in both lists; the check keeps it from being announced for
        // each of them.
        if (!items.contains(*FControl->TaskAndAlarmRQIds.GetItem(i))) {
            items.append(*FControl->TaskAndAlarmRQIds.GetItem(i));
        }
    }
    for (const TOxRQId& id : items) {
        if (FControl->Abort) {
            return;
        }
        const auto item = FindItem(id);
        if (!item) {
            continue;
        }
        const auto place = GetItemHoldingRelship(item, false);
        // Every listed item counts as a step, matching the length given to the section, while just
        // the tasks go to the handler below.
        if (!Step(place ? place->GetCaption() : QString())) {
            return;
        }
        if (item->GetItemType() == OxItemTypeTask && OnTaskImported) {
            OnTaskImported(item);
        }
    }
}

// Hands carried content to its items and empties the addresses of local files that are not yet
// placed. It is called after each item read, and with null at the end of the items phase, when it
// goes through the open entries without a particular item.
void TOxImportRun::TakeContent(const std::shared_ptr<IOxCvItem>& item)
{
    // A plain extension only, as for captures: the item names files by it.
    if (const auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item)) {
        const QString extension = document->GetContentFileExtn();
        if (!extension.isEmpty() && SafeContentExtn(extension).isEmpty()) {
            document->SetContentFileExtn(QString());
        }
    }
    TOxImpFileInfoList& files = FControl->Files;
    bool waits = false;
    // Entries of items not found yet (an embedded item's holder read later)
    // stay for a later call; the files phase takes what is left.
    for (int i = 0; i < files.GetCount();) {
        const TOxImpFileInfo* info = files.GetItem(i);
        // The item just read is used directly; other entries need a search for their item.
        const bool own = item && info->ItemRQId == item->GetRQId();
        if (info->LocalFile) {
            waits = waits || own;
            // Each waiting entry is dealt with once, though the list is gone through again after
            // every item. An entry is remembered only when its file item was found, so a later
            // call tries the others again.
            if (!FWaiting.contains(info)) {
                const std::shared_ptr<IOxCvItem> owner = own ? item : FindItem(info->ItemRQId);
                // No address to a file that is not in its place yet.
                if (const auto fileItem = std::dynamic_pointer_cast<IOxCvFileItem>(owner)) {
                    fileItem->SetUrl(QString());
                    FWaiting.insert(info);
                }
            }
            ++i;
            continue;
        }
        const std::shared_ptr<IOxCvItem> owner = own ? item : FindItem(info->ItemRQId);
        const auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(owner);
        if (!document) {
            ++i;
            continue;
        }
        const QString path = QDir(FControl->ContentFolder).filePath(info->FileName);
        // Without a file in the holding folder the item keeps the content it has, but the entry is
        // still used up.
        if (QFileInfo(path).isFile()) {
            TOxFileStream source(path, fmOpenRead);
            document->SetContentFromStream(source, source.GetSize());
        }
        QFile::remove(path);
        // The next entry moves to this index, so it is not advanced here. The branches that keep
        // their entry advance it themselves.
        files.Delete(i);
    }
    // A local file the reader refused leaves no address to a file that is
    // not there (nor to the path the bundlet named).
    const auto fileItem = std::dynamic_pointer_cast<IOxCvFileItem>(item);
    // Addresses of waiting files are left to HandleFiles. For the rest, both "file:" addresses and
    // bare paths beginning with "/" count as local; web addresses are not checked.
    if (fileItem && !waits) {
        const QString url = fileItem->GetUrl();
        const bool local = url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) || url.startsWith(u'/');
        if (local && !QFileInfo::exists(UrlToFilePath(url))) {
            fileItem->SetUrl(QString());
        }
    }
}

// Leaves a small file on disk that describes the run, for OxTakeUnfinishedImports to find if the
// program is killed. It has to run while the list of local files is still complete and before the
// items are committed. Run deletes the note at its end, after an abort too.
void TOxImportRun::NoteUnfinished()
{
    if (UnfinishedFolder.isEmpty()) {
        return;
    }
    QStringList lines { NoteBundlet + SourcePath, NoteTarget + RQIdToStr(FTarget->GetRQId()) };
    // One item of the run: found later, the items were committed.
    for (int i = 0; i < FLoader.Items().GetCount(); ++i) {
        if (!FLoader.Items().GetItem(i)->NewRQId.EntityId.isEmpty()) {
            lines << NoteItem + RQIdToStr(FLoader.Items().GetItem(i)->NewRQId);
            break;
        }
    }
    for (int i = 0; i < FControl->Files.GetCount(); ++i) {
        if (FControl->Files.GetItem(i)->LocalFile) {
            lines << NoteFile + RQIdToStr(FControl->Files.GetItem(i)->ItemRQId);
        }
    }
    QDir().mkpath(UnfinishedFolder);
    const QString note = QDir(UnfinishedFolder)
                             .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".import"));
    // Without the note the run goes on: it is what a kill would need.
    if (OxTryWriteWholeFile(note, (lines.join(u'\n') + u'\n').toUtf8())) {
        FNote = note;
    }
}

// Places the local files the bundlet carried and hands over late content. Files may first go past
// a scanner and then past the user; one that is missing from the holding folder after that counts
// as refused.
void TOxImportRun::HandleFiles()
{
    TOxImpFileInfoList& files = FControl->Files;
    if (!VirusScanProgram.isEmpty() && QFileInfo(VirusScanProgram).isFile()) {
        // The scanner is given the folder as an argument of its own, never a
        // command line to split.
        TOxProcessOptions options;
        options.WorkingFolder = QFileInfo(VirusScanProgram).absolutePath();
        OxRunProcess(VirusScanProgram, { FControl->ContentFolder }, options);
    }
    // Without a handler everything is accepted. The list has one answer per entry, by index, and
    // should the handler shorten it, the missing answers count as no.
    QList<bool> accepted(files.GetCount(), true);
    if (OnAcceptFiles) {
        OnAcceptFiles(files, accepted);
    }
    for (int i = 0; i < files.GetCount() && !FControl->Abort; ++i) {
        const TOxImpFileInfo* info = files.GetItem(i);
        if (!Step(info->FileName)) {
            break;
        }
        const QString path = QDir(FControl->ContentFolder).filePath(info->FileName);
        const std::shared_ptr<IOxCvItem> item = FindItem(info->ItemRQId);
        const auto fileItem = std::dynamic_pointer_cast<IOxCvFileItem>(item);
        const bool taken = accepted.value(i) && QFileInfo(path).isFile();
        if (!info->LocalFile) {
            // Content of an item found only now: it is the item's, not a file to place.
            if (const auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item);
                document && QFileInfo(path).isFile()) {
                TOxFileStream source(path, fmOpenRead);
                document->SetContentFromStream(source, source.GetSize());
            }
        } else if (taken && fileItem) {
            PlaceLocalFile(*info, path, item);
        } else if (fileItem) {
            // Refused: the item keeps its former address only where that
            // file is there.
            const QString local = UrlToFilePath(info->OriginalPath);
            if (!local.isEmpty() && QFileInfo::exists(local)) {
                fileItem->SetUrl(info->OriginalPath);
            }
        }
        // Done for accepted and refused files alike, so nothing waits in the holding folder longer
        // than needed. Run removes what an abort leaves over.
        QFile::remove(path);
    }
}

// Copies one accepted file to its location and then gives its item the address. If the location is
// refused or the copy fails, the item goes back to its former address where a file exists there,
// and otherwise stays without one.
void TOxImportRun::PlaceLocalFile(
    const TOxImpFileInfo& info, const QString& path, const std::shared_ptr<IOxCvItem>& item)
{
    const auto fileItem = std::dynamic_pointer_cast<IOxCvFileItem>(item);
    const QString target = info.ExpectedLocation;
    QString reason;
    // A former location comes from the bundlet, so it is checked before any folder is created. The
    // same home folder is used as the one handed to the reader in Run.
    if (PutBackLocalFiles
        && !OxImportMayPlaceFile(target, HomeFolder.isEmpty() ? QDir::homePath() : HomeFolder, reason)) {
        const auto place = GetItemHoldingRelship(item, false);
        // The three lines are the item's caption, the folder and the reason, in the order in which
        // OxImportErrorText fills its message.
        Report(OxExpImpErrorRefusedFolder,
            QStringList { place ? place->GetCaption() : QString(), QFileInfo(target).absolutePath(), reason }.join(
                u'\n'));
    } else {
        // Written beside the target and renamed over it: a failed copy leaves
        // the file there before as it was.
        QString error;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly)) {
            error = source.errorString();
        } else {
            QString readError;
            const bool copied = OxTryWriteWholeFile(
                target,
                [&](QIODevice& copy) {
                    while (!source.atEnd()) {
                        // Copied in blocks of 1 << 20 = 1,048,576 bytes, so a large file does not
                        // have to fit into memory: 2.5 MiB take two full blocks and a half one.
                        const QByteArray block = source.read(1 << 20);
                        // An empty block alone does not tell a failure from an end of file; the
                        // error state does. Returning false makes the write fail as a whole, so
                        // the target is not replaced by a shortened file.
                        if (block.isEmpty() && source.error() != QFileDevice::NoError) {
                            readError = source.errorString();
                            return false;
                        }
                        if (copy.write(block) != block.size())
                            return false;
                    }
                    return true;
                },
                TOxFileAccess::Shared, &error);
            // The writer just knows that the copy was given up; the reading error is the true
            // cause and takes precedence.
            if (!copied && !readError.isEmpty())
                error = readError;
        }
        if (error.isEmpty()) {
            QString url;
            FilePathToUrl(target, url);
            fileItem->SetUrl(url);
            return;
        }
        Report(OxImportErrorCopyFailed,
            FillIn(
                GetLocalizedText(1075, QStringLiteral("Error copying imported file to (%s). %s")), { target, error }));
    }
    // No address to a file that is not there.
    const QString former = UrlToFilePath(info.OriginalPath);
    if (!former.isEmpty() && QFileInfo::exists(former)) {
        fileItem->SetUrl(info.OriginalPath);
    }
}

// Gives the id in the target repository for a keyword of the file, creating the way to it from the
// top down. Results are kept in "done", so a parent shared by many keywords is resolved once. A
// keyword the bundlet lacks ends the keyword phase with an exception.
qint32 TOxImportRun::NewKeywordId(const QString& reposId, qint32 fileId, QHash<QString, qint32>& done)
{
    if (fileId == OxTopKeywordParentId) {
        return OxTopKeywordParentId;
    }
    const QString key = KeywordKey(reposId, fileId);
    if (done.contains(key)) {
        return done.value(key);
    }
    const auto found = FKeywords.constFind(key);
    if (found == FKeywords.constEnd()) {
        throw EOxImportException(QStringLiteral("Keyword %1 is missing from the bundlet.").arg(fileId));
    }
    // Guards a file whose keywords form a loop.
    done.insert(key, OxTopKeywordParentId);
    const qint32 parentId = NewKeywordId(reposId, found->second, done);
    TOxKeywordIndexNode node;
    node.SetAllReposContext(FTarget->GetAllReposContext());
    node.SetInfoSvcs(FTarget->GetInfoSvcs());
    node.Keyword = found->first;
    node.SetParentKwdId(parentId);
    // The keyword is described by its name and its new parent; its id is not known yet and is read
    // from the node after Load. The file's id must not be used, as it belongs to another
    // repository.
    node.KwdId = 0;
    node.Load();
    done.insert(key, node.KwdId);
    return node.KwdId;
}

// Collects the keywords of the file, then stores those in use within one transaction. The whole
// section is collected first because a keyword can stand before its parent.
void TOxImportRun::ImportKeywords()
{
    const QDomElement index = FLoader.Document().documentElement().firstChildElement(QStringLiteral("KeywordIndex"));
    for (QDomElement e = index.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        FKeywords.insert(KeywordKey(e.attribute(QStringLiteral("reposId")), e.attribute(QStringLiteral("id")).toInt()),
            { e.attribute(QStringLiteral("value")), e.attribute(QStringLiteral("parentId")).toInt() });
    }
    // The index rows are written straight away; held in one transaction, they
    // go with a run that is stopped.
    const TOxStoredRepositoryAccess access
        = OxStoredRepositoryAccess(FTarget->GetAllReposContext(), FTarget->GetInfoSvcs(),
            QStringLiteral("StoreKeywords: InfoSvcs not found for repository Id %1").arg(FTarget->GetRepositoryId()));
    // Only when this call opened the transaction does the code below commit it or roll it back;
    // otherwise that is left to whoever did.
    const bool started = access.Repository->StartTransaction(access.Session);
    try {
        StoreKeywords();
    } catch (...) {
        if (started) {
            access.Repository->RollbackTransaction(access.Session);
        }
        // Passed on after the rollback, so that Run reports the error and aborts.
        throw;
    }
    // A cancel does not throw, so the loop in StoreKeywords ends normally and the abort has to be
    // noticed here.
    if (FControl->Abort) {
        if (started) {
            access.Repository->RollbackTransaction(access.Session);
        }
        DiscardReposUpdates(FTarget->GetInfoSvcs(), FTarget->GetAllReposContext());
        DiscardMainUpdates();
        return;
    }
    if (started) {
        access.Repository->CommitTransaction(access.Session);
    }
    CommitReposUpdates(FTarget->GetInfoSvcs(), FTarget->GetAllReposContext());
    CommitMainUpdates();
}

// Connects the imported items with their keywords. It depends on ImportKeywords having filled
// FKeywords and opened the transaction, and it leaves early on an abort without undoing anything
// itself.
void TOxImportRun::StoreKeywords()
{
    // A used keyword brings its ancestors, so that it keeps its place.
    QHash<QString, qint32> done;
    // The step sits in the loop's last part so that entries skipped with "continue" are counted as
    // well. A cancel there sets the abort flag, which the condition then sees.
    for (int i = 0; i < FControl->KeywordRefs.GetCount() && !FControl->Abort; Step(QString()), ++i) {
        const TOxImpKeywordExtnRec* ref = FControl->KeywordRefs.GetItem(i);
        const qint32 newId = NewKeywordId(ref->ReposId, ref->KwdId, done);
        const std::shared_ptr<IOxCvItem> item = FindItem(MakeRQId(FTarget->GetRepositoryId(), ref->ItemId));
        // The item may no longer be there, and the top stands for no keyword, so neither can be
        // connected.
        if (!item || newId == OxTopKeywordParentId) {
            continue;
        }
        TOxKeywordIndexNode node;
        node.SetAllReposContext(FTarget->GetAllReposContext());
        node.SetInfoSvcs(FTarget->GetInfoSvcs());
        node.KwdId = newId;
        // The name is looked up by the file's ids, while the node carries the new id.
        node.Keyword = FKeywords.value(KeywordKey(ref->ReposId, ref->KwdId)).first;
        node.StoreTextKeywordCnxns(item->GetId(), item->GetItemType());
    }
}
