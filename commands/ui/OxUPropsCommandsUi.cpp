#include "OxUPropsCommandsUi.h"

#include "OxAddressBar.h"
#include "OxDataModule.h"
#include "OxFormCvItemList.h"
#include "OxLocalize.h"
#include "OxMainActions.h"
#include "OxUCvAssociation.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUSearchCommandsUi.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>

namespace {

QDialogButtonBox* OkCancel(TFormOxBase* form, const std::function<bool()>& accept)
{
    auto* buttons = new QDialogButtonBox(form);
    auto* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    auto* cancel = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(ok, &QPushButton::clicked, form, [form, accept] {
        if (!accept || accept())
            form->SetModalResult(mrOk);
    });
    QObject::connect(cancel, &QPushButton::clicked, form, [form] { form->SetModalResult(mrCancel); });
    return buttons;
}

} // namespace

void TOxAssociationFields::Build(QWidget* owner, QFormLayout* layout)
{
    Caption = new QLineEdit(owner);
    Caption->setObjectName(QStringLiteral("edtCaption"));
    Description = new QLineEdit(owner);
    Description->setObjectName(QStringLiteral("edtDescription"));
    Direction = new QComboBox(owner);
    Direction->setObjectName(QStringLiteral("cbDirection"));
    Direction->addItems({ QStringLiteral("None"), QStringLiteral("To the item"), QStringLiteral("From the item"),
        QStringLiteral("Both ways") });
    Direction->setCurrentIndex(OxAssnDirectionBoth);
    Strength = new QSpinBox(owner);
    Strength->setObjectName(QStringLiteral("spnStrength"));
    Strength->setRange(OxAssnStrengthNotRated, OxAssnStrengthVeryStrong);
    layout->addRow(QStringLiteral("Caption:"), Caption);
    layout->addRow(QStringLiteral("Description:"), Description);
    layout->addRow(QStringLiteral("Direction:"), Direction);
    layout->addRow(QStringLiteral("Strength:"), Strength);
}

TFormNewAssociation::TFormNewAssociation(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormNewAssociation"));
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    FFromItem = new QLabel(this);
    FFromItem->setObjectName(QStringLiteral("lblFromItem"));
    FToItem = new QLineEdit(this);
    FToItem->setObjectName(QStringLiteral("edtToItem"));
    FToItem->setPlaceholderText(QStringLiteral("cv://"));
    form->addRow(QStringLiteral("From:"), FFromItem);
    form->addRow(QStringLiteral("To (item URL):"), FToItem);
    FFields.Build(this, form);
    FFields.Caption->setText(GetLocalizedText(115, QStringLiteral("is related to")));
    layout->addLayout(form);
    layout->addWidget(OkCancel(this, [this] {
        TOxNewAssociationValues values;
        return GetValues(values);
    }));
}

void TFormNewAssociation::InitializeForm()
{
    setWindowTitle(QStringLiteral("New Association"));
}

void TFormNewAssociation::SetFromItemCaption(const QString& caption)
{
    FFromItem->setText(caption);
}

bool TFormNewAssociation::GetValues(TOxNewAssociationValues& values) const
{
    TOxRQId itemId;
    if (!OxParseItemReferenceUrl(FToItem->text().trimmed(), itemId) || !FindItem(itemId)) {
        OxMessageDlg(QStringLiteral("\"%1\" names no item.").arg(FToItem->text().trimmed()), mtError, mbOK);
        return false;
    }
    values.ToItemId = itemId;
    values.Caption = FFields.Caption->text();
    values.Description = FFields.Description->text();
    values.Direction = quint8(FFields.Direction->currentIndex());
    values.Strength = FFields.Strength->value();
    return true;
}

TFormModifyAssociation::TFormModifyAssociation(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormModifyAssociation"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    FFields.Build(this, form);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this, {}));
}

void TFormModifyAssociation::InitializeForm()
{
    setWindowTitle(QStringLiteral("Association Properties"));
}

