/*
 * Declares a keyword editing form and the list view it contains. The view handles mouse and drag
 * events and hands a finished drop to the form's DropLine; the form passes edits to its model and
 * stores the result. The two share DragRow, which tells the view whether a drag is its own.
 */
#pragma once

#include "OxFormBase.h"
#include "OxUKeywordEditModel.h"

#include <QListView>
#include <QTimer>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class TOxAllRepositoriesContext;
class TOxInfoSvcs;
class TFormKeywordEdit;

// The list of keyword lines; drags one line within itself.
class TOxKeywordListView : public QListView {
    Q_OBJECT
public:
    explicit TOxKeywordListView(TFormKeywordEdit* form);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int TargetRow(const QPoint& pos) const;
    bool IsOwnDrag(const QDropEvent* event) const;
    // The form is also the view's parent; it must not be null, since the event handlers use it
    // unchecked.
    TFormKeywordEdit* FForm;
};

// Shows and edits the keywords of one item as two-level lines.
class TFormKeywordEdit : public TFormOxBase {
    Q_OBJECT
public:
    explicit TFormKeywordEdit(QWidget* parent = nullptr);

    // The item whose keywords are shown; an empty id empties the form.
    void SetItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QString& itemId,
        const QString& caption, bool readOnly = false);
    // Discards unstored changes; errors reach a direct caller.
    void LoadKeywords();
    // Writes the lines when they were changed.
    void StoreKeywords();
    void SetCanEdit(bool value);
    // When set, edits the model marks for immediate writing are stored at once.
    bool AutoStore = false;
    bool IsModified() const { return FModel.IsModified(); }
    void ScheduleRefresh() { FRefresh.start(); }
    QString Description() const;
    TOxKeywordEditModel& Model() { return FModel; }

    void Add();
    void Delete();
    void Indent();
    void Outdent();
    void MoveUp();
    void MoveDown();
    void Copy();
    void Cut();
    void Paste();
    void SelectAll();
    // From the list view's drag: the dragged row dropped on the target (-1:
    // empty space).
    void DropLine(int dragRow, int target);
    // The row being dragged, or -1 when no drag of the list runs.
    int DragRow = -1;

Q_SIGNALS:
    // Sent around a write of changed lines, not at each edit in the list.
    void BeforeContentChange(TFormKeywordEdit* sender);
    void AfterContentChange(TFormKeywordEdit* sender);

protected:
    void InitializeForm() override;
    void FormClose() override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Report(TOxKwdEditResult result);
    void Edited(bool writeNow);
    void SelectionToModel();
    void SelectionFromModel();
    void UpdateActions();
    void Guarded(const std::function<void()>& action);
    void ShowMenu(QWidget* source, const QPoint& pos);

    // Holds the lines, their selection and the modified flag; the view only displays them.
    TOxKeywordEditModel FModel;
    TOxKeywordListView* FList = nullptr;
    QLabel* FLabel = nullptr;
    QLineEdit* FEdit = nullptr;
    QAction* FActAdd = nullptr;
    QAction* FActDelete = nullptr;
    QAction* FActIndent = nullptr;
    QAction* FActOutdent = nullptr;
    QAction* FActMoveUp = nullptr;
    QAction* FActMoveDown = nullptr;
    QAction* FActCut = nullptr;
    QAction* FActCopy = nullptr;
    QAction* FActPaste = nullptr;
    QAction* FActSelectAll = nullptr;
    QTimer FRefresh;
    // Set by SetItem and not owned; both must stay valid while the form can load or store.
    TOxAllRepositoriesContext* FContext = nullptr;
    TOxInfoSvcs* FInfoSvcs = nullptr;
    QString FItemId;
    // True while the model's selection is being copied to the view.
    bool FSyncing = false;
};
