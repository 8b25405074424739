/*
 * Binds the main command handler to the window's panes: associations, tabs, the attribute report,
 * two selection dialogs and the locked items. OxBindMainCmdHPanes calls one binder for each; they
 * set callbacks on the handler for what it needs shown or asked, and on the panes for what the
 * user does there. The callbacks hold the handler and window as QPointers and test them when they
 * run, as the two can go in either order. Page area 0 is the main one and 1 the auxiliary one
 * throughout.
 */
#include "OxUMainCmdHPanesUi.h"

#include "OxDataModule.h"
#include "OxFormLockedItems.h"
#include "OxFormMain.h"
#include "OxFormRptItemsByCAttribs.h"
#include "OxFormSelectCAttribSet.h"
#include "OxFormSelectItemPath.h"
#include "OxFormSimpleProgress.h"
#include "OxItemIcons.h"
#include "OxLocalize.h"
#include "OxPaneMetaData.h"
#include "OxPaneNav.h"
#include "OxPanePageCtrls.h"
#include "OxUCAttribReport.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUMainCmdHActions.h"
#include "OxUPrompt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

// The association grid's columns, in the order the pages pane makes them.
enum TAssnGridColumn {
    // These values are used directly as column numbers, so a column added to or moved in the grid
    // has to change here as well; agcCount stays last.
    agcDirection,
    agcCaption,
    agcItemType,
    agcItemImageIndex,
    agcItemCaption,
    agcStrength,
    agcDate,
    agcAuthor,
    agcContainer,
    agcAssnRQId,
    agcOutgoing,
    agcAssItemRQId,
    agcCount
};

// Makes a cell whose Qt::UserRole value can differ from its text. Numbers and dates keep their own
// type there: a strength of 10 compares above 9, while as text "10" would come before "9". Without
// a value the text is used.
QStandardItem* Cell(const QString& text, const QVariant& sortValue = QVariant())
{
    auto* cell = new QStandardItem(text);
    cell->setData(sortValue.isValid() ? sortValue : QVariant(text), Qt::UserRole);
    return cell;
}

void FillAssnGrid(QStandardItemModel& grid, const QList<TOxMainCmdH::TAssnViewRow>& rows)
{
    static const QString Arrows[]
        = { QString(), QStringLiteral("\u2192"), QStringLiteral("\u2190"), QStringLiteral("\u2194") };
    // Removing the rows keeps the columns and their headers, which clear() would drop.
    grid.removeRows(0, grid.rowCount());
    // A model whose columns have not been made yet stays empty.
    if (grid.columnCount() < agcCount)
        return;
    for (const TOxMainCmdH::TAssnViewRow& row : rows) {
        QList<QStandardItem*> cells(agcCount);
        // Direction images 0 to 3 stand for blank, right, left and both ways. Others are clamped,
        // so 7 shows the double arrow and -1 a blank, while the sort value keeps the number as
        // given.
        cells[agcDirection] = Cell(Arrows[qBound(0, row.DirectionImage, 3)], row.DirectionImage);
        cells[agcCaption] = Cell(row.Caption);
        cells[agcItemType] = Cell(QString::number(row.ItemType), row.ItemType);
        cells[agcItemImageIndex] = Cell(QString(), row.ItemImageIndex);
        cells[agcItemImageIndex]->setIcon(OxItemIcon(row.ItemType, row.ItemRQId.EntityId));
        cells[agcItemCaption] = Cell(row.ItemCaption);
        cells[agcStrength] = Cell(QString::number(row.Strength), row.Strength);
        // Shown in local time and the short format of the locale, but compared by the date itself;
        // an invalid date shows as blank.
        cells[agcDate]
            = Cell(row.Date.isValid() ? QLocale().toString(row.Date.toLocalTime(), QLocale::ShortFormat) : QString(),
                row.Date);
        cells[agcAuthor] = Cell(row.Author);
        cells[agcContainer] = Cell(row.Container);
        // This text and the outgoing flag's UserRole value are read back on a double click, so
        // their form must match what is parsed there.
        cells[agcAssnRQId] = Cell(RQIdToStr(row.AssnRQId));
        cells[agcOutgoing] = Cell(row.Outgoing ? QStringLiteral("True") : QStringLiteral("False"), row.Outgoing);
        cells[agcAssItemRQId] = Cell(RQIdToStr(row.ItemRQId));
        grid.appendRow(cells);
    }
}

