#pragma once

#include "OxFormDlgBase.h"

#include <QVariant>

#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class TOxCAttribValueList;

// "List Editor": the allowed values of an attribute type, each entered in
// the editor that suits the value type; no two equal values.
class TFormCARestrictedValuesEdit : public TFormOxDlgBase {
    Q_OBJECT

public:
    TFormCARestrictedValuesEdit(QWidget* parent, quint8 valueType);
    ~TFormCARestrictedValuesEdit() override;

    void SetValues(const QString& commaText);
    QString GetValues() const;

    QWidget* ValueEditor() const { return FEditor; }
    QListWidget* List() const { return FList; }

protected:
    void InitializeForm() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateEditor();
    void SetAddDefault(bool on);
    // False with the value left null when the editor holds none.
    bool EditorValue(QVariant& value, QString& enteredText) const;
    void ResetEditor();
    void AddClicked();
    void DeleteClicked();
    void ShowList();

    std::unique_ptr<TOxCAttribValueList> FValues;
    QLabel* FTitle;
    QLabel* FDescription;
    QLabel* FNewLabel;
    QWidget* FEditor = nullptr;
    QPushButton* FAdd;
    QPushButton* FDelete;
    QListWidget* FList;
};
