#pragma once

#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QString>

#include <functional>

class QPrinter;
class QWidget;
class TOxBrowserHost;

// The page commands of a form that shows a page through a browser host (a
// browser page, the HTML editor): page setup, print, print preview, the
// page's properties and saving the page as the engine holds it. Page setup
// keeps its layout for the later prints (portrait, margins 19.05 mm left and
// right, 15 mm top and bottom, until changed); the engine prints no header
// or footer of its own.
class TOxHostPageCommands : public QObject {
    Q_OBJECT

public:
    TOxHostPageCommands(TOxBrowserHost* host, QWidget* owner);

    QPageLayout Layout;

    void PageSetup();
    void Print();
    void PrintPreview();
    // Prints the page to the printer as set; done runs when the engine is
    // through (false when it failed).
    void PrintTo(QPrinter* printer, const std::function<void(bool ok)>& done);
    bool IsPrinting() const { return FPrinting; }

    // Title, address, protocol, type, encoding, size and date of the page.
    void ShowProperties(const QString& title);
    // Asks for a file (ask; empty: cancelled) and writes the page's current
    // document to it; saved runs with the file and whether it was written.
    void SaveAs(const QString& title,
        const std::function<QString(const QString& caption, const QString& suggested)>& ask,
        const std::function<void(const QString& path, bool ok)>& saved);

private:
    TOxBrowserHost* FHost;
    QPointer<QWidget> FOwner;
    bool FPrinting = false;
};
