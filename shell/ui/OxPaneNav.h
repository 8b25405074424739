#pragma once

#include "OxNavPane.h"
#include "OxNavPaneAssnList.h"
#include "OxNavPaneHoists.h"

#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QTreeView;
class TOxNavTreeView;
class TOxXMLKey;

// The hoist tabs: with no tab the card shows how to make one.
class TOxHoistTabs : public QTabWidget {
    Q_OBJECT

public:
    static const QString EmptyText;
    explicit TOxHoistTabs(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Draws a navigation node: tasks by their state and due date
// (OxTaskNodeStyle), everything else as the view does.
class TOxNavNodeDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    TOxNavNodeDelegate(TOxNavTreeSource& source, QObject* parent = nullptr);
    // The style of the node at the index; a node whose item cannot be read
    // is drawn plainly.
    TOxNavNodeStyle StyleOf(const QModelIndex& index, bool selected) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    TOxNavTreeSource& FSource;
};

// The navigation pane of the main window: four pages with their buttons, the
// "All Folders" page holding the top tree, the hoist tabs and the associated
// items. Rules live in TOxNavPaneButtons, TOxLeftColumnSizes, TOxHoists and
// TOxAssnListModel; this shows them and forwards what the user does.
class TPaneNav : public QWidget {
    Q_OBJECT

public:
    enum TNavPage { HighlightsPage, KeywordIndexPage, TasksPage, AllFoldersPage, PageCount };

    // The list and the source (the data module's) must outlive the pane: its
    // destructor unregisters the trees it made.
    TPaneNav(TOxNavTreeList& trees, TOxNavTreeSource& source, QWidget* parent = nullptr);
    ~TPaneNav() override;

    // Registers the top tree (the first record of the list) on the root item.
    TOxNavTreeRec* SetTopTree(const TOxRQId& rootItemId);
    // Shows a top tree record registered elsewhere (the main window's start-up).
    TOxNavTreeView* ShowTopTree(TOxNavTreeRec* rec);
    TOxNavTreeView* TopNavTree() const { return FTopTree; }

    // A tab for the relationship's item: registered, filled and made active.
    // Raises as TOxHoists::Hoist does.
    TOxNavTreeView* AddHoist(const TOxRQId& relshipId);
    void CloseHoist(int tabIndex);
    TOxHoists& Hoists() { return FHoists; }
    TOxHoistTabs* HoistTabs() const { return FHoistTabs; }
    QToolButton* CloseHoistButton() const { return FCloseHoist; }

    TOxAssnListModel& AssnModel() { return FAssnModel; }
    QTreeView* AssnList() const { return FAssnList; }

    // The pages; the keyword index lookup pane goes into its holder.
    QWidget* Page(TNavPage page) const { return FPages.at(page); }
    QWidget* KwdIndexLookupHolder() const { return FKwdIndexHolder; }
    TNavPage ActivePage() const;
    void SetActivePage(TNavPage page);
    // "Add or Remove Buttons": a hidden page loses its button.
    void SetPageVisible(TNavPage page, bool visible);
    bool IsPageVisible(TNavPage page) const { return FPageVisible.at(page); }
    TOxNavPaneButtons& Buttons() { return FButtons; }
    QMenu* NavPaneMenu() const { return FNavPaneMenu; }

    // The heights of the "All Folders" page as they are now.
    TOxLeftColumnSizes ColumnSizes() const;
    void SetBlockHeights(int hoistAssHeight, int assnHeight);

    // The pane's values of the main form's layout; the header pane's state
    // goes through IsHeaderVisible/SetHeaderVisible when they are set.
    void ReadLayout(const TOxNavPaneLayout& layout);
    void WriteLayout(TOxNavPaneLayout& layout) const;
    std::function<bool()> IsHeaderVisible;
    std::function<void(bool visible)> SetHeaderVisible;
    // The pane's width is kept by its host (the splitter beside it).
    std::function<void(int width)> OnRestoreWidth;

    // Handlers that live elsewhere (the main window, the command handlers).
    std::function<bool()> IsExiting;
    std::function<void(TNavPage page)> OnPageChanged;
    std::function<void(TOxNavTreeView* view, const QPoint& globalPos)> OnTreeContextMenu;
    std::function<void(TOxNavTreeView* view, TOxNavNode* node)> OnOpenNode;
    // A hoist's view was made: it must behave like the top tree.
    std::function<void(TOxNavTreeView* view)> OnHoistViewCreated;
    std::function<void(int tabIndex, const QPoint& globalPos)> OnHoistTabContextMenu;
    std::function<void(const TOxAssnListEntry& entry, bool doubleClick)> OnAssnActivated;
    // AssnListPopup, with "Select Columns..." hidden.
    std::function<void(const QPoint& globalPos)> OnAssnContextMenu;
    std::function<void()> OnNavPaneOptions;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Exiting() const { return IsExiting && IsExiting(); }
    QWidget* MakeAllFoldersPage();
    QWidget* MakeTitled(const QString& name, const QString& title, QWidget* body);
    TOxNavTreeView* MakeTreeView(TOxNavTreeModel* model);
    void UpdateButtons();
    void UpdateMenu();
    void HoistTabChanged(int index);
    void HoistTabHover(const QPoint& pos);
    void CloseButtonClicked();
    void ColumnResized(const QList<int>& oldSizes, int oldHeight);

    TOxNavTreeList& FTrees;
    TOxNavTreeSource& FSource;
    TOxHoists FHoists;
    TOxNavPaneButtons FButtons { PageCount };
    TOxAssnListModel FAssnModel;
    QList<QWidget*> FPages;
    QList<bool> FPageVisible { true, true, true, true };
    QList<QToolButton*> FLargeButtons;
    QList<QToolButton*> FSmallButtons;
    QStackedWidget* FStack;
    QWidget* FKwdIndexHolder;
    QSplitter* FColumnSplitter;
    QSplitter* FBlockSplitter;
    QWidget* FTopHolder;
    QWidget* FHoistAss;
    QWidget* FHoistsHolder;
    QWidget* FAssnHolder;
    TOxNavTreeView* FTopTree = nullptr;
    TOxHoistTabs* FHoistTabs;
    QToolButton* FCloseHoist;
    QTreeView* FAssnList;
    QMenu* FNavPaneMenu;
    int FAssnHeightBefore = 0;
    QToolButton* FOptionsButton;
};
