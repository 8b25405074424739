#pragma once

#include "OxFormDlgBase.h"

#include <QStringList>

#include <memory>

class IOxCvItem;
class IOxCvReferenceFormatItem;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QTextEdit;
class TOxReferenceManager;

// "Reference Format Designer": one format's name and fields on a private
// copy, with a preview of a sample citation redrawn after every change.
class TFormEditReferenceFormat : public TFormOxDlgBase {
    Q_OBJECT

public:
    // Grid columns in order.
    enum TColumn {
        ColId,
        ColName,
        ColType,
        ColFormatString,
        ColDateFormat,
        ColColor,
        ColFontSize,
        ColFontName,
        ColBold,
        ColItalic,
        ColUnderline,
        ColStrikeOut,
        ColumnCount
    };

    TFormEditReferenceFormat(TOxReferenceManager& manager, QWidget* parent = nullptr);
    ~TFormEditReferenceFormat() override;

    QString GetFormatName() const;
    void SetFormatName(const QString& name);
    bool GetActive() const;
    void SetActive(bool active);
    // The edited copy; the caller copies a format into it before showing.
    const std::shared_ptr<IOxCvItem>& Format() const { return FFormat; }

    // The field actions, as their buttons run them.
    void NewField();
    void DeleteFields();
    void MoveUp();
    void MoveDown();
    QList<int> SelectedRows() const;

protected:
    void InitializeForm() override;

private:
    IOxCvReferenceFormatItem& Fields() const;
    void FillGrid();
    void FillRow(int row);
    void CellChanged(QTableWidgetItem* cell);
    void UpdateButtons();
    void DrawPreview();

    TOxReferenceManager& FManager;
    std::shared_ptr<IOxCvItem> FFormat;
    QStringList FTypeNames;
    bool FFilling = false;
    bool FInFormatString = false;
    QLineEdit* FName;
    QCheckBox* FActive;
    QTableWidget* FGrid;
    QPushButton* FNew;
    QPushButton* FDelete;
    QPushButton* FUp;
    QPushButton* FDown;
    QTextEdit* FPreview;
};