// The report run's progress over the simple progress form.
class TReportProgress : public IOxReportProgress {
public:
    void SetPosition(int position) override
    {
        // Form is null until the progress form exists, so earlier positions are dropped and
        // Cancelled answers false.
        if (Form)
            Form->SetProgress(position, 100);
    }
    bool Cancelled() override { return Form && Form->IsCancelled(); }

    TFormSimpleProgress* Form = nullptr;
};

QWidget* SplitTitle(TFormMain* window)
{
    // Found by object name; a null result makes the callers treat the split view as absent.
    return window ? window->findChild<QLabel*>(QStringLiteral("PnSplitTitle")) : nullptr;
}

void BindAssociations(TOxMainCmdH& handler, TFormMain* form)
{
    QPointer<TOxMainCmdH> main = &handler;
    QPointer<TFormMain> window = form;
    form->OnLoadAssociationList = [main](const TOxRQId& relshipId) {
        if (main)
            main->LoadAssociationList(relshipId);
    };
    form->OnGetFocusedAssnRelship = [main] { return main ? main->CurAssnRelship() : NullRQId; };
    // One set of rows feeds two views, the navigation pane's list and the association grid. Each
    // is skipped when its pane is missing, so one can be filled without the other.
    handler.OnShowAssociations = [window](const QString&, const QList<TOxMainCmdH::TAssnViewRow>& rows) {
        if (!window)
            return;
        if (TPaneNav* nav = window->PaneNav()) {
            QList<TOxAssnListEntry> entries;
            for (const TOxMainCmdH::TAssnViewRow& row : rows)
                entries << TOxAssnListEntry { row.AssnRQId, row.ItemRQId, row.ItemCaption, row.Strength, row.Outgoing };
            nav->AssnModel().SetEntries(entries);
        }
        if (TPanePageCtrls* pages = window->PanePageCtrls(); pages && pages->AssociationList())
            FillAssnGrid(*pages->AssociationList(), rows);
    };
    // True only while the association page is the current page of the auxiliary area and the
    // window has a split title.
    handler.OnIsAssnPageShown = [window] {
        TPanePageCtrls* pages = window ? window->PanePageCtrls() : nullptr;
        return pages && SplitTitle(window)
            && pages->PgCtlAux()->currentWidget() == pages->FixedPage(QStringLiteral("SPPageAssnList"));
    };
    handler.OnSetSplitViewTitle = [window](const QString& title) {
        if (auto* label = qobject_cast<QLabel*>(SplitTitle(window)))
            label->setText(title);
    };
    handler.OnGetShownRelship = [main] { return main ? main->CurAssnRelship() : NullRQId; };
    handler.OnGetSelectedAssociations = [main](QObject* target) {
        TOxViewSelection selection;
        // The selection counts only if it comes from the association list or grid; from another
        // view the result is empty, even if the target has a selection.
        if (!main || !main->Views() || !main->Views()->GetViewSelection(target, selection)
            || (selection.Kind != svAssnList && selection.Kind != svAssnGrid))
            return QList<TOxRQId>();
        return selection.AssnIds;
    };
    if (TPaneNav* nav = form->PaneNav())
        nav->OnAssnActivated = [main](const TOxAssnListEntry& entry, bool doubleClick) {
            if (!main)
                return;
            if (doubleClick)
                main->AssnListDblClick(entry.AssnRQId, entry.IsFromEnd, QApplication::keyboardModifiers());
            else
                main->AssnListClick(entry.AssnRQId, entry.IsFromEnd, QApplication::keyboardModifiers());
        };
    if (TPanePageCtrls* pages = form->PanePageCtrls())
        pages->OnDetAssnListViewDblClick = [main](QObject* sender) {
            auto* grid = qobject_cast<QTreeView*>(sender);
            const QModelIndex current = grid ? grid->currentIndex() : QModelIndex();
            if (!main || !current.isValid())
                return;
            try {
                // The identifiers are read from sibling cells of the current row, so it does not
                // matter which column was clicked. StrToRQId works on the cell's text; the flag is
                // read as the stored bool.
                main->AssnGridDblClick(StrToRQId(current.siblingAtColumn(agcAssnRQId).data().toString()),
                    current.siblingAtColumn(agcOutgoing).data(Qt::UserRole).toBool());
            } catch (const std::exception& error) {
                ShowExceptionMessage(error);
            }
        };
}

