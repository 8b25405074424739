#pragma once

#include <QPageLayout>

#include <functional>
#include <memory>

class QPrinter;
class QTextDocument;
class QWidget;

// The printer every note editor shares: margins of 20 mm on all sides until
// the user's page setup, which it keeps for the session.
class TOxNotePrinter {
public:
    TOxNotePrinter();
    ~TOxNotePrinter();
    TOxNotePrinter(const TOxNotePrinter&) = delete;
    TOxNotePrinter& operator=(const TOxNotePrinter&) = delete;

    QPrinter& Printer();
    // The unit page setup shows the margins in; kept until the printer is made.
    void SetMarginUnits(QPageLayout::Unit units);

    // The page setup dialog; true when the user accepted it.
    bool PageSetup(QWidget* parent);
    // The print dialog, then the document on the printer; false on cancel.
    bool Print(QWidget* parent, const QTextDocument& document);
    // The preview dialog over the document; it prints from there.
    void PrintPreview(QWidget* parent, const QTextDocument& document);

    // Stand in for the print and page setup dialogs (tests): they get the
    // printer and answer whether to go on.
    std::function<bool(QPrinter& printer)> OnPrintDialog;
    std::function<bool(QPrinter& printer)> OnPageSetupDialog;

    static constexpr qreal MarginMm = 20;

private:
    std::unique_ptr<QPrinter> FPrinter;
    QPageLayout::Unit FMarginUnits = QPageLayout::Millimeter;
};
