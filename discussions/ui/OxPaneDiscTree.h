#pragma once

#include "OxCvInclude.h"
#include "OxDiscussionsLib.h"
#include "OxFormBase.h"
#include "OxUDiscDownload.h"
#include "OxUDiscPostingStore.h"
#include "OxUDiscTreeModel.h"
#include "OxUObserverChangeCtlr.h"

#include <QPointer>

#include <functional>
#include <memory>

class IOxCvItem;
class IOxCvRelationship;
class QLabel;
class QTreeView;
class TPaneDiscTree;

// Keeps the pane's rows in line with the repository while no download runs.
class TOxDiscTreeObserver : public TOxObsChangeCtlrObserver {
public:
    explicit TOxDiscTreeObserver(TPaneDiscTree* pane);
    ~TOxDiscTreeObserver() override;

    void ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change) override;
    void BeginUpdate(const QString& topic) override;
    void EndUpdate(const QString& topic) override;

private:
    QPointer<TPaneDiscTree> FPane;
};

// The threads of one discussion group, downloaded from its server into
// posting items; one pane for the program, switched between groups.
class TPaneDiscTree : public TFormOxBase {
    Q_OBJECT

public:
    explicit TPaneDiscTree(QWidget* parent = nullptr);
    ~TPaneDiscTree() override;

    // Folders and reader settings; code 300 when a folder cannot be made.
    void SetUp();
    // Saves the shown group's quick table, shows the group of the holding
    // relationship and downloads its new headers; a null id only clears.
    void ShowGroup(const TOxRQId& groupRelshipId);
    void CloseGroup() { ShowGroup(NullRQId); }

    TOxRQId GetGroupRelship() const { return FGroupRelship; }
    TOxRQId GetGroupItemRQId() const;
    std::shared_ptr<IOxCvItem> GetGroupItem(bool quiet) const;

    void GetNewHeaders();
    void GetMissingHeaders();
    // Every row built again from the repository.
    void Refresh();

    QStringList GetSelectedPostingIds() const;
    QString GetFocusedPostingId() const;
    bool IsFocusedThreadWatched() const;
    bool IsFocusedThreadIgnored() const;
    void SetFocusedThreadWatched(bool on);
    void SetFocusedThreadIgnored(bool on);
    // Read state on the postings and rows, the group's unread count with it.
    void SetPostingsRead(const QStringList& ids);
    void SetPostingsUnread(const QStringList& ids);
    void SetConversationsRead(const QStringList& ids);
    void FocusRowByEntityId(const QString& id);

    // Row maintenance for the observer, by entity ids of the shown group's repository.
    void AddPostingRow(const QString& postingId, const QString& parentId);
    void DeletePostingRow(const QString& postingId);
    void UpdatePostingRow(const QString& postingId);
    // The group a posting belongs to (its first group ancestor), or null.
    static std::shared_ptr<IOxCvItem> GroupOfPosting(const std::shared_ptr<IOxCvItem>& posting);
    // The first holding parent of type server, or null.
    static std::shared_ptr<IOxCvItem> ServerOfGroup(const std::shared_ptr<IOxCvItem>& group);

    void ShowStatus();
    QString StatusText() const { return FStatusText; }
    bool Busy() const { return FBusy; }
    QString DiscussionsFolder() const { return FFolder; }
    QString QuickTableFolder() const { return FQuickTableFolder; }

    TOxDiscTreeModel* Model() const { return FModel; }
    QTreeView* Tree() const { return FTree; }
    QWidget* SymbolPanel() const { return FMarks; }
    TOxNNTPNewsReader& NewsReader() { return FReader; }
    TOxDiscRepositoryPostingStore* Store() const { return FStore.get(); }

    // Status panel 0 of the main window; empty clears it.
    std::function<void(const QString&)> OnStatusText;
    // The main window's progress bar: hidden when max is 0.
    std::function<void(int position, int max)> OnProgress;
    // A row is opened (double click: a floating window).
    std::function<void(const TOxRQId& postingRelshipId, TOxOpenLocation location)> OnOpenPosting;
    std::function<void(const QPoint& globalPos)> OnContextMenu;

    void SaveQuickTable();

protected:
    void InitializeForm() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Clear();
    void BuildRowsFromRepository();
    void Connect();
    void HeadersProgress(qint32 pos, qint32 min, qint32 max, TOxPost* post);
    void AfterDownload();
    // Both downloads: busy, progress, saving what came in also after a failure.
    void RunDownload(const std::function<void()>& download, bool tellNetworkError);
    bool CheckDownloadRights();
    void SetFocusedThreadState(TOxDiscThreadState state, bool on);
    void SetStatusPanel(const QString& text);
    void Progress(int position, int max);
    void CommitGroup();
    QModelIndex FocusedRow() const;

    TOxDiscTreeModel* FModel;
    QTreeView* FTree;
    QWidget* FMarks;
    TOxNNTPNewsReader FReader;
    std::unique_ptr<TOxDiscRepositoryPostingStore> FStore;
    std::unique_ptr<TOxDiscHeaderImporter> FImporter;
    TOxDiscGroupCounters FCounters;
    std::unique_ptr<TOxDiscGroupDownload> FDownload;
    std::unique_ptr<TOxDiscTreeObserver> FObserver;
    TOxRQId FGroupRelship;
    QString FFolder;
    QString FQuickTableFolder;
    QString FStatusText;
    bool FBusy = false;
};