void BindTabs(TOxMainCmdH& handler, TFormMain* form)
{
    QPointer<TOxMainCmdH> main = &handler;
    QPointer<TFormMain> window = form;
    handler.OnGetPageControls = [window]() -> TOxPageControlInfoList* {
        return window && window->PanePageCtrls() ? &window->PanePageCtrls()->PageControlInfoList() : nullptr;
    };
    // A form refuses by ignoring its close event; an accepted one has done
    // its closing work.
    handler.OnFormCloseQuery = [](QObject* form) {
        auto* widget = qobject_cast<QWidget*>(form);
        if (!widget)
            return true;
        // A QCloseEvent starts out accepted, so a form that does nothing with it agrees to close.
        // Sending the event directly, unlike QWidget::close, does not hide the form; OnCloseForm
        // below does that. An object that is no widget cannot refuse.
        QCloseEvent event;
        QCoreApplication::sendEvent(widget, &event);
        return event.isAccepted();
    };
    handler.OnCloseForm = [](QObject* form) {
        if (auto* widget = qobject_cast<QWidget*>(form))
            widget->hide();
    };
    // Differs from the page's own close request below in the second argument, false here and true
    // there. In both cases the closed result is not used further.
    handler.OnCloseTabSheet = [main](QObject* sheet) {
        bool closed = true;
        if (main)
            main->CloseTabSheet(sheet, false, closed);
    };
    if (TPanePageCtrls* pages = form->PanePageCtrls())
        pages->OnPageCloseRequest = [main](TPanePageCtrls*, QWidget* sheet) {
            bool closed = true;
            if (main)
                main->CloseTabSheet(sheet, true, closed);
        };
}

