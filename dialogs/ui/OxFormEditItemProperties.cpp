/*
 * Builds the item properties dialog with its pages General, Security, Custom Attribute Sets, Locks
 * and Keywords, plus the security page and owner dialog it uses. The properties dialog passes
 * loading, validation and saving to FEditor: DlgConfigInitialize copies the editor's values into
 * the widgets and DlgConfigUpdate reads them back before FEditor.Update. The keyword form is
 * created during initialisation for a single item, while the security and attribute forms wait
 * until their page is first opened. Embedded forms keep their own modified state and report edits
 * through Changed, which stays silent while FInitializing is set. Lock commands and the owner
 * dialog take effect on their own, not on the dialog's OK.
 */
#include "OxFormEditItemProperties.h"

#include "OxCheckComboBox.h"
#include "OxDataModule.h"
#include "OxDlgConf.h"
#include "OxFormItemCAttribValues.h"
#include "OxFormKeywordEdit.h"
#include "OxFormStringListEdit.h"
#include "OxItemIcons.h"
#include "OxLocalize.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUMainWindow.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// These are tab positions, so they must follow the order of the addPage calls in the
// TFormEditItemProperties constructor. A page inserted between two others shifts the later
// numbers, and the wrong tabs would then be hidden or filled.
constexpr int PageGeneral = 0;
constexpr int PageSecurity = 1;
constexpr int PageCAttribs = 2;
constexpr int PageLocks = 3;
constexpr int PageKeywords = 4;

// An ampersand in the text marks the keyboard shortcut. The object name is independent of the
// caption, so a lookup by name survives a changed or translated text.
QPushButton* NamedButton(QWidget* parent, const QString& text, const QString& name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

// ---- Security page ----

TFormEditItemSecurity::TFormEditItemSecurity(QWidget* parent)
    : TFormOxBase(parent)
    , FList(new QListWidget(this))
    , FPermissions(new QLabel(OxItemSecurityText(341), this))
    , FAddUser(NamedButton(this, QStringLiteral("Add &User..."), QStringLiteral("btnAddUser")))
    , FAddGroup(NamedButton(this, QStringLiteral("Add &Group..."), QStringLiteral("btnAddGroup")))
    , FRemove(NamedButton(this, QStringLiteral("&Remove"), QStringLiteral("btnRemove")))
    , FOwner(NamedButton(this, QStringLiteral("&Owner..."), QStringLiteral("btnOwner")))
    , FApply(new QCheckBox(QStringLiteral("Apply permission settings to subitems"), this))
{
    setObjectName(QStringLiteral("FormEditItemSecurity"));
    setWindowTitle(QStringLiteral("Security"));
    FList->setObjectName(QStringLiteral("lvGrantees"));
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FApply->setObjectName(QStringLiteral("chkApplyPermToSubitems"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Users and groups:"), this));
    layout->addWidget(FList, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : { FAddUser, FAddGroup, FRemove, FOwner })
        buttons->addWidget(button);
    layout->addLayout(buttons);
    layout->addWidget(FApply);
    layout->addWidget(FPermissions);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Allow"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Deny"), this), 0, 2);
    const QStringList names { QStringLiteral("Read"), QStringLiteral("Write"), QStringLiteral("Create"),
        QStringLiteral("Delete") };
    // The position in names decides the permission bit: Read is 1, Write 2, Create 4 and Delete 8.
    // SelectRow derives the same bits from the box index, so the names, the box lists and the
    // masks must keep one order.
    for (int i = 0; i < names.size(); ++i) {
        grid->addWidget(new QLabel(names.at(i), this), i + 1, 0);
        auto* allow = new QCheckBox(this);
        allow->setObjectName(QStringLiteral("chkAllow") + names.at(i));
        allow->setProperty("bit", 1u << i);
        auto* deny = new QCheckBox(this);
        deny->setObjectName(QStringLiteral("chkDeny") + names.at(i));
        deny->setProperty("bit", 1u << i);
        grid->addWidget(allow, i + 1, 1);
        grid->addWidget(deny, i + 1, 2);
        FAllow << allow;
        FDeny << deny;
        // The clicked signal comes from the user only, not from setChecked, so SelectRow can set
        // the boxes without coming back through BoxClicked.
        connect(allow, &QCheckBox::clicked, this, [this, allow] { BoxClicked(allow, true); });
        connect(deny, &QCheckBox::clicked, this, [this, deny] { BoxClicked(deny, false); });
    }
    layout->addLayout(grid);
    connect(FList, &QListWidget::currentRowChanged, this, &TFormEditItemSecurity::SelectRow);
    connect(FAddUser, &QPushButton::clicked, this, [this] { AddGrantee(true); });
    connect(FAddGroup, &QPushButton::clicked, this, [this] { AddGrantee(false); });
    // Rows after the removed one move up by one, so the whole list is rebuilt to keep list rows
    // and editor rows in step.
    connect(FRemove, &QPushButton::clicked, this, [this] {
        FEditor.RemoveRow(FList->currentRow());
        Fill();
    });
    connect(FOwner, &QPushButton::clicked, this, &TFormEditItemSecurity::ShowOwner);
    connect(FApply, &QCheckBox::clicked, this, [this](bool checked) {
        FEditor.ApplyToSubitems = checked;
        FEditor.SetModified();
    });
    // The page's OnChange is looked up at each call, not here, because the properties dialog
    // assigns it only after the form has been created. Without one, changes are still recorded in
    // the editor.
    FEditor.OnChange = [this] {
        if (OnChange)
            OnChange();
    };
}

