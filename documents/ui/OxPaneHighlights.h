#pragma once

#include "OxFormBase.h"
#include "OxUHighlightsModels.h"
#include "OxUMainCmdH.h"

#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>

class QLabel;
class QStackedWidget;
class QTreeView;
class TOxHighlightsCmdH;
class TOxMCStdUndoableAction;

// Draws the cells the lists show in their own way: the style in its colours,
// URLs shortened, annotation pictures.
class TOxHltCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The highlights pane: the highlighted pages with their highlights, or all
// highlights, of the repository the navigator chose. The lists and their
// rules are TOxHltPaneCore's; this shows them and forwards what the user does.
class TPaneHighlights : public TFormOxBase, public IOxReloadOnActivate {
    Q_OBJECT

public:
    explicit TPaneHighlights(TOxHighlightsCmdH* handler, QWidget* parent = nullptr);
    ~TPaneHighlights() override;

    TOxHltPaneCore& Core() { return *FCore; }
    QTreeView* DocumentView() const { return FDocumentView; }
    QTreeView* HighlightsOnlyView() const { return FHighlightsOnlyView; }

    bool NeedsRefresh() const { return FCore->NeedsRefresh(); }
    void RefreshList() { FCore->RefreshList(); }
    // Asked when the pane's tab becomes active.
    bool ReloadPending() const override { return NeedsRefresh(); }
    void Reload() override { FCore->SetView(FCore->Level()); }
    void SetView(TOxHltLevel level);
    TOxHltLevel GetCurrentLevel() const { return FCore->Level(); }
    QString GetSelectedUrl() const { return FCore->GetSelectedUrl(); }
    void ShowAnnotations(bool show);
    void DumpCacheLog(const QString& fileName) const;
    void ClearCacheLog();

protected:
    void InitializeForm() override;

private:
    void HeaderClicked(QTreeView* view, int section);
    void RowDoubleClicked(const QModelIndex& index);
    void SelectionChanged();
    bool IsVisiblePage() const;
    // The address the URL columns show, looked up once a list.
    QString ShownAddress(const QString& url) const;

    QPointer<TOxHighlightsCmdH> FHandler;
    TOxHltPaneCore* FCore;
    QLabel* FTitle;
    QStackedWidget* FGrid;
    QTreeView* FDocumentView;
    QTreeView* FHighlightsOnlyView;
    TOxMCStdUndoableAction* FDelete;
    mutable QHash<QString, QString> FAddresses;
};