void BindReport(TOxMainCmdH& handler, TFormMain* form)
{
    QPointer<TOxMainCmdH> main = &handler;
    QPointer<TFormMain> window = form;
    handler.OnRunWithProgress
        = [window](const QString& caption, const std::function<void(IOxReportProgress&)>& execute) {
              // Lives on the stack and is passed by reference, which holds because the run has
              // ended when ExecuteWithSimpleProgress returns its result. The result is true only
              // for mrOk.
              TReportProgress progress;
              return ExecuteWithSimpleProgress(
                         caption, window.data(), false,
                         [&](TFormSimpleProgress* progressForm) {
                             progress.Form = progressForm;
                             // The range of 100 matches the maximum that
                             // TReportProgress::SetPosition passes, so positions are percentages.
                             progressForm->Reset(100);
                             execute(progress);
                         },
                         true, {}, 2000, 2000)
                  == mrOk;
          };
    handler.OnShowCAttribReport
        = [main, window](QObject* given, const QString& title, TOxCAttribReport& report) -> QObject* {
        TPanePageCtrls* pages = window ? window->PanePageCtrls() : nullptr;
        // Without a handler or pages pane the report is not shown, and the caller gets back the
        // form it gave.
        if (!main || !pages)
            return given;
        auto* form = qobject_cast<TFormRptItemsByCAttribs*>(given);
        TOxPageControlInfoList& info = pages->PageControlInfoList();
        // A given report form is filled again in place. Callbacks and the title connection are
        // made just for a new form, so a refresh does not connect them twice.
        if (!form) {
            form = TFormOxBase::Create<TFormRptItemsByCAttribs>();
            // The tab follows the title; in the auxiliary area so does the
            // split view's title.
            QObject::connect(form, &TFormOxBase::TitleChanged, form, [main, window, pages](TFormOxBase* sender) {
                // The tab is looked up on each title change, as the form may have moved to another
                // area or have no tab yet; then nothing is updated.
                int control = -1;
                int tab = -1;
                if (!main || !pages->PageControlInfoList().FindTabByForm(sender, control, tab))
                    return;
                TOxPageControlInfo& holder = pages->PageControlInfoList().GetItem(control);
                QObject* sheet = holder.Tabs.GetItem(tab)->Sheet;
                // The tab gets a shortened caption, while the title displays below get the full
                // text.
                holder.PageControl->SetPageCaption(
                    sheet, ShortenTabCaption(sender->windowTitle(), main->MaxTabCaptionLength()));
                const bool active = holder.PageControl->ActivePageIndex() == holder.PageControl->IndexOfPage(sheet);
                // Only the page in front may change a title display: area 0 writes to the metadata
                // pane, area 1 to the split view title. A title changed in a background tab
                // changes its caption alone.
                if (active && control == 0 && window && window->PaneMetaData()) {
                    TOxMetaDataTexts texts;
                    texts.Title = sender->windowTitle();
                    window->PaneMetaData()->SetDisplayedInfo(texts);
                }
                // Ampersands are doubled, so "R&D" is passed as "R&&D". The title is copied first
                // because replace changes the string in place.
                if (active && control == 1 && main->OnSetSplitViewTitle)
                    main->OnSetSplitViewTitle(QString(sender->windowTitle()).replace('&', QStringLiteral("&&")));
            });
            form->OnOpenItemByRQId = [main](const TOxRQId& itemId) {
                if (!main)
                    return;
                try {
                    main->OpenItemByRQId(itemId);
                } catch (const std::exception& error) {
                    ShowExceptionMessage(error);
                }
            };
            form->OnOpenItem = [main](const TOxRQId& itemId, bool aux, bool edit) {
                if (main)
                    main->OpenItemByRQId(
                        itemId, aux ? olocAuxPgCtl : olocDefault, olmDefault, edit ? omodReadWrite : omodDefault);
            };
            form->OnShowInTree = [main](const TOxRQId& itemId) {
                if (main)
                    main->ShowItemInNavTree(itemId);
            };
            form->OnEditProperties = [main, form](const QList<TOxRQId>& itemIds) {
                if (!main)
                    return;
                TOxRQIdList relships;
                // Properties are edited through relationships, so each item is turned into the one
                // holding it. Items that are not found or have no such relationship are left out,
                // and if none remains no dialog opens.
                for (const TOxRQId& itemId : itemIds)
                    if (auto item = FindItem(itemId))
                        if (auto relship = GetItemHoldingRelship(item, true))
                            relships.Add(relship->GetRQId());
                if (relships.GetCount() == 0)
                    return;
                std::unique_ptr<TOxCmdHUndoData> undo(main->EditRelshipItemProperties(relships));
                // No undo data means there is nothing to undo, so no undo action is made.
                if (!undo)
                    return;
                // An owner already set by the edit is kept; the main handler is filled in only
                // where there is none.
                if (!undo->OwnerCmdH)
                    undo->OwnerCmdH = main;
                auto* action = new TOxMainCmdHUndoableAction(mcuaProperties, form, main);
                action->CreateUndoAction(std::move(undo), GetLocalizedText(744, QStringLiteral("Properties")));
            };
            form->OnRefresh = [main](TFormRptItemsByCAttribs* sender) {
                // The form passes itself along as the target, with its own title, repository and
                // sets, so the new results can replace the old ones in the same tab.
                if (main)
                    main->RunCAttribReport(sender->windowTitle(), sender->ReposId(), sender->SetRelshipIds(), sender);
            };
            // Set before docking, when the form has no tab; a title change reported now finds none
            // and returns.
            if (!title.isEmpty())
                form->setWindowTitle(title);
            info.GetItem(main->ListOpenLocationAux() ? 1 : 0).DockFormInNewTab(form, NullRQId, true, true, NullRQId);
        } else if (!title.isEmpty())
            form->setWindowTitle(title);
        form->ShowResults(report);
        int control = -1;
        int tab = -1;
        // A report in another area than the main one may sit in a hidden split view, so that is
        // made visible. A reused form gets the same check, as the user may have hidden the view
        // since.
        if (info.FindTabByForm(form, control, tab) && control != 0)
            if (TDM1* dm = DM1())
                dm->SetSplitViewVisible(true);
        return form;
    };
}