// Loads the grantees for these relationships. If loading fails, the error is shown and the page is
// still filled from whatever the editor then holds, so the controls match its state.
void TFormEditItemSecurity::Show(const TOxRQIdList& relshipIds)
{
    try {
        FEditor.Load(relshipIds);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, 0);
    }
    // With a locked editor the owner can still be opened for exactly one relationship. Locked with
    // three relationships gives a disabled button; unlocked with three gives an enabled one.
    FOwner->setEnabled(!FEditor.Locked || FEditor.RelshipIds().GetCount() == 1);
    Fill();
}

// Rebuilds the list in the order of FEditor.Rows. SelectRow, BoxClicked and the Remove button use
// the list's row number directly as an index into those rows, so the list must not be sorted or
// filtered on its own.
void TFormEditItemSecurity::Fill()
{
    FFilling = true;
    FList->clear();
    for (const TOxGranteeRow& row : FEditor.Rows) {
        // Names from a shared server are plain text.
        auto* item = new QListWidgetItem(row.Caption, FList);
        item->setData(Qt::UserRole, row.Access.GranteeId);
    }
    FList->setEnabled(!FEditor.Locked);
    FAddUser->setEnabled(FEditor.CanAdd());
    FAddGroup->setEnabled(FEditor.CanAdd());
    FApply->setEnabled(!FEditor.Locked);
    FFilling = false;
    if (!FEditor.Rows.isEmpty())
        FList->setCurrentRow(0);
    // Needed for an empty list as well: no row becomes current there, and this call with -1
    // unchecks and disables the boxes and restores the neutral caption.
    SelectRow(FList->currentRow());
}

// Shows the masks of one grantee in the boxes. A row of -1, a row past the end or a locked editor
// counts as no selection.
void TFormEditItemSecurity::SelectRow(int row)
{
    FFilling = true;
    // Every read of Rows.at(row) below depends on this flag, which is what keeps an invalid row
    // from being used as an index.
    const bool selected = !FEditor.Locked && row >= 0 && row < FEditor.Rows.size();
    FRemove->setEnabled(selected);
    FPermissions->setText(selected ? OxItemSecurityText(342).replace(QStringLiteral("%s"), FEditor.Rows.at(row).Caption)
                                   : OxItemSecurityText(341));
    for (int i = 0; i < FAllow.size(); ++i) {
        const quint32 bit = 1u << i;
        FAllow[i]->setEnabled(selected);
        FDeny[i]->setEnabled(selected);
        // An AllowMask of 5, for example, is 1 + 4 and checks Read and Create in the Allow column,
        // leaving Write and Delete clear. DenyMask is read the same way for the other column.
        FAllow[i]->setChecked(selected && (FEditor.Rows.at(row).Access.AllowMask & bit));
        FDeny[i]->setChecked(selected && (FEditor.Rows.at(row).Access.DenyMask & bit));
    }
    FFilling = false;
}

// Passes a click on to the allow or deny rule for the current grantee, then reloads the row, so
// both columns show what the masks hold after the rule has run and not just the box that was
// clicked.
void TFormEditItemSecurity::BoxClicked(QCheckBox* box, bool allow)
{
    const int row = FList->currentRow();
    if (FFilling || row < 0 || row >= FEditor.Rows.size())
        return;
    // A reference into the editor's own row: the rule functions change the stored masks directly
    // and nothing has to be written back.
    TOxGranteeAccessRec& access = FEditor.Rows[row].Access;
    const quint32 bit = box->property("bit").toUInt();
    if (allow)
        OxAllowBoxClicked(access, bit, box->isChecked());
    else
        OxDenyBoxClicked(access, bit, box->isChecked());
    FEditor.SetModified();
    SelectRow(row);
}

// Asks for a name and adds it as a user or a group; texts 335 and 336 belong to the user prompt,
// 337 and 338 to the group prompt. A cancelled prompt or a negative row from the editor leaves the
// list as it is.
void TFormEditItemSecurity::AddGrantee(bool isUser)
{
    QString name;
    if (!OxInputQuery(OxItemSecurityText(isUser ? 335 : 337), OxItemSecurityText(isUser ? 336 : 338), name))
        return;
    try {
        const int row = FEditor.AddGrantee(name, isUser);
        if (row < 0)
            return;
        // Fill selects the first row, so the new grantee can be made current and scrolled into
        // view only afterwards.
        Fill();
        FList->setCurrentRow(row);
        FList->scrollToItem(FList->item(row));
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, 0);
    }
}

// Opens the owner dialog for the same relationships. Load has already reported its own error when
// it returns false, so this just stops. The security editor is marked modified only after OK with
// an actual owner change.
void TFormEditItemSecurity::ShowOwner()
{
    // The dialog has a parent but is also held by a unique_ptr, so it is destroyed on return and
    // does not pile up under the page with each click.
    std::unique_ptr<TFormEditItemOwner> owner(TFormOxBase::Create<TFormEditItemOwner>(this));
    if (!owner->Load(FEditor.RelshipIds()))
        return;
    if (owner->ShowModal() == mrOk && owner->Editor().Changed)
        FEditor.SetModified();
}

