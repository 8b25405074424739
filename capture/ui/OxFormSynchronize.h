#pragma once

#include "OxFormBase.h"
#include "OxUSyncTree.h"
#include "OxUWebCacheManager.h"

#include <QHash>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The addresses that failed, with why.
class TFormOpStatusList : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormOpStatusList(QWidget* parent = nullptr);
    void SetErrors(const QList<TOxSyncErrorRec>& errors);
    QTreeWidget* List() const { return FList; }

private:
    QTreeWidget* FList;
};

// Picks the pages to make available offline from the part of the tree the
// user chose, downloads them and reports the outcome.
class TFormSynchronize : public TFormOxBase {
    Q_OBJECT

public:
    TFormSynchronize(QWidget* parent, TOxSyncTree::TLoader loader, IOxSyncEnvironment& environment);

    void AddRoots(const QList<TOxSyncNodeSource>& roots);
    TOxSyncTree& Tree() { return FTree; }
    TOxWebCacheManager& CacheManager() { return FManager; }
    QTreeWidget* TreeView() const { return FView; }
    const TOxSyncSummary& Summary() const { return FSummary; }
    QStackedWidget* Pages() const { return FPages; }
    TFormOpStatusList* ErrorList() const { return FErrorList; }

    // A click on the node's check box.
    void ToggleNode(QTreeWidgetItem* item);
    void Synchronize();
    void StopClicked();
    void ShowErrors();

protected:
    void InitializeForm() override;

private:
    QTreeWidgetItem* AddItem(TOxSyncNode* node, QTreeWidgetItem* parent);
    void Expanded(QTreeWidgetItem* item);
    void ShowStates();

    TOxSyncTree FTree;
    IOxSyncEnvironment& FEnvironment;
    TOxWebCacheManager FManager;
    TOxSyncSummary FSummary;
    QHash<QTreeWidgetItem*, TOxSyncNode*> FNodes;
    QStackedWidget* FPages;
    QTreeWidget* FView;
    QLabel* FContent;
    QLabel* FAddress;
    QLabel* FFile;
    QLabel* FTotalPages;
    QLabel* FCurrentPage;
    QLabel* FFiles;
    QProgressBar* FOverall;
    QProgressBar* FFileBar;
    QPushButton* FStop;
    QLabel* FResult;
    QLabel* FSummaryText;
    QLabel* FOfflineHint;
    QPushButton* FShowErrors;
    TFormOpStatusList* FErrorList = nullptr;
};

// The entry the document handler calls with the nodes of the selected
// relationships; true when the dialog closed after a run.
bool OxShowSynchronize(QWidget* parent, const QList<TOxSyncNodeSource>& roots, TOxSyncTree::TLoader loader,
    IOxSyncEnvironment& environment);
