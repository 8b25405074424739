/*
 * Opens the attribute type and set dialogs for the main handler's commands and system folders, and
 * writes the attribute report to a file. A confirmed dialog clears the undo history and queues a
 * refresh, which reaches the item's attribute form through the handler's own callback. The
 * installer adds these services to the chain and also sets two process-wide hooks, which do not
 * depend on a handler being started.
 */
#include "OxUCAttribShellServices.h"

#include "OxFormCAttribSetsEdit.h"
#include "OxFormCAttribTypesEdit.h"
#include "OxFormItemCAttribValues.h"
#include "OxFormQueryApplyToChildItems.h"
#include "OxFormRptItemsByCAttribs.h"
#include "OxUCmdHooks.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUGridExport.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUPrompt.h"
#include "OxUPropsCommandsUi.h"

#include <QPointer>

#include <memory>

namespace {

QWidget* MainWindow()
{
    return qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
}

// Null when there is no repositories controller.
TOxInfoSvcs* InfoSvcsOf(const QString& reposId)
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    return controller ? controller->FindInfoSvcs(reposId) : nullptr;
}

// The report's shown columns and rows, in the order the grid shows them.
void SaveReport(TFormRptItemsByCAttribs& form, const QString& path)
{
    if (OxGridExportFormatOf(path) == gefNone)
        OxExportGrid({}, path);
    TOxGridExportTable table;
    table.Title = form.windowTitle();
    const QList<TFormRptItemsByCAttribs::TExportColumn> columns = form.ExportColumns();
    // Headers and Kinds grow together, one entry per column, so the same index means the same
    // column in both. A ValueType without a case, such as 2, is exported as text, while 6 gives
    // eckFloat.
    for (const TFormRptItemsByCAttribs::TExportColumn& column : columns) {
        table.Headers << column.Header;
        TOxExportCellKind kind = eckText;
        switch (column.ValueType) {
        case 0:
            kind = eckBoolean;
            break;
        case 1:
            kind = eckInteger;
            break;
        case 3:
            kind = eckDateTime;
            break;
        case 4:
            kind = eckDate;
            break;
        case 5:
            kind = eckTime;
            break;
        case 6:
            kind = eckFloat;
            break;
        case 7:
            kind = eckCurrency;
            break;
        default:
            break;
        }
        table.Kinds << kind;
    }
    // Fills the table's texts, values and group levels in one call, after the columns are known.
    form.ExportRows(table.Texts, table.Values, &table.GroupLevels);
    OxExportGrid(table, path);
}

// After the dialogs' OK the item's attribute pane shows the changed types
// and sets, once the command that opened them is through.
void PostExpandCAttribValuesForm()
{
    TOxMainCmdH* handler = TOxMainCmdH::Instance();
    if (!handler)
        return;
    QPointer<TOxMainCmdH> main = handler;
    // The queued call runs when control is back in the event loop. Qt drops it if the handler is
    // destroyed first, and the callback is looked up only then, so one set or replaced in the
    // meantime is honoured.
    QMetaObject::invokeMethod(
        handler,
        [main] {
            if (main && main->OnExpandCAttribValuesForm)
                main->OnExpandCAttribValuesForm();
        },
        Qt::QueuedConnection);
}

// The item attribute forms docked in the window, the shown ones first.
QList<TFormItemCAttribValues*> CAttribValuesForms()
{
    QWidget* window = MainWindow();
    QList<TFormItemCAttribValues*> forms;
    if (!window)
        return forms;
    for (TFormItemCAttribValues* form : window->findChildren<TFormItemCAttribValues*>())
        forms.insert(form->isVisible() ? 0 : forms.size(), form);
    return forms;
}

} // namespace

void OxShowCAttribTypesDialog(const QString& reposId)
{
    try {
        std::unique_ptr<TFormCAttribTypesEdit> dialog(TFormOxBase::Create<TFormCAttribTypesEdit>(MainWindow()));
        dialog->InfoSvcs = InfoSvcsOf(reposId);
        // Cancel leaves both the undo history and the attribute pane alone.
        if (dialog->ShowModal() == mrOk) {
            TOxMainCmdH::ClearUndoHistory();
            PostExpandCAttribValuesForm();
        }
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, 48);
    }
}

void OxShowCAttribSetsDialog(const QString& reposId)
{
    try {
        std::unique_ptr<TFormCAttribSetsEdit> dialog(TFormOxBase::Create<TFormCAttribSetsEdit>(MainWindow()));
        dialog->InfoSvcs = InfoSvcsOf(reposId);
        // The handler is looked up when the report is asked for, and without one the request does
        // nothing.
        dialog->OnReportValues = [](const QString& reportReposId, const QStringList& setRelshipIds) {
            if (TOxMainCmdH* handler = TOxMainCmdH::Instance())
                handler->RunCAttribReport(QString(), reportReposId, setRelshipIds);
        };
        if (dialog->ShowModal() == mrOk) {
            TOxMainCmdH::ClearUndoHistory();
            PostExpandCAttribValuesForm();
        }
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, 49);
    }
}

void TOxCAttribShellServices::InitializeCmdHandler(TOxCmdHandlerKind kind)
{
    // The earlier services must run first: the folder callback saved below is the one they may
    // have set.
    FPrevious->InitializeCmdHandler(kind);
    TOxMainCmdH* handler = kind == chkMain ? TOxMainCmdH::Instance() : nullptr;
    if (!handler)
        return;
    handler->OnManCAttribTypes = &OxShowCAttribTypesDialog;
    handler->OnExpandCAttribValuesForm = [] {
        // Just one form is refreshed: a shown one if there is any, otherwise the first hidden one.
        const QList<TFormItemCAttribValues*> forms = CAttribValuesForms();
        if (forms.isEmpty())
            return;
        forms.first()->RefreshGrid();
        forms.first()->ScheduleExpandAll();
    };
    handler->OnManCAttribSets = &OxShowCAttribSetsDialog;
    // Other system folders keep the dialogs installed before.
    auto previous = handler->OnShowSystemFolderDialog;
    handler->OnShowSystemFolderDialog
        = [previous](const QString& folderId, const std::shared_ptr<IOxCvRelationship>& relationship) {
              // A missing relationship gives an empty repository id, and the dialogs are still
              // opened with it.
              const QString reposId = relationship ? relationship->GetToItemRQId().ReposId : QString();
              if (folderId == OxAttributesFolderId) {
                  OxShowCAttribTypesDialog(reposId);
                  return;
              }
              if (folderId == OxAttributeSetsFolderId) {
                  OxShowCAttribSetsDialog(reposId);
                  return;
              }
              if (previous)
                  previous(folderId, relationship);
          };
}

void InstallCAttribShellServices()
{
    // Once per process: it keeps the services installed before it.
    static std::unique_ptr<TOxCAttribShellServices> installed;
    // A second call returns here, so the object in the chain is not destroyed and the hooks below
    // are set once.
    if (installed)
        return;
    installed = std::make_unique<TOxCAttribShellServices>(&ShellServices());
    SetShellServices(installed.get());
    OxQueryApplyToChildItemsForm = &OxQueryApplyToChildItemsDialog;
    TFormRptItemsByCAttribs::FileWriter = &SaveReport;
}