// ---- Owner dialog ----

TFormEditItemOwner::TFormEditItemOwner(QWidget* parent)
    : TFormOxDlgBase(parent)
    , FName(new QLabel(this))
    , FOwner(new QLineEdit(this))
    , FApply(new QCheckBox(QStringLiteral("Apply ownership change to subitems"), this))
{
    setObjectName(QStringLiteral("FormEditItemOwner"));
    FName->setObjectName(QStringLiteral("lblItemName"));
    FName->setTextFormat(Qt::PlainText);
    FOwner->setObjectName(QStringLiteral("edOwner"));
    FOwner->setReadOnly(true);
    FApply->setObjectName(QStringLiteral("chkApplyToSubitems"));
    auto* layout = new QVBoxLayout(Body());
    auto* description = new QLabel(
        QStringLiteral("This dialog is used to view and change the owner of an item. You must be a member of the "
                       "Quilmar administrators group in order to change the ownership of an item."),
        this);
    description->setWordWrap(true);
    layout->addWidget(description);
    layout->addWidget(FName);
    layout->addWidget(new QLabel(QStringLiteral("currently owned by:"), this));
    auto* row = new QHBoxLayout;
    row->addWidget(FOwner, 1);
    QPushButton* change = NamedButton(this, QStringLiteral("Cha&nge Owner..."), QStringLiteral("btnChangeOwner"));
    row->addWidget(change);
    layout->addLayout(row);
    layout->addWidget(FApply);
    // The subitems box, disabled by Load, becomes available only once the editor reports a changed
    // owner, as there is nothing to pass on to subitems before that.
    connect(change, &QPushButton::clicked, this, [this] {
        try {
            if (FEditor.ChangeOwner()) {
                FOwner->setText(FEditor.OwnerName);
                FApply->setEnabled(true);
            }
        } catch (const std::exception& error) {
            ShowExceptionMessage(error, 0);
        }
    });
    DlgConfig()->OnUpdate = [this](QObject*) {
        // The flag has to reach the editor before Apply, which takes no arguments.
        FEditor.ApplyToSubitems = FApply->isChecked();
        try {
            FEditor.Apply();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error, 0);
        }
    };
    // Drops the pending mark as well as closing, so the editor no longer reports a change after a
    // cancel.
    DlgConfig()->OnCancel = [this](QObject*, bool& allow) {
        allow = true;
        FEditor.Changed = false;
    };
}

// Must succeed before the dialog is shown. On an error it shows the message itself and returns
// false, leaving the controls unfilled.
bool TFormEditItemOwner::Load(const TOxRQIdList& relshipIds)
{
    try {
        FEditor.Load(relshipIds);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, 0);
        return false;
    }
    setWindowTitle(FEditor.Caption);
    // A non-empty count text takes the place of the item name, so one label serves both a single
    // item and several.
    FName->setText(FEditor.CountText.isEmpty() ? FEditor.NameText : FEditor.CountText);
    FOwner->setText(FEditor.OwnerName);
    FApply->setChecked(false);
    FApply->setEnabled(false);
    return true;
}

// ---- Properties dialog ----

