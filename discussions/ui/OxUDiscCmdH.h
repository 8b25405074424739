#pragma once

#include "OxUBaseCmdH.h"
#include "OxUDiscTreeModel.h"

#include <QPointer>

class IOxCvItem;
class QPrinter;
class QWidget;
class TFormPostReader;
class TOxNNTPNewsReader;
class TPaneDiscTree;
class TPanePostPreview;

// Runs the server properties dialog for a new discussion server under the
// parent item: true on OK with the new server's holding relationship. The
// server page installs it; without one there is no New Server command.
using TOxNewDiscServerDialog = std::function<bool(const TOxRQId& parentItemId, TOxRQId& relshipId)>;
void SetNewDiscServerDialog(TOxNewDiscServerDialog dialog);
TOxNewDiscServerDialog& NewDiscServerDialog();

// Runs the group subscription dialog for the server of the holding
// relationship: true on OK with the holding relationships of the groups it
// added and the trash relationships of those it removed. The dialog installs
// it; without one there is no Newsgroups command.
using TOxEditDiscGroupsDialog
    = std::function<bool(const TOxRQId& serverRelshipId, TOxRQIdList& added, TOxRQIdList& removed)>;
void SetEditDiscGroupsDialog(TOxEditDiscGroupsDialog dialog);
TOxEditDiscGroupsDialog& EditDiscGroupsDialog();

// The command handler of the discussions area: one per process, behind the
// main window's discussion actions. The thread commands act on the rows
// selected in the discussion tree pane that shows a group.
class TOxDiscCmdH : public TOxBaseCmdH {
    Q_OBJECT

public:
    // Raises code 3 when another instance lives.
    explicit TOxDiscCmdH(QObject* owner = nullptr);
    ~TOxDiscCmdH() override;

    int GetActionHandlerKind() const override;
    QString GetCmdHName() const override { return QStringLiteral("Discussions"); }
    void Finalize() override;
    bool CloseQuery() override;
    bool CanOpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    void OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    bool QueryDeleteItems(const TOxRQIdList& itemIds, bool permanently) override;
    bool CanOpenSelection(
        QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    void OpenSelection(
        QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    bool CanSelectAll(QObject* target) override;
    void SelectAll(QObject* target) override;
    bool CanCopy(QObject* target) override;
    void Copy(QObject* target) override;
    bool CanSaveAttachments(QObject* target) override;
    void SaveAttachments(QObject* target) override;
    bool CanFindOnPage(QObject* target) override;
    void FindOnPage(QObject* target) override;
    // The postings selected in the thread rows, through the item-properties dialog.
    bool CanShowProperties(QObject* target) override;
    TOxCmdHUndoData* ShowProperties(QObject* target) override;
    void UndoPropertiesCmd(TOxCmdHUndoData& undoData) override;
    void RedoPropertiesCmd(TOxCmdHUndoData& undoData) override;
    bool CanDelete(QObject* target) override;
    TOxCmdHUndoData* Delete(QObject* target) override;
    bool CanDeleteNoUndo(QObject* target) override;
    void DeleteNoUndo(QObject* target) override;
    bool CanRefresh(QObject* target) override;
    void Refresh(QObject* target) override;
    bool FindOwnCommand(
        const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run) override;
    bool FindOwnUndoableCommand(const QString& command, TOxOwnUndoableCommand& found) override;
    bool EditItemProperties(const TOxRQIdList& itemIds, quint8 itemType, TOxCmdHUndoData*& undoData) override;

    // The tree pane, made, set up and docked as a tab on first use, else
    // brought to the front.
    TPaneDiscTree* ShowDiscTreePane();
    TPaneDiscTree* TreePane() const;

    // The poster's identity: the handler's settings; an empty name becomes
    // the profile's first and last name, an empty e-mail the profile's.
    void GetUserIdentity(QString& fullName, QString& email, QString& replyAddress, QString& organization);
    // Stores the four settings and saves them.
    void SetUserIdentity(
        const QString& fullName, const QString& email, const QString& replyAddress, const QString& organization);

    // The header block of a posting: its sender (with the address in
    // brackets), its group's caption, date and subject.
    QString BuildPostingHeaderHtml(const std::shared_ptr<IOxCvItem>& posting, const QString& attachmentsHtml);
    // Fetches the posting's body (or reads it from the body store) and parses
    // it into the item's post; false after telling the user why.
    bool GetAndParsePostingBody(const std::shared_ptr<IOxCvItem>& posting, TOxNNTPNewsReader* reader);

    // Prints the posting (its body fetched or read from the store) with its
    // header block: a preview, or the print dialog first.
    void PrintPosting(const std::shared_ptr<IOxCvItem>& posting, bool preview, QWidget* bounds,
        const QString& attachmentsHtml);
    // The same onto the printer; done tells whether it printed.
    void PrintPostingTo(const std::shared_ptr<IOxCvItem>& posting, QPrinter* printer, const QString& attachmentsHtml,
        const std::function<void(bool ok)>& done);

    // The error boxes of the discussions area.
    void ReportNetworkError(const std::exception& error);
    void ShowNetworkError();
    void ShowArticleError();

    // Post windows register themselves while open (the handler owns none).
    void RegisterPostReader(QWidget* reader);
    void RegisterPostEditor(QWidget* editor);
    int PostEditorCount() const;
    // The open reader of the posting relationship, the newest first; null for none.
    TFormPostReader* FindOpenPostReader(const TOxRQId& relshipId) const;

    // A tree that shows a group without the pane (rows only); the pane's own
    // tree is used when the pane shows a group.
    void SetShownGroupTree(TOxDiscTreeModel* tree) { FTree = tree; }
    std::function<QStringList()> SelectedPostingIds;

private:
    // The target lies in the tree pane, which shows a group.
    bool TargetInPane(QObject* target) const;
    // The pane's group is shown and the target is in the pane or is a
    // navigation tree whose one selected node is that group.
    bool GroupTest(QObject* target) const;
    bool HasSelectedPostings(QObject* target) const;
    void BindPane(TPaneDiscTree* pane);

    // The holding relationships of the postings of the selected rows.
    void SelectedPostingRelships(TOxRQIdList& relships) const;
    TOxCmdHUndoData* DeleteSelected(bool undoable);
    void OpenPosting(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location);
    // The preview beside the thread tree shows the posting, its tab in front.
    void ShowInPreview(const std::shared_ptr<IOxCvRelationship>& relationship);
    // The preview pane when the target lies in it, else null.
    TPanePostPreview* PreviewOfTarget(QObject* target) const;

    QPointer<TOxDiscTreeModel> FTree;
    QPointer<TPaneDiscTree> FPane;
    QList<QPointer<QWidget>> FPostReaders;
    QList<QPointer<QWidget>> FPostEditors;

public:
    // A keyword from the words selected in a posting's browser (the preview
    // pane or a reader window, found among the target and its parents).
    bool CanAddKeyword(QObject* target) override;
    TOxCmdHUndoData* AddKeyword(QObject* target) override;
    void UndoAddKeywordCmd(TOxCmdHUndoData& undoData) override;
    void RedoAddKeywordCmd(TOxCmdHUndoData& undoData) override;
    // Watch and Ignore Conversation show the focused thread's state.
    bool IsOwnCommandChecked(const QString& command, QObject* target) override;
    // The captions of the pane and of every open reader and editor looked up again.
    void InitializeViews() override;
};
