#include "OxNotePrint.h"

#include "OxRichTextEdit.h"

#include <QApplication>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace {

// The note as it prints, laid out on the page rather than the editor's fixed
// width; a document of the layer, so it too loads only the pictures it holds.
std::unique_ptr<QTextDocument> PrintCopy(const QTextDocument& document)
{
    auto copy = std::make_unique<TOxRichTextDocument>();
    copy->setDefaultFont(document.defaultFont());
    // A fragment brings the text with its formats but not the document's default font, which is
    // why the font is set separately first.
    QTextCursor(copy.get()).insertFragment(QTextDocumentFragment(&document));
    return copy;
}

} // namespace

TOxNotePrinter::TOxNotePrinter() = default;
TOxNotePrinter::~TOxNotePrinter() = default;

QPrinter& TOxNotePrinter::Printer()
{
    if (!FPrinter) {
        FPrinter = std::make_unique<QPrinter>();
        FPrinter->setPageMargins(QMarginsF(MarginMm, MarginMm, MarginMm, MarginMm), QPageLayout::Millimeter);
        // FPrinter is already set here, so this call gets past the null check and applies a unit
        // chosen before the printer existed. The margins keep their size: 20 mm reads as about
        // 0.79 inch.
        SetMarginUnits(FMarginUnits);
    }
    return *FPrinter;
}

void TOxNotePrinter::SetMarginUnits(QPageLayout::Unit units)
{
    FMarginUnits = units;
    if (!FPrinter)
        return;
    QPageLayout layout = FPrinter->pageLayout();
    layout.setUnits(units);
    FPrinter->setPageLayout(layout);
}

bool TOxNotePrinter::PageSetup(QWidget* parent)
{
    if (OnPageSetupDialog)
        return OnPageSetupDialog(Printer());
    QPageSetupDialog dialog(&Printer(), parent);
    return dialog.exec() == QDialog::Accepted;
}

bool TOxNotePrinter::Print(QWidget* parent, const QTextDocument& document)
{
    if (OnPrintDialog) {
        if (!OnPrintDialog(Printer()))
            return false;
    } else {
        QPrintDialog dialog(&Printer(), parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor puts the cursor back on every way out, an exception from printing included.
    struct TRestore {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    PrintCopy(document)->print(&Printer());
    return true;
}

void TOxNotePrinter::PrintPreview(QWidget* parent, const QTextDocument& document)
{
    // Declared before the dialog so that it outlives it: the lambda holds a reference and runs
    // again each time the preview asks for its pages.
    const std::unique_ptr<QTextDocument> copy = PrintCopy(document);
    QPrintPreviewDialog dialog(&Printer(), parent);
    dialog.setObjectName(QStringLiteral("NotePrintPreview"));
    QObject::connect(
        &dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&copy](QPrinter* printer) { copy->print(printer); });
    dialog.exec();
}