TFormEditItemProperties::TFormEditItemProperties(QWidget* parent)
    : TFormOxDlgBase(parent, true, true)
{
    setObjectName(QStringLiteral("FormEditItemProperties"));
    setMinimumSize(440, 460);
    const auto addPage = [this](const QString& name, const QString& caption) {
        auto* page = new QWidget(Pages());
        page->setObjectName(name);
        Pages()->addTab(page, caption);
        return page;
    };
    FGeneral = addPage(QStringLiteral("tsGeneral"), QStringLiteral("General"));
    FSecurityPage = addPage(QStringLiteral("tsSecurity"), QStringLiteral("Security"));
    FCAttribPage = addPage(QStringLiteral("tsCAttribs"), QStringLiteral("Custom Attribute Sets"));
    FLocksPage = addPage(QStringLiteral("tsLocks"), QStringLiteral("Locks"));
    FKeywordsPage = addPage(QStringLiteral("tsKeywords"), QStringLiteral("Keywords"));
    // These three pages each hold one embedded form added later through page->layout(), so the
    // layout must exist already. The zero margins let the form fill the page.
    for (QWidget* page : { FSecurityPage, FCAttribPage, FKeywordsPage }) {
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // Help opens the active page's topic; a page without one, the dialog's.
    setProperty("HelpContext", 57);
    FGeneral->setProperty("HelpContext", 105);
    FCAttribPage->setProperty("HelpContext", 50);
    FLocksPage->setProperty("HelpContext", 107);
    FKeywordsPage->setProperty("HelpContext", 106);

    // General: panels stacked top-down.
    auto* general = new QVBoxLayout(FGeneral);
    FCount = new QLabel(FGeneral);
    FCount->setObjectName(QStringLiteral("lblItemCount"));
    general->addWidget(FCount);
    FNamePanel = new QWidget(FGeneral);
    auto* nameRow = new QHBoxLayout(FNamePanel);
    nameRow->setContentsMargins(0, 0, 0, 0);
    FImage = new QLabel(FNamePanel);
    FImage->setObjectName(QStringLiteral("imgItem"));
    FName = new QLineEdit(FNamePanel);
    FName->setObjectName(QStringLiteral("edName"));
    FName->setMaxLength(250);
    nameRow->addWidget(FImage);
    nameRow->addWidget(new QLabel(GetLocalizedText(317, QStringLiteral("Name:")), FNamePanel));
    nameRow->addWidget(FName, 1);
    general->addWidget(FNamePanel);
    FLocationsPanel = new QWidget(FGeneral);
    auto* locations = new QVBoxLayout(FLocationsPanel);
    locations->setContentsMargins(0, 0, 0, 0);
    locations->addWidget(new QLabel(QStringLiteral("Locations:"), FLocationsPanel));
    FLocations = new QTreeWidget(FLocationsPanel);
    FLocations->setObjectName(QStringLiteral("lvLocations"));
    FLocations->setHeaderHidden(true);
    FLocations->setRootIsDecorated(false);
    FLocations->setMaximumHeight(90);
    locations->addWidget(FLocations);
    general->addWidget(FLocationsPanel);
    FReadOnly = new QCheckBox(QStringLiteral("Read-only"), FGeneral);
    FReadOnly->setObjectName(QStringLiteral("chkReadOnly"));
    FApplyRO = new QCheckBox(QStringLiteral("Apply read-only setting to subitems"), FGeneral);
    FApplyRO->setObjectName(QStringLiteral("chkApplyROToSubitems"));
    general->addWidget(FReadOnly);
    general->addWidget(FApplyRO);
    general->addWidget(new QLabel(GetLocalizedText(381, QStringLiteral("Categories:")), FGeneral));
    auto* categories = new QHBoxLayout;
    auto* stack = new QWidget(FGeneral);
    auto* stackLayout = new QGridLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    FCategories = new TOxCheckComboBox(stack);
    FCategories->setObjectName(QStringLiteral("CategoryCB"));
    FCategories->Delimiter = QStringLiteral(", ");
    FMultiple = new QLabel(QStringLiteral("(multiple values)"), stack);
    FMultiple->setObjectName(QStringLiteral("lblMultipleValues"));
    // The label lies over the combo box in the same grid cell. It has to let mouse events through,
    // or a click on the text would not reach the combo box below it.
    FMultiple->setAttribute(Qt::WA_TransparentForMouseEvents);
    FMultiple->setContentsMargins(6, 0, 0, 0);
    stackLayout->addWidget(FCategories, 0, 0);
    stackLayout->addWidget(FMultiple, 0, 0);
    categories->addWidget(stack, 1);
    auto* master = NamedButton(
        FGeneral, GetLocalizedText(382, QStringLiteral("Categories")), QStringLiteral("BtnMasterCategoryList"));
    categories->addWidget(master);
    general->addLayout(categories);
    FDescriptionPanel = new QWidget(FGeneral);
    auto* description = new QVBoxLayout(FDescriptionPanel);
    description->setContentsMargins(0, 0, 0, 0);
    description->addWidget(new QLabel(GetLocalizedText(378, QStringLiteral("Description:")), FDescriptionPanel));
    FDescription = new QPlainTextEdit(FDescriptionPanel);
    FDescription->setObjectName(QStringLiteral("memDescription"));
    description->addWidget(FDescription);
    general->addWidget(FDescriptionPanel, 1);
    // Must remain the last entry of this layout: DlgConfigInitialize finds the stretch as count()
    // - 1 and gives it weight 0 for one item, where the description takes the space, and 1 for
    // several.
    general->addStretch();

    // Locks.
    auto* locks = new QVBoxLayout(FLocksPage);
    FLocks = new QTreeWidget(FLocksPage);
    FLocks->setObjectName(QStringLiteral("lvLocks"));
    FLocks->setHeaderLabels({ QStringLiteral("User"), QStringLiteral("When Locked"), QStringLiteral("Comment") });
    FLocks->setRootIsDecorated(false);
    locks->addWidget(FLocks, 1);
    locks->addWidget(new QLabel(QStringLiteral("Your working copy of this file is located at:"), FLocksPage));
    FLocalPath = new QLineEdit(FLocksPage);
    FLocalPath->setObjectName(QStringLiteral("edLocalContentPath"));
    FLocalPath->setReadOnly(true);
    locks->addWidget(FLocalPath);
    auto* lockButtons = new QHBoxLayout;
    // The order fixes the button numbers: 0 Open, 1 Lock, 2 Unlock, 3 Checkout, 4 Checkin, 5 Undo
    // Checkout. The connections below and the list in FillLocks use these numbers, so a reordering
    // has to be made in all three places.
    const QList<QPair<QString, QString>> buttons { { QStringLiteral("O&pen"), QStringLiteral("btnOpen") },
        { QStringLiteral("&Lock"), QStringLiteral("btnLock") },
        { QStringLiteral("&Unlock"), QStringLiteral("btnUnlock") },
        { QStringLiteral("Ch&eckout"), QStringLiteral("btnCheckout") },
        { QStringLiteral("&Checkin"), QStringLiteral("btnCheckin") },
        { QStringLiteral("U&ndo Checkout"), QStringLiteral("btnUndoCheckout") } };
    for (const auto& button : buttons) {
        FLockButtons << NamedButton(FLocksPage, button.first, button.second);
        lockButtons->addWidget(FLockButtons.last());
    }
    locks->addLayout(lockButtons);
    // Lock, Unlock, Checkout, Checkin and Undo Checkout go through the main
    // handler for the one selected relationship, then the page is read again.
    const auto lockCommand = [this](int button, const std::function<bool(TOxMainCmdH&)>& run) {
        // The command is captured by value because this setup function has ended long before the
        // first click.
        connect(FLockButtons.at(button), &QPushButton::clicked, this, [this, run] {
            TOxMainCmdH* main = TOxMainCmdH::Instance();
            if (!main || FRelshipIds.GetCount() != 1)
                return;
            try {
                // The result decides between commit and discard; an exception also discards before
                // its message is shown. The page is reloaded after either result, but not after an
                // exception.
                if (run(*main))
                    CommitMainUpdates();
                else
                    DiscardMainUpdates();
                TOxMainCmdH::ClearUndoHistory();
                FillLocks();
            } catch (const std::exception& error) {
                DiscardMainUpdates();
                ShowExceptionMessage(error, 107);
            }
        });
    };
    // The last argument separates the two lock commands: false for Lock, true for Checkout. Lock
    // is the one command whose own result is passed on, so a false return discards its updates.
    lockCommand(1, [this](TOxMainCmdH& main) { return main.LockRelshipItems(FRelshipIds, false); });
    lockCommand(2, [this](TOxMainCmdH& main) {
        // What an unlock did before it stopped is kept.
        main.UnlockRelshipItems(FRelshipIds, false, false);
        return true;
    });
    lockCommand(3, [this](TOxMainCmdH& main) {
        main.LockRelshipItems(FRelshipIds, true);
        // The working files written so far stay: their locks are committed too.
        return true;
    });
    // The two flags of UnlockRelshipItems select the action: both false for Unlock, the first true
    // for Checkin, the second true for Undo Checkout. As with the other commands that return true,
    // only an exception discards the updates.
    lockCommand(4, [this](TOxMainCmdH& main) {
        main.UnlockRelshipItems(FRelshipIds, true, false);
        return true;
    });
    lockCommand(5, [this](TOxMainCmdH& main) {
        main.UnlockRelshipItems(FRelshipIds, false, true);
        return true;
    });
    // Three outcomes: an empty path only beeps, an existing file is opened with the shell, and a
    // path whose file is gone gives an error message.
    connect(FLockButtons.at(0), &QPushButton::clicked, this, [this] {
        const QString path = FLocalPath->text();
        if (path.isEmpty())
            QApplication::beep();
        else if (QFileInfo::exists(path))
            ShellOpen(path);
        else
            OxMessageDlg(OxItemPropsText(324), mtError, mbOK);
    });

    // The name box signals typing only, while the description's textChanged also fires for
    // setPlainText. The check of FInitializing in EditingEvent is what keeps loading the
    // description from counting as an edit.
    connect(FName, &QLineEdit::textEdited, this, &TFormEditItemProperties::EditingEvent);
    connect(FDescription, &QPlainTextEdit::textChanged, this, &TFormEditItemProperties::EditingEvent);
    connect(FReadOnly, &QCheckBox::clicked, this, [this] {
        if (FInitializing)
            return;
        // In the partly checked state there is no single setting to hand down, so the subitems box
        // is off. Each click also clears it, so the user has to ask again for the new setting to
        // reach the subitems.
        FApplyRO->setEnabled(FReadOnly->checkState() != Qt::PartiallyChecked);
        FApplyRO->setChecked(false);
        EditingEvent();
    });
    connect(FApplyRO, &QCheckBox::clicked, this, &TFormEditItemProperties::EditingEvent);
    connect(FCategories, &TOxCheckComboBox::ChecksChanged, this, [this] {
        if (FInitializing)
            return;
        // Tells DlgConfigUpdate that the user has chosen categories, which matters for several
        // items with differing ones: their checks are read there only with this flag set.
        FEditor.CategoriesModified = true;
        FMultiple->hide();
        EditingEvent();
    });
    // The checks are read before FillCategories replaces the items, or unsaved ones would be lost.
    // The texts carry markers only while the popup is open; CloseUp repeats the steps without
    // them.
    connect(FCategories, &TOxCheckComboBox::PopupOpening, this, [this] {
        FMultiple->hide();
        ReadCategories();
        FillCategories(true);
    });
    connect(FCategories, &TOxCheckComboBox::CloseUp, this, [this] {
        ReadCategories();
        FillCategories(false);
    });
    connect(master, &QPushButton::clicked, this, &TFormEditItemProperties::EditMasterList);

    DlgConfig()->OnInitialize = [this](QObject*) { DlgConfigInitialize(); };
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) { DlgConfigValidate(allow); };
    DlgConfig()->OnUpdate = [this](QObject*) { DlgConfigUpdate(); };
    DlgConfig()->OnPageChanging
        = [this](QObject*, int oldPage, int newPage, bool& allow) { DlgConfigPageChanging(oldPage, newPage, allow); };
    DlgConfig()->OnCancel = [this](QObject*, bool& allow) { DlgConfigCancel(allow); };
    // A page with no HelpContext property gives 0 and falls back to the dialog's own. General
    // opens 105, while Security, which has none set, opens 57. A page number without a widget
    // takes the same fallback.
    DlgConfig()->OnHelp = [this](QObject*, int page) {
        const QWidget* shown = Pages()->widget(page);
        const int context = shown ? shown->property("HelpContext").toInt() : 0;
        OxShowHelp(context > 0 ? context : property("HelpContext").toInt());
    };
    // A form that does not exist has never been edited, so a null pointer counts as unmodified.
    // The editor can thus ask at any time, whichever pages have been opened.
    FEditor.OtherPagesModified = [this] {
        return (FSecurityForm && FSecurityForm->IsModified()) || (FCAttribForm && FCAttribForm->IsModified())
            || (FKeywordForm && FKeywordForm->IsModified()) || (PlugIn && PlugIn->GetModified());
    };
}