void TFormModifyAssociation::SetAssociation(const TOxRQId& associationId)
{
    FAssociationId = associationId;
    auto relationship = FindRelship(associationId);
    auto association = std::dynamic_pointer_cast<IOxCvAssociation>(relationship);
    if (!association)
        RaiseRelshipNotFound(associationId);
    FFields.Caption->setText(relationship->GetCaption());
    FFields.Description->setText(association->GetDescription());
    FFields.Direction->setCurrentIndex(association->GetDirection());
    FFields.Strength->setValue(association->GetStrength());
}

void TFormModifyAssociation::ApplyChanges()
{
    auto relationship = FindRelship(FAssociationId);
    auto association = std::dynamic_pointer_cast<IOxCvAssociation>(relationship);
    if (!association)
        RaiseRelshipNotFound(FAssociationId);
    if (relationship->GetCaption() != FFields.Caption->text())
        relationship->SetCaption(FFields.Caption->text());
    association->SetDescription(FFields.Description->text());
    association->SetDirection(quint8(FFields.Direction->currentIndex()));
    association->SetStrength(FFields.Strength->value());
}

bool OxQueryApplyToChildItems(const QString& operation, bool plural, bool& includeChildren)
{
    if (OxQueryApplyToChildItemsForm)
        return OxQueryApplyToChildItemsForm(operation, plural, includeChildren);
    QString text = plural ? QStringLiteral("Apply \"%1\" to the subfolders and child items of the selected items too?")
                          : QStringLiteral("Apply \"%1\" to the subfolders and child items of the selected item too?");
    text = text.arg(operation) + QStringLiteral("\r\nClick \"No\" to apply it to the selection only.");
    const int answer = OxMessageDlg(text, mtConfirmation, mbYes | mbNo | mbCancel);
    includeChildren = answer == mrYes;
    return answer == mrYes || answer == mrNo;
}

void OxBindPropsCommands(TOxMainCmdH& handler, QWidget* window)
{
    QPointer<QWidget> owner = window;
    // A disabled repository opened shows its properties through the
    // item-properties action, which gives the edit its undo entry.
    QPointer<TOxMainCmdH> main = &handler;
    handler.OnEditRepositoryItemProperties = [main](const TOxRQId& relshipId) {
        if (!main)
            return;
        // Once the command that opened the repository is through: commands
        // run one at a time.
        QMetaObject::invokeMethod(
            main.data(),
            [main, relshipId] {
                TDM1* dm = DM1();
                auto* actions
                    = dm ? qobject_cast<TOxMainActions*>(dm->GetControl(QStringLiteral("MainActions"))) : nullptr;
                QAction* action = actions ? actions->Action(QStringLiteral("actItemProperties")) : nullptr;
                if (!main || !action)
                    return;
                main->ItemPropertiesRQIds.Clear();
                main->ItemPropertiesRQIds.Add(relshipId);
                actions->UpdateAction(action);
                action->trigger();
                main->ItemPropertiesRQIds.Clear();
            },
            Qt::QueuedConnection);
    };
    handler.OnShowNewAssociationDialog
        = [owner](const TOxRQId&, const QString& fromCaption, TOxNewAssociationValues& values) {
              std::unique_ptr<TFormNewAssociation> form(TFormOxBase::Create<TFormNewAssociation>(owner.data()));
              form->SetFromItemCaption(fromCaption);
              return form->ShowModal() == mrOk && form->GetValues(values);
          };
    handler.OnShowModifyAssociationDialog = [owner](const TOxRQId& associationId) {
        std::unique_ptr<TFormModifyAssociation> form(TFormOxBase::Create<TFormModifyAssociation>(owner.data()));
        form->SetAssociation(associationId);
        if (form->ShowModal() != mrOk)
            return false;
        form->ApplyChanges();
        return true;
    };
    handler.OnReindexItems = [owner](const TOxRQIdList& relshipIds) {
        OxReindexItemsCommand(relshipIds, owner.data(), [](bool several, bool& includeChildren) {
            return OxQueryApplyToChildItems(
                GetLocalizedText(763, QStringLiteral("Reindex Items")), several, includeChildren);
        });
    };
}
#include "moc_OxUPropsCommandsUi.cpp"
