#pragma once

#include "OxFormBase.h"
#include "OxPageCtrls.h"

#include <QTabWidget>

#include <functional>
#include <memory>

class QLabel;
class QStandardItemModel;
class QToolButton;
class QTreeView;
class TPanePageCtrls;

// One page control of the work area: a tab widget whose sheets carry their
// page tag. It refuses to select a "New Tab" page.
class TOxPageTabWidget : public QTabWidget, public IOxPageControl {
    Q_OBJECT
public:
    TOxPageTabWidget(TPanePageCtrls* pane, const QString& name);

    // A fixed or "New Tab" page made by the pane.
    QWidget* AddFixedPage(const QString& name, const QString& caption, int tag, bool tabVisible = true);

    int PageCount() const override { return count(); }
    QObject* Page(int index) const override { return widget(index); }
    int IndexOfPage(QObject* sheet) const override;
    int PageTag(int index) const override;
    bool PageTabVisible(int index) const override;
    int ActivePageIndex() const override { return currentIndex(); }
    void SetActivePageIndex(int index) override;
    QObject* CreateSheet() override;
    void InsertPage(QObject* sheet, int index, const QString& caption) override;
    void MovePage(int from, int to) override;
    void SetPageCaption(QObject* sheet, const QString& caption) override;
    QString PageCaption(QObject* sheet) const override;
    void DockForm(QObject* sheet, QObject* form) override;
    QString FormCaption(QObject* form) const override;

private:
    TPanePageCtrls* FPane;
    int FLastSelectable = -1;
};

// The work area of the main window: the main page control above the
// auxiliary one, every opened item shown as a tab. The rules live in
// TOxPageControlInfoList; this pane turns mouse and drag gestures into them.
class TPanePageCtrls : public TFormOxBase {
    Q_OBJECT
public:
    static const QString TabMimeType;

    explicit TPanePageCtrls(QWidget* parent = nullptr);
    ~TPanePageCtrls() override;

    TOxPageControlInfoList& PageControlInfoList() { return *FInfoList; }
    TOxPageTabWidget* PgCtlMain() const { return FMain; }
    TOxPageTabWidget* PgCtlAux() const { return FAux; }
    // 0 for the main control, 1 for the auxiliary one, else -1.
    int PageControlIndex(const QObject* control) const;
    QWidget* FixedPage(const QString& name) const;
    QTreeView* DetAssnGrid() const { return FGrid; }
    QStandardItemModel* AssociationList() const { return FAssociations; }

    // The form on the active page of the control (the last form among its
    // children), or null.
    QWidget* GetActivePageForm(QTabWidget* control) const;
    // Both controls alike. A tab bar here has one row: "multiple rows"
    // keeps every tab in view at once (captions shortened to fit), a single
    // row scrolls its tabs instead.
    void SetMultipleTabRows(bool multiple);
    bool MultipleTabRows() const;
    void MoveTab(int source, int destination, int destinationPage, int tabIndex);

    // The drag of a tab over a tab bar: whether it is accepted, and the drop.
    bool TabDragOver(int source, int target, const QPoint& pos, Qt::KeyboardModifiers modifiers);
    void TabDrop(int source, int target, const QPoint& pos);
    void TabDragEnded();

    std::function<void(TPanePageCtrls*, QTabWidget*, const QPoint&, Qt::KeyboardModifiers, Qt::MouseButton, int)>
        OnContextPopup;
    std::function<void(TPanePageCtrls*, QTabWidget*)> OnPageControlPageChange;
    std::function<void(TPanePageCtrls*, QTabWidget*)> OnNewTabRequest;
    std::function<void(TPanePageCtrls*, QWidget* sheet)> OnPageCloseRequest;
    std::function<void(TPanePageCtrls*, QTabWidget* destination, QWidget* sheet)> OnBeforeReparentTabSheet;
    std::function<void(TPanePageCtrls*, QWidget* sheet)> OnAfterReparentTabSheet;
    std::function<void(QObject* sender)> OnDetAssnListViewDblClick;
    std::function<void(QObject* sender, const QPoint& pos, bool& handled)> OnDetAssnListContextPopup;

    // The drag width and height (AutoExpandWidth, AutoExpandHeight).
    int DragWidth = 10;
    int DragHeight = 10;

protected:
    void InitializeForm() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TOxPageTabWidget;
    bool Active() const;
    void PageChanged(TOxPageTabWidget* control);
    void NewTabClicked(TOxPageTabWidget* control);
    bool TabBarEvent(TOxPageTabWidget* control, QEvent* event);
    void HoverCloseButton(TOxPageTabWidget* control, const QPoint& pos);
    void HideCloseButton();
    void StartDrag(TOxPageTabWidget* control);
    void BuildAssociationGrid();

    TOxPageTabWidget* FMain = nullptr;
    bool FMultipleTabRows = true;
    TOxPageTabWidget* FAux = nullptr;
    std::unique_ptr<TOxPageControlInfoList> FInfoList;
    QTreeView* FGrid = nullptr;
    QStandardItemModel* FAssociations = nullptr;
    QWidget* FMarker = nullptr;
    QToolButton* FBtnClose = nullptr;
    QWidget* FCloseSheet = nullptr;
    bool FDragArmed = false;
    bool FDragging = false;
    QPoint FMouseDown;
    int FDropIndex = -1;
    bool FInsertAfter = false;
};