TFormEditItemProperties::~TFormEditItemProperties() = default;

void TFormEditItemProperties::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(OxItemPropsText(321));
    if (PlugIn)
        PlugIn->InitializeEditorForm();
}

// Replaces the earlier selection. DlgConfigInitialize loads from this list, so it has to be set
// before the dialog is initialised.
void TFormEditItemProperties::SetRelships(const TOxRQIdList& relshipIds)
{
    FRelshipIds.Clear();
    for (int i = 0; i < relshipIds.GetCount(); ++i)
        FRelshipIds.Add(*relshipIds.GetItem(i));
}

// Enables Apply without touching FEditor.Modified. It serves the embedded forms and the plug-in,
// whose own modified flags are gathered by OtherPagesModified.
void TFormEditItemProperties::Changed()
{
    if (!FInitializing)
        SetApplyEnabled(true);
}

// The counterpart of Changed for controls on the General page: their edits belong to the editor
// itself, so its Modified flag is set too.
void TFormEditItemProperties::EditingEvent()
{
    if (FInitializing)
        return;
    FEditor.Modified = true;
    Changed();
}

void TFormEditItemProperties::FillCategories(bool showMarkers)
{
    // The old value is restored, not simply set to false: DlgConfigInitialize calls this with the
    // flag already on and needs it to stay on for the rest of its work.
    const bool was = FInitializing;
    FInitializing = true;
    FCategories->SetItems(FEditor.Categories.ComboTexts(showMarkers, OxItemPropsText(995)));
    // Combo item i stands for entry i of the editor's category list. ReadCategories passes the
    // states back by position as well, so neither side may be reordered alone.
    for (int i = 0; i < FEditor.Categories.Count(); ++i)
        FCategories->SetChecked(i, FEditor.Categories.Entries().at(i).Checked);
    FInitializing = was;
}

