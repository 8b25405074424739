#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxUMainCmdH.h"

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// The association dialogs: they change what they show as pending updates of
// the main context and answer OK; the command commits or discards. The
// item-properties dialog comes from the dialogs layer.

// The caption, description, direction and strength of an association.
class TOxAssociationFields {
public:
    void Build(QWidget* owner, class QFormLayout* layout);
    QLineEdit* Caption = nullptr;
    QLineEdit* Description = nullptr;
    QComboBox* Direction = nullptr;
    QSpinBox* Strength = nullptr;
};

// "New Association": the other item by its item URL ("cv://...").
class TFormNewAssociation : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormNewAssociation(QWidget* parent = nullptr);
    void SetFromItemCaption(const QString& caption);
    // False, and the user told, when the item URL names no item.
    bool GetValues(TOxNewAssociationValues& values) const;

protected:
    void InitializeForm() override;

private:
    QLabel* FFromItem;
    QLineEdit* FToItem;
    TOxAssociationFields FFields;
};

// The association properties dialog.
class TFormModifyAssociation : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormModifyAssociation(QWidget* parent = nullptr);
    void SetAssociation(const TOxRQId& associationId);
    void ApplyChanges();

protected:
    void InitializeForm() override;

private:
    TOxRQId FAssociationId;
    TOxAssociationFields FFields;
};

// Whether an operation applies to the selected items only or to their
// subfolders and child items too; false when cancelled. Asks with the form
// the dialogs install, else with a message box.
bool OxQueryApplyToChildItems(const QString& operation, bool plural, bool& includeChildren);
inline std::function<bool(const QString& operation, bool plural, bool& includeChildren)> OxQueryApplyToChildItemsForm;

// Puts the association dialogs, the opening of a disabled repository's
// properties and the re-index command behind the main handler.
void OxBindPropsCommands(TOxMainCmdH& handler, QWidget* window);
