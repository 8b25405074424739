#pragma once

#include "OxDateTime.h"
#include "OxFormDlgBase.h"

class QLabel;

// Asks whether an existing file may be replaced by another: "&Yes" answers
// OK, "&No" cancel.
class TFormConfFileReplace : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormConfFileReplace(QWidget* parent = nullptr);

    QString ExistingFile;
    qint64 ExistingSize = 0;
    qint64 NewSize = 0;
    TOxDateTime ExistingModified;
    TOxDateTime NewModified;

    // "1234 bytes": no digit grouping.
    static QString SizeText(qint64 size);

protected:
    void InitializeForm() override;

private:
    void Fill();

    QLabel* FTitle;
    QLabel* FSize1;
    QLabel* FSize2;
    QLabel* FLastMod1;
    QLabel* FLastMod2;
    QLabel* FImage1;
    QLabel* FImage2;
};