void TFormEditItemProperties::ReadCategories()
{
    FEditor.Categories.ReadChecks(FCategories->CheckStates());
}

void TFormEditItemProperties::EditMasterList()
{
    try {
        // Takes over the checks made so far, as the merge and the refill below work from the
        // editor's list and not from the combo box.
        ReadCategories();
        std::unique_ptr<TFormMasterCategoryList> editor(TFormOxBase::Create<TFormMasterCategoryList>(this));
        if (editor->ShowModal() != mrOk || !editor->IsModified())
            return;
        // The merge comes first so that newly added names can be found in the list. Each one found
        // is then checked for this item; a name with no index is passed over.
        FEditor.Categories.MergeMasterList();
        for (const QString& added : editor->Added())
            if (const int index = FEditor.Categories.IndexOfName(added); index >= 0)
                FEditor.Categories.SetChecked(index, true);
        FillCategories(false);
        // Set by hand because FillCategories runs with FInitializing on, and the ChecksChanged
        // handler ignores changes during that time.
        FEditor.CategoriesModified = true;
        EditingEvent();
        if (!FEditor.Categories.CheckedNames().isEmpty())
            FCategories->setFocus();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, 105);
    }
}

// Loads the editor and fills the General page, then decides which tabs to show. FInitializing
// stays set throughout so that filling the controls does not enable Apply, and both ways out clear
// it again.
void TFormEditItemProperties::DlgConfigInitialize()
{
    FInitializing = true;
    // The Locks page is read again the next time it is opened.
    FLocksLoaded = false;
    Pages()->setCurrentIndex(PageGeneral);
    try {
        FEditor.Load(FRelshipIds);
        const bool single = FEditor.IsSingle();
        setWindowTitle(FEditor.Caption);
        FDescription->setPlainText(FEditor.Description);
        FNamePanel->setVisible(single);
        FLocationsPanel->setVisible(single);
        FDescriptionPanel->setVisible(single);
        // Several items: the panels left keep to the top.
        if (auto* general = qobject_cast<QVBoxLayout*>(FGeneral->layout()))
            general->setStretch(general->count() - 1, single ? 0 : 1);
        FCount->setVisible(!single);
        FCount->setText(FEditor.CountText);
        FName->setText(FEditor.Name);
        const QIcon picture
            = single && !FEditor.ImageEntityId.isEmpty() ? OxItemIcon(FEditor.ItemType, FEditor.ImageEntityId) : QIcon();
        FImage->setPixmap(picture.pixmap(32, 32));
        FImage->setVisible(!picture.isNull());
        FLocations->clear();
        for (const QString& location : FEditor.Locations)
            new QTreeWidgetItem(FLocations, { location });
        // The third state is offered only when the loaded setting is mixed; otherwise a click just
        // switches between on and off. DlgConfigUpdate turns a box still partly checked back into
        // orsGrayed.
        FReadOnly->setTristate(FEditor.ReadOnly == orsGrayed);
        FReadOnly->setCheckState(FEditor.ReadOnly == orsGrayed ? Qt::PartiallyChecked
                : FEditor.ReadOnly == orsChecked               ? Qt::Checked
                                                               : Qt::Unchecked);
        FApplyRO->setChecked(false);
        FApplyRO->setEnabled(FEditor.ApplyROEnabled());
        FillCategories(false);
        FMultiple->setVisible(FEditor.MultipleCategories);
        // The label and the combo box share a cell, so the label has to be raised to be seen.
        if (FEditor.MultipleCategories)
            FMultiple->raise();
        Pages()->setTabVisible(PageSecurity, FEditor.SecurityTab);
        Pages()->setTabVisible(PageLocks, FEditor.LocksTab);
        Pages()->setTabVisible(PageCAttribs, FEditor.ReadAccessTabs);
        Pages()->setTabVisible(PageKeywords, FEditor.ReadAccessTabs);
        // The form is built once and only for a single readable item, so a repeated initialisation
        // keeps the existing one. If the item is not found, the page stays empty.
        if (single && FEditor.ReadAccessTabs && !FKeywordForm) {
            auto item = FindItem(*FEditor.ItemIds().GetItem(0));
            if (item) {
                FKeywordForm = TFormOxBase::Create<TFormKeywordEdit>(FKeywordsPage);
                // Turns the form from a window of its own into a child of the page. Changing the
                // window flags hides a widget, hence the show() after it has been put into the
                // layout. The other embedded forms follow the same steps.
                FKeywordForm->setWindowFlags(Qt::Widget);
                FKeywordForm->SetItem(item->GetAllReposContext(), item->GetInfoSvcs(), item->GetId(), FEditor.Name);
                FKeywordsPage->layout()->addWidget(FKeywordForm);
                FKeywordForm->show();
                connect(FKeywordForm, &TFormKeywordEdit::AfterContentChange, this, [this] { Changed(); });
                // OK waits while a new keyword is typed but not added.
                if (auto* typed = FKeywordForm->findChild<QLineEdit*>(QStringLiteral("NewKeywordEdit"))) {
                    // Typing "abc" on the Keywords page disables OK; clearing the text or moving
                    // to another page enables it again. Both the text and the current page count,
                    // so both signals are connected.
                    const auto update = [this, typed] {
                        FOkButton->setEnabled(Pages()->currentIndex() != PageKeywords || typed->text().isEmpty());
                    };
                    connect(typed, &QLineEdit::textChanged, this, update);
                    connect(Pages(), &QTabWidget::currentChanged, this, update);
                }
            }
        }
        if (PlugIn) {
            PlugIn->SetHost(this);
            PlugIn->SetOnModified([this](IOxItemPropertiesEditorPlugIn*) { Changed(); });
            // Despite its name, SetItemIds is given the relationship ids; the item ids go through
            // SetEditData. Both are pointers to lists held by this dialog and its editor, not
            // separate lists, and they are passed after FEditor.Load has run.
            PlugIn->SetItemIds(&FRelshipIds);
            PlugIn->SetEditData(&FEditor.ItemIds());
            PlugIn->AddPages(Pages());
        }
    } catch (const std::exception& error) {
        FInitializing = false;
        ShowExceptionMessage(error, 57);
        // The cancel is posted to the event loop, so the dialog closes after this handler has
        // returned and not in the middle of its initialisation.
        QTimer::singleShot(0, this, [this] { SetModalResult(mrCancel); });
        return;
    }
    FInitializing = false;
}