void BindSelectCAttribSets(TOxMainCmdH& handler, TFormMain* form)
{
    QPointer<TFormMain> window = form;
    // Both arguments go in as the dialog's starting choice and come back changed only on mrOk;
    // after a cancel they are as they were.
    handler.OnSelectCAttribSets = [window](QString& reposId, QStringList& setRelshipIds) {
        std::unique_ptr<TFormSelectCAttribSet> dialog(TFormOxBase::Create<TFormSelectCAttribSet>(window.data()));
        dialog->RepositoryId = reposId;
        dialog->SetRelshipIds = setRelshipIds;
        if (dialog->ShowModal() != mrOk)
            return false;
        reposId = dialog->RepositoryId;
        setRelshipIds = dialog->SetRelshipIds;
        return true;
    };
}

void BindSelectItemPath(TOxMainCmdH& handler, TFormMain* form)
{
    QPointer<TFormMain> window = form;
    handler.OnSelectItemPath = [window](const TOxRQId& itemId, const QList<QList<TOxRQId>>& paths) {
        std::unique_ptr<TFormSelectItemPath> dialog(TFormOxBase::Create<TFormSelectItemPath>(window.data()));
        dialog->ItemRQId = itemId;
        dialog->SetPaths(paths);
        // -1 stands for no choice, whether the dialog was cancelled or closed with nothing chosen.
        // Otherwise the result is an index into paths, the first one if several were chosen.
        if (dialog->ShowModal() != mrOk || dialog->ChosenIndexes.isEmpty())
            return -1;
        return dialog->ChosenIndexes.first();
    };
}

void BindLockedItems(TOxMainCmdH& handler)
{
    QPointer<TOxMainCmdH> main = &handler;
    handler.OnGetSelectedLockRQIds = [main](QObject* target, TOxRQIdList& locks) {
        // The pane is read from the handler at each call, so one made after binding is found too.
        auto* pane = main ? qobject_cast<TFormLockedItems*>(main->LockedItemsPane.data()) : nullptr;
        auto* widget = qobject_cast<QWidget*>(target);
        // Only the pane itself or a widget inside it qualifies. False means the target lies
        // elsewhere; true can still come with no locks added, when nothing is selected in the
        // pane.
        if (!pane || !widget || (widget != pane && !pane->isAncestorOf(widget)))
            return false;
        pane->GetSelectedLockRQIds(locks);
        return true;
    };
}

} // namespace

void OxBindMainCmdHPanes(TOxMainCmdH& handler, TFormMain* window)
{
    if (!window)
        return;
    // The binders set different callbacks, so their order is free. The report's use of
    // OnSetSplitViewTitle looks it up when a title changes, not while binding.
    BindAssociations(handler, window);
    BindTabs(handler, window);
    BindReport(handler, window);
    BindSelectCAttribSets(handler, window);
    BindSelectItemPath(handler, window);
    BindLockedItems(handler);
}
