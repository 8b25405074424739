#pragma once

#include "OxUBundletLoader.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class IOxCvItem;
class TOxCustomIEHighlightStorage;

// Error codes of an import run besides those of the item model.
constexpr qint32 OxImportErrorTypeClash = 4;
constexpr qint32 OxImportErrorException = 11;
constexpr qint32 OxImportErrorCopyFailed = 14;
constexpr qint32 OxImportErrorNoEmbedding = 20;
constexpr qint32 OxImportErrorNoRight = 22;
constexpr qint32 OxImportErrorOldExtension = 23;
// An item would come to hold itself.
constexpr qint32 OxImportErrorLoop = 24;

// The folders no imported file may be placed in: the system's own trees
// (with everything below) and the folders taken exactly.
QStringList OxImportForbiddenFolderTrees();
QStringList OxImportForbiddenFolders();
// Whether an imported file may be placed at path: below home (resolved),
// no hidden file or folder on the way, outside the forbidden folders. The
// reason is set when it may not.
bool OxImportMayPlaceFile(const QString& path, const QString& home, QString& reason);

// The message shown for a problem of an import (code, the text handed
// with it: a line for each placeholder of the code's message, then the
// reason); empty for code 0.
QString OxImportErrorText(qint32 code, const QString& text);

// Where a run notes, until it ends, what a kill would leave unfinished: the
// bundlet, the target and the file items whose files are still to be placed.
// "UnfinishedImports" in the data folder.
QString OxUnfinishedImportsFolder();
// Reads what runs killed before their end noted in the folder, removes the
// notes and answers one message a run for the user (empty when none).
QStringList OxTakeUnfinishedImports(const QString& folder);

// States of the nodes of the import wizard's selection tree.
constexpr qint32 OxImportNodeNotListed = 0;
constexpr qint32 OxImportNodeNotChosen = 1;
constexpr qint32 OxImportNodeSubtree = 2;
constexpr qint32 OxImportNodePartly = 3;
constexpr qint32 OxImportNodeLeaf = 4;

// Brings the items of a loaded bundlet below a target item: the items held
// (and embedded) below the file's default root, matched by caption and type
// with what the target already holds, then the reference relationships and
// associations between imported items, the keywords they use, the highlights
// of imported pages, the reminders of imported tasks and the files carried.
// Each phase commits its own changes; a phase that is stopped discards its
// changes and the later phases are skipped.
class TOxImportRun {
public:
    TOxImportRun(TOxBundletLoader& loader, std::shared_ptr<IOxCvItem> target);
    ~TOxImportRun();

    // The import wizard's defaults.
    qint32 Flags = OxExpImpFlagOverwrite | OxExpImpFlagAssociations | OxExpImpFlagKeywordIndex
        | OxExpImpFlagWebHighlights | OxExpImpFlagRepositoriesAsFolders | OxExpImpFlagLocalFileContent
        | OxExpImpFlagCustomAttributes;
    // The folder that holds the files the readers carry out of the bundlet
    // until they are placed; emptied and removed when the run ends.
    QString ContentFolder;
    // Where local files go (made unique there), unless PutBackLocalFiles.
    QString LocalFileFolder;
    // Local files go back to their former paths, within HomeFolder only.
    bool PutBackLocalFiles = false;
    // The bundlet holds a discussion server, which takes the importing user's identity.
    bool Discussions = false;
    QString FullName;
    QString Organization;
    QString EmailAddr;
    QString ReplyAddr;
    // Where the run notes what a kill would leave unfinished (see
    // OxUnfinishedImportsFolder); nothing is noted when empty.
    QString UnfinishedFolder;
    // The bundlet's path, for that note.
    QString SourcePath;
    // The user's home; QDir::homePath() when empty.
    QString HomeFolder;
    // A virus scanner run over ContentFolder before the files are offered;
    // none when empty or missing.
    QString VirusScanProgram;
    // Where the highlights of imported pages go; the documents' store when null.
    TOxCustomIEHighlightStorage* HighlightStorage = nullptr;
    // Whether each carried file is taken (by index in the list); every file
    // is taken without a handler, as in a quiet import.
    std::function<void(const TOxImpFileInfoList& files, QList<bool>& accepted)> OnAcceptFiles;
    // Told of each imported task, so that its reminder follows it.
    std::function<void(const std::shared_ptr<IOxCvItem>& task)> OnTaskImported;
    // The state the user gave the node of a holding relationship (by its
    // RQId in the file): OxImportNodeNotChosen ... OxImportNodeLeaf, or
    // OxImportNodeNotListed for a node never shown, which follows its parent.
    // Everything is chosen without a handler.
    std::function<qint32(const TOxRQId& relship)> NodeState;
    // Progress: a new section (caption, length) and a step (caption); false
    // stops the run as a cancel does.
    std::function<bool(const QString& caption, qint32 length)> OnBeginSection;
    std::function<bool(const QString& caption)> OnStep;
    // A problem of the run (kind, text); answers OxExpImpAnswerGoOn or Stop.
    // Without a handler every problem stops the run.
    std::function<qint32(qint32 kind, const QString& text)> OnError;