// Checks the name and the rest before an update. The editor may change the name while validating,
// so it is written back to the box; setText does not emit textEdited, so this does not count as a
// user edit.
void TFormEditItemProperties::DlgConfigValidate(bool& allow)
{
    FEditor.Name = FName->text();
    bool cancel = false;
    allow = FEditor.Validate(cancel);
    FName->setText(FEditor.Name);
    // The editor can ask for the whole dialog to be closed, separately from allow. The result is
    // set once this handler has returned.
    if (cancel)
        QTimer::singleShot(0, this, [this] { SetModalResult(mrCancel); });
    // The plug-in is consulted only when the editor has agreed, and can then still refuse.
    if (allow && PlugIn)
        allow = PlugIn->DlgConfigValidate();
}

// Gathers the values of the General page, gives the editor callbacks for the other pages, and
// leaves it to FEditor.Update to save. The callbacks have to be in place before that call.
void TFormEditItemProperties::DlgConfigUpdate()
{
    FEditor.Name = FName->text();
    FEditor.Description = FDescription->toPlainText();
    FEditor.ReadOnly = FReadOnly->checkState() == Qt::PartiallyChecked ? orsGrayed
        : FReadOnly->isChecked()                                       ? orsChecked
                                                                       : orsUnchecked;
    FEditor.ApplyROToSubitems = FApplyRO->isChecked();
    // If two items differ in their categories and the user changed none, the checks are not read
    // here, as they do not stand for a choice made for both items.
    if (!FEditor.MultipleCategories || FEditor.CategoriesModified)
        ReadCategories();
    // The callbacks check their form when called, because a page that was never opened has none
    // and so nothing to store. Keywords are also skipped when unmodified.
    FEditor.StoreCAttribValues = [this] {
        if (FCAttribForm)
            FCAttribForm->StoreAttributes();
    };
    FEditor.WriteSecurity = [this] {
        if (FSecurityForm)
            FSecurityForm->WriteSecurity();
    };
    FEditor.StoreKeywords = [this] {
        if (FKeywordForm && FKeywordForm->IsModified())
            FKeywordForm->StoreKeywords();
    };
    FEditor.PlugInUpdate = [this] {
        if (PlugIn)
            PlugIn->DlgConfigUpdate();
    };
    // Set on success and not cleared here, so an earlier successful Apply still counts after a
    // later update that returns false.
    if (FEditor.Update())
        FCommitted = true;
}

