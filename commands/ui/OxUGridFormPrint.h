#pragma once

#include "OxGridPrint.h"

#include <QString>

#include <functional>

class QAbstractItemView;
class QWidget;

// Prints a form's grid as the list panes do: its rows as an HTML table
// under the form's title.
class TOxGridFormPrint {
public:
    TOxGridFormPrint(QWidget* form, QAbstractItemView* grid, const QString& baseName)
        : FForm(form)
        , FGrid(grid)
        , FBaseName(baseName)
    {
    }

    // The page's title, also printed above the grid; the form's title, not
    // printed, when unset.
    std::function<QString()> TitleText;

    QString MakePrintHtml() const;
    void PageSetup();
    void Print(bool preview);

private:
    QWidget* FForm;
    QAbstractItemView* FGrid;
    QString FBaseName;
    TOxGridPrinter FPrinter;
};
