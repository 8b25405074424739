#pragma once

#include <QString>

#include <functional>
#include <memory>

class QPrinter;
class QWidget;

// Printing a grid pane: its page goes through a uniquely named file of the
// temporary folder and is printed, with or without preview, on one printer
// that keeps the user's page setup for the pane's life.
class TOxGridPrinter {
public:
    TOxGridPrinter();
    ~TOxGridPrinter();

    // The page as read back from its temporary file, which is deleted whatever
    // happens; empty when it could not be written or read.
    static QString PassThroughTempFile(const QString& page, const QString& baseName);

    void Print(QWidget* parent, const std::function<QString()>& makePage, bool preview);
    void PageSetup(QWidget* parent);

private:
    QPrinter& Printer();

    std::unique_ptr<QPrinter> FPrinter;
};
