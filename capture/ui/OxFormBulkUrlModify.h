#pragma once

#include "OxFormBase.h"
#include "OxUBulkUrlModify.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

// Finds the file items and highlighted documents whose address begins with a
// prefix and changes the selected ones to the new prefix: introduction,
// pattern, the rows found, finish.
class TFormBulkUrlModify : public TFormOxBase {
    Q_OBJECT

public:
    TFormBulkUrlModify(QWidget* parent, IOxBulkUrlTarget& target);

    TOxBulkUrlModify& Modify() { return FModify; }
    QStackedWidget* Pages() const { return FPages; }
    QTreeWidget* Grid() const { return FGrid; }

    void Next();
    void Back();
    // Validate, then change; false keeps the wizard open.
    bool Finish();

private:
    enum { pgIntro, pgPattern, pgResults, pgFinish, pgCount };
    bool LeavePattern();
    void ShowRows();
    void UpdateButtons();
    void RowChanged(QTreeWidgetItem* item, int column);

    TOxBulkUrlModify FModify;
    QStackedWidget* FPages;
    QLabel* FPageCaption;
    QLineEdit* FPattern;
    QLineEdit* FReplacement;
    QTreeWidget* FGrid;
    QLabel* FCount;
    QPushButton* FBack;
    QPushButton* FNext;
    QPushButton* FFinish;
    bool FFilling = false;
};

// The entry the document handler calls for the selected tree item's
// repository; the handler clears the undo history after mrOk.
int OxShowBulkUrlModify(QWidget* parent, IOxBulkUrlTarget& target);
