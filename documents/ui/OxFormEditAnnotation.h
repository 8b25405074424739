#pragma once

#include "OxFormDlgBase.h"

#include <QIcon>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The picture of an annotation image ("000.gif" ... "036.gif"); null for
// another name.
QIcon OxAnnotationImageIcon(const QString& imageName);

// Edits a highlight's annotation: its text and the image shown at the start
// of the highlight. Delete asks, then empties the text and acts as OK.
class TFormEditAnnotation : public TFormOxDlgBase {
    Q_OBJECT

public:
    static constexpr int HelpContext = 91;

    explicit TFormEditAnnotation(QWidget* parent = nullptr);

    // An empty (or blank) text opens with "Default"; an image name that no
    // item has opens with the first item.
    void SetAnnotation(const QString& text, const QString& imageName);
    QString AnnotationText() const;
    // The chosen item's image name.
    QString ImageValue() const;
    QPlainTextEdit* TextBox() const { return FText; }
    QComboBox* ImageBox() const { return FImage; }

protected:
    void InitializeForm() override;

private:
    void DeleteClicked();

    QLabel* FTitle;
    QLabel* FDescription;
    QLabel* FTextLabel;
    QLabel* FImageLabel;
    QPlainTextEdit* FText;
    QComboBox* FImage;
    QPushButton* FDelete;
};
