#pragma once

#include "OxFormDlgBase.h"

#include <QStringList>

class QButtonGroup;
class QLabel;
class QLineEdit;

// "New Attribute": the name and value type of a new attribute type. The
// name must be given and differ from ExistingNames without regard to case.
class TFormCAttribNewType : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormCAttribNewType(QWidget* parent = nullptr);

    QStringList ExistingNames;
    QString GetAttribName() const;
    quint8 GetValueType() const;

protected:
    void InitializeForm() override;

private:
    QLabel* FTitle;
    QLabel* FDescription;
    QLabel* FNameLabel;
    QLineEdit* FName;
    QButtonGroup* FValueTypes;
    class QGroupBox* FValueTypeBox;
};
