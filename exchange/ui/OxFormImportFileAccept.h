#pragma once

#include "OxFormDlgBase.h"

#include <QList>

class QTableWidget;
class TOxImpFileInfoList;

// "Imported Files": the files an import carries, waiting in the holding
// folder, each accepted or refused by the user before it is placed.
class TFormImportFileAccept : public TFormOxDlgBase {
    Q_OBJECT

public:
    TFormImportFileAccept(
        const TOxImpFileInfoList& files, const QString& folder, bool accept, QWidget* parent = nullptr);

    bool IsAccepted(int row) const;
    QTableWidget* Grid() const { return FGrid; }

protected:
    void InitializeForm() override;

private:
    void SetAll(bool accept);

    QTableWidget* FGrid;
};