    // Answers whether every phase ran to its end and was committed.
    bool Run();
    bool Aborted() const { return FAborted; }
    // How many items the run brought in (made or matched), once the items
    // were committed; 0 when that phase was stopped.
    int ItemsImported() const { return FItemsImported; }

    qint32 LastErrorCode = 0;

private:
    void ImportChildren(const TOxRQId& fileParent, const std::shared_ptr<IOxCvItem>& parent, qint32 parentState);
    void ImportNode(const TOxImpEntityRQIdInfo& relship, const std::shared_ptr<IOxCvItem>& parent, qint32 state);
    // Maps a custom-attribute set type of the file (and its attribute types)
    // onto the target repository's, made there when missing.
    void MapSetType(const TOxRQId& setType);
    bool LinkEmbedded(const std::shared_ptr<IOxCvItem>& item, const TOxRQId& relshipRQId);
    void ImportReferences();
    void ImportKeywords();
    void StoreKeywords();
    void ImportHighlights();
    void QueueReminders();
    // Takes the content the readers carried for the items read since the
    // last call into those items, so that each is committed with its item;
    // local files wait for their place, their items without an address
    // until then.
    void TakeContent(const std::shared_ptr<IOxCvItem>& item);
    // Notes what a kill from now on would leave unfinished.
    void NoteUnfinished();
    void HandleFiles();
    void PlaceLocalFile(const TOxImpFileInfo& info, const QString& path, const std::shared_ptr<IOxCvItem>& item);
    bool BeginSection(qint32 textId, const QString& caption, qint32 length);
    bool Step(const QString& caption);
    // Commits the phase's changes, or discards them when the run was stopped.
    void EndPhase();
    qint32 NewKeywordId(const QString& reposId, qint32 fileId, QHash<QString, qint32>& done);
    qint32 Report(qint32 kind, const QString& text);
    // The text of a reader's report for OxImportErrorText: a line for each
    // placeholder of the message (element, caption, folder), then the reason.
    QString ReaderReportText(
        qint32 kind, const std::exception* error, const QDomElement& element, const QString& text) const;

    bool FAborted = false;
    TOxBundletLoader& FLoader;
    std::shared_ptr<IOxCvItem> FTarget;
    std::unique_ptr<TOxImportControlObject> FControl;
    QList<TOxRQId> FTasks;
    // The local files whose items were cleared of their address.
    QSet<const TOxImpFileInfo*> FWaiting;
    int FItemsImported = 0;
    QString FNote;
    // Unchosen items walked through, so that a file whose holding
    // relationships form a loop ends.
    QSet<QString> FVisited;
    TOxImpEntityRQIdList FEmbedding;
    TOxImpEntityRQIdList FRelships;
    // The file's keywords by "<reposId>,<id>": text and parent id.
    QHash<QString, std::pair<QString, qint32>> FKeywords;
};
