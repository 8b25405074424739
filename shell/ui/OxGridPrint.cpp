/*
 * Prints an HTML page built by the caller's function, directly or through a preview. Print lays
 * the page out in a QTextDocument and shares with PageSetup the one printer that Printer creates
 * on first use, so setup choices carry over. PassThroughTempFile is a separate static step that
 * Print does not call itself.
 */
#include "OxGridPrint.h"

#include "OxUAppFolders.h"
#include "OxUMiscWidgets.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QApplication>
#include <QFile>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

TOxGridPrinter::TOxGridPrinter() = default;
// Defined here because unique_ptr needs the complete QPrinter type to delete it, and the header
// only declares it.
TOxGridPrinter::~TOxGridPrinter() = default;

QString TOxGridPrinter::PassThroughTempFile(const QString& page, const QString& baseName)
{
    QString fileName;
    GetAppFolder(afkTemp, fileName, true);
    fileName = CreateUniqueFile(fileName, baseName, QStringLiteral(".html"));
    // Declared before the QFile below and so destroyed after it: the file is closed before it is
    // removed. It also covers the return after a failed write.
    struct TRemove {
        QString Name;
        ~TRemove() { QFile::remove(Name); }
    } remove { fileName };
    if (!OxTryWriteWholeFile(fileName, page.toUtf8()))
        return {};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        PlayBeep(5);
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QPrinter& TOxGridPrinter::Printer()
{
    if (!FPrinter)
        FPrinter = std::make_unique<QPrinter>();
    return *FPrinter;
}

void TOxGridPrinter::Print(QWidget* parent, const std::function<QString()>& makePage, bool preview)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString page;
    {
        // The inner scope restores the cursor before a dialog opens, and also if makePage throws.
        struct TRestore {
            ~TRestore() { QApplication::restoreOverrideCursor(); }
        } restore;
        page = makePage();
    }
    if (page.isEmpty())
        return;
    QTextDocument document;
    document.setHtml(page);
    if (preview) {
        QPrintPreviewDialog dialog(&Printer(), parent);
        // The preview may request painting repeatedly, for instance after a change of page setup.
        // The document is captured by reference and outlives the dialog.
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
            [&document](QPrinter* printer) { document.print(printer); });
        dialog.exec();
    } else {
        QPrintDialog dialog(&Printer(), parent);
        if (dialog.exec() == QDialog::Accepted)
            document.print(&Printer());
    }
}

void TOxGridPrinter::PageSetup(QWidget* parent)
{
    QPageSetupDialog dialog(&Printer(), parent);
    dialog.exec();
}
