/*
 * Carries out the page commands against the page of one browser host. Layout is the state they
 * share: each command that prints or sets up the page copies it into a fresh QPrinter, and
 * PageSetup and PrintPreview read it back afterwards. Print and PrintPreview both end in PrintTo,
 * which lets one job run at a time through FPrinting and reports the outcome by callback. The
 * engine answers print, script and HTML requests later, so their callbacks hold QPointers and
 * check them before touching this object or its owner.
 */
#include "OxHostPageCommands.h"

#include "OxBrowserHost.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>

TOxHostPageCommands::TOxHostPageCommands(TOxBrowserHost* host, QWidget* owner)
    : QObject(owner)
    , FHost(host)
    , FOwner(owner)
{
    // Letter is chosen just for the US imperial system; a locale with the UK imperial system gets
    // A4 like the metric ones.
    const QPageSize paper(
        QLocale().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter : QPageSize::A4);
    Layout = QPageLayout(
        paper, QPageLayout::Portrait, QMarginsF(19.05, 14.99997, 19.05, 14.99997), QPageLayout::Millimeter);
}

void TOxHostPageCommands::PageSetup()
{
    QPrinter printer;
    printer.setPageLayout(Layout);
    QPageSetupDialog dialog(&printer, FOwner);
    dialog.setObjectName(QStringLiteral("PageSetup"));
    // A cancelled dialog leaves Layout as it was, whatever was changed in the dialog.
    if (dialog.exec() == QDialog::Accepted)
        Layout = printer.pageLayout();
}

void TOxHostPageCommands::Print()
{
    // Tested before the dialog opens, so the user is not asked for settings that PrintTo would
    // then refuse.
    if (FPrinting)
        return;
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(Layout);
    QPrintDialog dialog(printer.get(), FOwner);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The printer lives until the engine is through with it.
    PrintTo(printer.get(), [printer](bool ok) {
        if (!ok)
            OxMessageDlg(QStringLiteral("The page could not be printed."), mtError, mbOK);
    });
}

void TOxHostPageCommands::PrintPreview()
{
    if (FPrinting)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(Layout);
    QPrintPreviewDialog preview(&printer, FOwner);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    // The preview asks for its pages again whenever it has to repaint, for instance after a change
    // of paper or margins, so this handler can run several times during one exec().
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) {
        // The preview paints within this call: the engine's answer is
        // awaited here.
        QEventLoop wait;
        // PrintTo can call back before it returns, when a job is already running. A quit() sent
        // before exec() has no effect, so without this flag the loop would then wait for an answer
        // that has already come.
        bool finished = false;
        PrintTo(target, [&wait, &finished](bool) {
            finished = true;
            wait.quit();
        });
        if (!finished)
            wait.exec();
    });
    preview.exec();
    // Its page setup counts for the page's later prints.
    Layout = printer.pageLayout();
}

void TOxHostPageCommands::PrintTo(QPrinter* printer, const std::function<void(bool ok)>& done)
{
    // A second job is refused at once, with done(false) called inside this call; callers must be
    // ready for that.
    if (FPrinting) {
        if (done)
            done(false);
        return;
    }
    FPrinting = true;
    QPointer<TOxHostPageCommands> self(this);
    // The handler has to disconnect itself after one answer, but the connection exists only once
    // connect() has returned. The shared holder lets the lambda read it later.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(FHost->View(), &QWebEngineView::printFinished, this, [self, connection, done](bool ok) {
        QObject::disconnect(*connection);
        // Cleared before done runs, so that done may start the next print.
        if (self)
            self->FPrinting = false;
        if (done)
            done(ok);
    });
    // Started last, with the handler connected, so that the finish signal cannot be missed.
    FHost->View()->print(printer);
}

void TOxHostPageCommands::ShowProperties(const QString& title)
{
    // Read now, since the view may have moved to another page by the time the script answers.
    const QUrl url = FHost->Page()->url();
    QPointer<QWidget> owner = FOwner;
    // The script runs in the application world, apart from the page's own scripts and their
    // variables. It returns three texts by position: 0 the type, 1 the modification date, 2 the
    // encoding.
    FHost->Page()->runJavaScript(
        QStringLiteral("[document.contentType || '', document.lastModified || '', document.characterSet || '']"),
        QWebEngineScript::ApplicationWorld, [owner, url, title](const QVariant& value) {
            if (!owner)
                return;
            const QStringList facts = value.toStringList();
            auto* dialog = new QDialog(owner);
            dialog->setObjectName(QStringLiteral("FormPageProperties"));
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setWindowTitle(QStringLiteral("Properties"));
            auto* rows = new QFormLayout(dialog);
            const auto add = [dialog, rows](const QString& name, const QString& caption, const QString& text) {
                auto* label = new QLabel(text, dialog);
                label->setObjectName(name);
                // Whatever the page says is shown as text.
                label->setTextFormat(Qt::PlainText);
                label->setTextInteractionFlags(Qt::TextSelectableByMouse);
                rows->addRow(caption, label);
            };
            // For a page that is not a local file the path is empty, so isFile() is false below:
            // the size reads "Not available" and the date comes from the page.
            const QFileInfo local(url.isLocalFile() ? url.toLocalFile() : QString());
            const QString notAvailable = QStringLiteral("Not available");
            add(QStringLiteral("lblTitle"), QStringLiteral("Title:"), title);
            add(QStringLiteral("lblAddress"), QStringLiteral("Address:"), url.toString());
            add(QStringLiteral("lblProtocol"), QStringLiteral("Protocol:"), url.scheme().toUpper());
            add(QStringLiteral("lblType"), QStringLiteral("Type:"), facts.value(0));
            add(QStringLiteral("lblEncoding"), QStringLiteral("Encoding:"), facts.value(2));
            add(QStringLiteral("lblSize"), QStringLiteral("Size:"),
                local.isFile() ? QStringLiteral("%1 bytes").arg(local.size()) : notAvailable);
            add(QStringLiteral("lblModified"), QStringLiteral("Modified:"),
                local.isFile() ? QLocale().toString(local.lastModified(), QLocale::LongFormat)
                               : facts.value(1, notAvailable));
            auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
            connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
            rows->addRow(buttons);
            dialog->show();
        });
}

void TOxHostPageCommands::SaveAs(const QString& title,
    const std::function<QString(const QString& caption, const QString& suggested)>& ask,
    const std::function<void(const QString& path, bool ok)>& saved)
{
    // The engine's own saving is a download, which the program's profile
    // refuses; the page is saved as the engine holds it.
    const QString path = ask(QStringLiteral("Save As"),
        (title.isEmpty() ? QStringLiteral("page") : MakeValidFileName(title)) + QStringLiteral(".htm"));
    if (path.isEmpty())
        return;
    QPointer<TOxHostPageCommands> self(this);
    FHost->Page()->toHtml([self, path, saved](const QString& html) {
        if (!self)
            return;
        // The markup is written as UTF-8. On failure the user gets the message and saved still
        // runs, with ok false.
        const bool ok = OxTryWriteWholeFile(path, html.toUtf8());
        if (!ok)
            OxMessageDlg(QStringLiteral("The page could not be saved to ") + path, mtError, mbOK);
        if (saved)
            saved(path, ok);
    });
}
#include "moc_OxHostPageCommands.cpp"
