/*
 * Asks how a new item is to hold its content: as a reference, as a copy, or as the existing item
 * shown in one more place. While the dialog is open the radio buttons carry the choice;
 * SetStoreMode writes FCore and the buttons together, but a click reaches FCore only when the
 * update handler runs. The template button builds its menu from FCore's entries at each click, and
 * the entry picked goes back to FCore by its tag.
 */
#include "OxFormRefOrContent.h"

#include "OxDataModule.h"
#include "OxDialogHeader.h"
#include "OxDlgConf.h"
#include "OxItemIconNames.h"
#include "OxLocalize.h"
#include "OxUMCComProcsLookup.h"

#include <QCheckBox>
#include <QCursor>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TFormRefOrContent::TFormRefOrContent(TOxAllRepositoriesContext* context, QWidget* parent)
    : TFormOxDlgBase(parent)
    , FCore(context)
{
    setObjectName(QStringLiteral("FormRefOrContent"));
    auto* layout = new QVBoxLayout(Body());
    OxAddDialogHeader(Body(), layout);
    FReference = new QRadioButton(Body());
    FReference->setObjectName(QStringLiteral("rbReference"));
    // Radio buttons under one parent exclude each other, so checking one clears the others and one
    // of the three stays checked.
    FReference->setChecked(true);
    FCopy = new QRadioButton(Body());
    FCopy->setObjectName(QStringLiteral("rbContent"));
    FMultiparent = new QRadioButton(Body());
    FMultiparent->setObjectName(QStringLiteral("rbMultiparent"));
    FDontAsk = new QCheckBox(Body());
    FDontAsk->setObjectName(QStringLiteral("cbDontAsk"));
    FDontAsk->setVisible(false);
    FTemplateButton = new QPushButton(Body());
    FTemplateButton->setObjectName(QStringLiteral("btnSelectTemplate"));
    // The casts give the braced list a single element type, which the loop needs.
    for (QWidget* control : { static_cast<QWidget*>(FReference), static_cast<QWidget*>(FCopy),
             static_cast<QWidget*>(FMultiparent), static_cast<QWidget*>(FDontAsk) })
        layout->addWidget(control);
    layout->addWidget(FTemplateButton, 0, Qt::AlignLeft);
    FOkButton->setDefault(true);
    connect(FTemplateButton, &QPushButton::clicked, this, [this] { SelectTemplate(); });

    // The unnamed flag is left as it comes, so this handler refuses no choice.
    DlgConfig()->OnValidate = [this](QObject*, bool&) {
        // A pending edit ends before the values are read.
        FOkButton->setFocus();
    };
    DlgConfig()->OnUpdate = [this](QObject*) { FCore.SetStoreMode(GetStoreMode()); };
}

void TFormRefOrContent::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(1108, QStringLiteral("Reference or Content")));
    OxSetDialogHeader(this, GetLocalizedText(1109, QStringLiteral("Reference or Content")),
        GetLocalizedText(1110,
            QStringLiteral("Indicate if you wish to store a reference to the content source or if you want to store a "
                           "copy of the content itself in your database.")));
    FReference->setText(GetLocalizedText(1111, QStringLiteral("Item will hold a reference to content")));
    FCopy->setText(GetLocalizedText(1112, QStringLiteral("Item will store a copy of the content")));
    FMultiparent->setText(
        GetLocalizedText(1113, QStringLiteral("Multiparent existing item (show existing item here too)")));
    FDontAsk->setText(GetLocalizedText(
        1114, QStringLiteral("Don't keep asking me this (I'll use the Ctrl key to indicate copy content)")));
    FTemplateButton->setText(QStringLiteral("Select a &Template"));
    FTemplateButton->setToolTip(
        QStringLiteral("Select a template  from which to copy custom attribute sets for the new item."));
}

// The mode is read back from FCore before a button is chosen, so the buttons show what FCore made
// of the value and not the raw argument.
void TFormRefOrContent::SetStoreMode(int mode)
{
    FCore.SetStoreMode(mode);
    switch (FCore.GetStoreMode()) {
    case TOxRefOrContentCore::smCopy:
        FCopy->setChecked(true);
        break;
    case TOxRefOrContentCore::smMultiparent:
        FMultiparent->setChecked(true);
        break;
    default:
        FReference->setChecked(true);
        break;
    }
}

int TFormRefOrContent::GetStoreMode() const
{
    if (FCopy->isChecked())
        return TOxRefOrContentCore::smCopy;
    if (FMultiparent->isChecked())
        return TOxRefOrContentCore::smMultiparent;
    return TOxRefOrContentCore::smReference;
}

// A hidden button must not stay the choice, so the reference takes over. Showing the button again
// does not bring the earlier choice back.
void TFormRefOrContent::SetMultiparentVisible(bool visible)
{
    FMultiparent->setVisible(visible);
    if (!visible && FMultiparent->isChecked())
        FReference->setChecked(true);
}

void TFormRefOrContent::SetDontAskVisible(bool visible)
{
    FDontAsk->setVisible(visible);
}

bool TFormRefOrContent::DontAsk() const
{
    return FDontAsk->isChecked();
}

void TFormRefOrContent::SelectTemplate()
{
    TDM1* dm = DM1();
    if (!dm || dm->IsExiting())
        return;
    try {
        // The entries are fetched before the old menu is touched, so an exception here leaves that
        // menu as it was.
        const QList<TOxRefTemplateMenuEntry> entries = FCore.BuildTemplateMenu();
        if (!FTemplateMenu) {
            FTemplateMenu = new QMenu(this);
            FTemplateMenu->setObjectName(QStringLiteral("TemplateMenu"));
        }
        // Sub-menus are children of the menu: clearing it frees them too.
        for (QMenu* sub : FTemplateMenu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
            delete sub;
        FTemplateMenu->clear();
        FillMenu(FTemplateMenu, entries);
        // The popup returns at once and the pick comes later, so the menu has to outlive this
        // call; that is why it is kept as a member.
        FTemplateMenu->popup(QCursor::pos());
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

// Calls itself for nested entries. An entry with children only opens its sub-menu, and its own tag
// is not used.
void TFormRefOrContent::FillMenu(QMenu* menu, const QList<TOxRefTemplateMenuEntry>& entries)
{
    for (const TOxRefTemplateMenuEntry& entry : entries) {
        const QIcon icon = QIcon::fromTheme(OxItemIconName(entry.ItemType));
        if (entry.IsSubMenu()) {
            // Each sub-menu is a child of the menu above it, so SelectTemplate frees whole
            // branches by deleting the first level.
            auto* sub = new QMenu(entry.Caption, menu);
            sub->setIcon(icon);
            menu->addMenu(sub);
            FillMenu(sub, entry.Children);
            continue;
        }
        QAction* action = menu->addAction(icon, entry.Caption);
        // The tag is copied because the entry belongs to a list that is gone by the time the
        // action is triggered.
        const int tag = entry.Tag;
        action->setData(tag);
        connect(action, &QAction::triggered, this, [this, tag] { FCore.ChooseTemplate(tag); });
    }
}
#include "moc_OxFormRefOrContent.cpp"
