#pragma once

#include "OxCvInclude.h"
#include "OxFormDlgBase.h"

#include <QList>

class QTreeWidget;

// "Select Item Occurrence": an item the tree reaches at several places; the
// user picks the one to go to. Set ItemRQId and the paths (relationship
// RQIds from the tree's root down to the item), optionally SetMultiSelect,
// show modally; after OK ChosenPaths and ChosenIndexes hold the selected rows
// in list order.
class TFormSelectItemPath : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormSelectItemPath(QWidget* parent = nullptr);

    TOxRQId ItemRQId;
    void SetPaths(const QList<QList<TOxRQId>>& paths) { FAllPaths = paths; }
    void SetMultiSelect(bool multiSelect);
    QList<QList<TOxRQId>> ChosenPaths;
    QList<int> ChosenIndexes;

    QTreeWidget* PathList() const { return FList; }

protected:
    void InitializeForm() override;

private:
    void FillList();

    QList<QList<TOxRQId>> FAllPaths;
    QTreeWidget* FList;
};
