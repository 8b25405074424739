#pragma once

#include "OxFormDlgBase.h"

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// "Edit Attribute": the name, the restrict-values flag and the allowed
// values of one attribute type. The name is checked only when edited.
class TFormCAttribTypeEdit : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormCAttribTypeEdit(QWidget* parent = nullptr);

    void SetAttribName(const QString& name);
    QString GetAttribName() const;
    void SetValueType(quint8 valueType) { FValueType = valueType; }
    void SetRestrictValues(bool on);
    bool GetRestrictValues() const;
    // Comma text of the stored value texts.
    void SetRestrictedValues(const QString& commaText);
    QString GetRestrictedValues() const;
    // Whether a name is acceptable.
    std::function<bool(QObject* dialog, const QString& name)> OnCheckName;

protected:
    void InitializeForm() override;

private:
    void EditListClicked();

    quint8 FValueType = 0;
    bool FNameEdited = false;
    QStringList FValues;
    QLabel* FTitle;
    QLabel* FDescription;
    QLineEdit* FName;
    QCheckBox* FRestrict;
    QListWidget* FList;
    QPushButton* FEditList;
};