// Creates the form of a page when it is first opened. The plug-in is asked first, so a refused
// change creates nothing. An exception is shown without refusing the change, so the page opens
// with whatever was built by then.
void TFormEditItemProperties::DlgConfigPageChanging(int oldPage, int newPage, bool& allow)
{
    if (FInitializing)
        return;
    if (PlugIn) {
        PlugIn->DlgConfigPageChanging(oldPage, newPage, allow);
        if (!allow)
            return;
    }
    try {
        // Later visits keep the existing form, and with it the permissions edited but not yet
        // saved. It gets its OnChange handler before it is loaded.
        if (newPage == PageSecurity && !FSecurityForm) {
            FSecurityForm = TFormOxBase::Create<TFormEditItemSecurity>(FSecurityPage);
            FSecurityForm->setWindowFlags(Qt::Widget);
            FSecurityForm->OnChange = [this] { Changed(); };
            FSecurityPage->layout()->addWidget(FSecurityForm);
            FSecurityForm->show();
            FSecurityForm->Show(FRelshipIds);
        } else if (newPage == PageCAttribs && !FCAttribForm) {
            // The attributes shown are those of the first relationship's item, even with several
            // selected. If that item is not found, no form is created, and the next visit to the
            // page tries again.
            auto relationship = FindRelship(*FRelshipIds.GetItem(0));
            auto item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
            if (item) {
                FCAttribForm = TFormOxBase::Create<TFormItemCAttribValues>(FCAttribPage);
                FCAttribForm->setWindowFlags(Qt::Widget);
                FCAttribForm->OnQueryReadOnly = [](TFormItemCAttribValues*, bool& readOnly) { readOnly = false; };
                FCAttribForm->SetItem(
                    item->GetAllReposContext(), item->GetInfoSvcs(), item->GetId(), relationship->GetCaption());
                FCAttribPage->layout()->addWidget(FCAttribForm);
                FCAttribForm->show();
                FCAttribForm->ScheduleExpandAll();
                connect(FCAttribForm, &TFormItemCAttribValues::AfterContentChange, this, [this] { Changed(); });
            }
        } else if (newPage == PageLocks && !FLocksLoaded) {
            FillLocks();
        }
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, 57);
    }
}

// Shows the locks and sets the buttons to match. It first assumes the user has no lock, which
// leaves Lock and Checkout enabled and the path empty, and changes this only if a lock of the
// user's own is found.
void TFormEditItemProperties::FillLocks()
{
    FLocalPath->clear();
    FLocalPath->setEnabled(false);
    FLocks->clear();
    // The buttons that need a lock of one's own: Open, Unlock, Checkin and Undo Checkout. The
    // remaining 1 and 3, Lock and Checkout, are enabled in the opposite case, so no button is
    // enabled in both.
    const QList<int> own { 0, 2, 4, 5 };
    for (int i = 0; i < FLockButtons.size(); ++i)
        FLockButtons[i]->setEnabled(!own.contains(i));
    int ownRow = -1;
    // ReadLocks reports the user's own row through its argument, and -1 means none. The call is
    // made once, before the first pass of the loop, so the value is known by the check that
    // follows.
    for (const TOxItemPropsLock& lock : FEditor.ReadLocks(ownRow))
        new QTreeWidgetItem(FLocks, { lock.UserName, lock.When, lock.Comment });
    if (ownRow >= 0) {
        const QList<TOxItemPropsLock> rows = FEditor.ReadLocks(ownRow);
        FLocalPath->setEnabled(true);
        FLocalPath->setText(rows.at(ownRow).ContentFilePath);
        for (int i = 0; i < FLockButtons.size(); ++i)
            FLockButtons[i]->setEnabled(own.contains(i));
    }
    FLocksLoaded = true;
}

// Cancelling is allowed by default; the plug-in gets the flag already set to true and may withdraw
// it.
void TFormEditItemProperties::DlgConfigCancel(bool& allow)
{
    allow = true;
    if (PlugIn)
        PlugIn->DlgConfigCancel(allow);
}

// Shows the dialog modally and returns true only if it closed with mrOk. The plug-in and the
// relationships are set before ShowModal because initialisation uses both.
bool OxShowItemPropertiesDialog(
    QWidget* owner, const TOxRQIdList& relshipIds, const std::shared_ptr<IOxItemPropertiesEditorPlugIn>& plugIn)
{
    std::unique_ptr<TFormEditItemProperties> form(TFormOxBase::Create<TFormEditItemProperties>(owner));
    form->PlugIn = plugIn;
    form->SetRelships(relshipIds);
    return form->ShowModal() == mrOk;
}

#include "moc_OxFormEditItemProperties.cpp"
