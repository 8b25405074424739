/*
 * Renders a form's grid to an HTML page and hands it to the grid printer, which shows its dialogs
 * over that form.
 */
#include "OxUGridFormPrint.h"

#include "OxItemListPrint.h"
#include "OxUListViewSource.h"
#include "OxUListViewToHtml.h"

#include <QAbstractItemView>
#include <QWidget>

QString TOxGridFormPrint::MakePrintHtml() const
{
    TOxListViewSource source(FGrid);
    TOxListViewToHtml renderer;
    renderer.SetListView(&source);
    QString table;
    renderer.BuildHtml(table);
    return TOxGridPrinter::PassThroughTempFile(TitleText ? OxItemListPrintHtml(table, TitleText(), TitleText())
                                                         : OxItemListPrintHtml(table, FForm->windowTitle(), QString()),
        FBaseName);
}

void TOxGridFormPrint::PageSetup()
{
    FPrinter.PageSetup(FForm);
}

void TOxGridFormPrint::Print(bool preview)
{
    // The page is built when the printer calls back, so it shows the grid's rows and title at that
    // moment.
    FPrinter.Print(
        FForm, [this] { return MakePrintHtml(); }, preview);
}
