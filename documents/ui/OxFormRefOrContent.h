#pragma once

#include "OxFormDlgBase.h"
#include "OxRefOrContentCore.h"

class QCheckBox;
class QMenu;
class QPushButton;
class QRadioButton;
class TOxAllRepositoriesContext;

// Asks whether a new item made from dropped content holds a reference to
// it, a copy of it, or is the existing item shown here too, and offers the
// templates whose attribute sets the new item receives.
class TFormRefOrContent : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormRefOrContent(TOxAllRepositoriesContext* context, QWidget* parent = nullptr);

    TOxRefOrContentCore& Core() { return FCore; }

    // 0 reference, 1 copy, 2 the existing item; other values select the reference.
    void SetStoreMode(int mode);
    int GetStoreMode() const;
    // Hidden when there is no existing item to show.
    void SetMultiparentVisible(bool visible);
    void SetDontAskVisible(bool visible);
    bool DontAsk() const;

    // Builds the template menu anew and pops it up at the mouse position.
    void SelectTemplate();
    // Null until the template menu is first built.
    QMenu* TemplateMenu() const { return FTemplateMenu; }
    QPushButton* TemplateButton() const { return FTemplateButton; }

protected:
    void InitializeForm() override;

private:
    void FillMenu(QMenu* menu, const QList<TOxRefTemplateMenuEntry>& entries);

    TOxRefOrContentCore FCore;
    QRadioButton* FReference;
    QRadioButton* FCopy;
    QRadioButton* FMultiparent;
    QCheckBox* FDontAsk;
    QPushButton* FTemplateButton;
    QMenu* FTemplateMenu = nullptr;
};
