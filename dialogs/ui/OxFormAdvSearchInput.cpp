/*
 * Lets the user choose an item type, repositories and a location, build criteria one at a time and
 * run the search with a progress form. FSession holds the search itself, and the widgets are
 * redrawn from it: ShowScope for the upper part, ShowRows for the criteria list. The criterium
 * being built lives in the form until InsertCriterium validates, encodes and moves it into the
 * rows. InitializeForm has to build the controls before the form is shown, because showEvent loads
 * the session into them. Hiding or closing writes changes back unless FDiscard is set.
 */
#include "OxFormAdvSearchInput.h"

#include "OxDataModule.h"
#include "OxFormCvItemList.h"
#include "OxFormKOBrowser.h"
#include "OxFormSimpleProgress.h"
#include "OxLocalize.h"
#include "OxUAdvSearchRowsModel.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvCommaText.h"
#include "OxUCvServices.h"
#include "OxUDebugLog.h"
#include "OxUItemCAttribValuesModel.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUSearchCommandsUi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Milliseconds between refreshes of the pending request count while the form is open.
constexpr int QueueCheckMs = 2000;
constexpr int ShowDelay = 2000;
constexpr int MinShowDuration = 2000;
constexpr int HelpContext = 10;

// A combo box whose list is a menu of ours: opening it asks for the menu.
class TOxMenuComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> OnPopup;
    void showPopup() override
    {
        // The base showPopup is not called, so the combo's own list stays closed. The zero timer
        // runs the callback from the event loop, after the click has been handled, and drops it if
        // the box is destroyed first.
        if (OnPopup)
            QTimer::singleShot(0, this, OnPopup);
    }
};

// Qt menus read a single ampersand as a shortcut mark, so "R&D" is passed as "R&&D" to be shown as
// "R&D".
QString DoubledAmpersands(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace

// Connects a search run to the result lists and the progress form. The closures hold plain
// pointers, so the sink must not be used after either object is gone. The lists may be null:
// result ids are then dropped and reported as accepted. The form must not be null.
TOxAdvSearchSink OxAdvSearchListSink(
    TOxSearchResultLists* lists, TFormSimpleProgress* form, const std::function<bool()>& cancelled)
{
    TOxAdvSearchSink sink;
    sink.OnBeginResults = [lists] {
        if (lists)
            lists->BeginSearchResults();
    };
    sink.OnEndResults = [lists] {
        if (lists)
            lists->EndSearchResults();
    };
    sink.OnRepository = [form](const QString& caption) {
        form->setWindowTitle(caption);
        // Progress starts again for each repository announced, on a scale of 100 because
        // OnPosition reports percentages.
        form->Reset(100);
    };
    sink.OnPosition = [form](int percent) { form->SetProgress(percent, 100); };
    // Either source ends the run: the caller's function, which may be empty, or the progress
    // form's own state.
    sink.IsCancelled = [cancelled, form] { return (cancelled && cancelled()) || form->IsCancelled(); };
    sink.OnResults = [lists, form](const QString&, const QList<TOxRQId>& ids) {
        return !lists || lists->ShowSearchResults(ids, form);
    };
    // -1 stands for "no count", when there are no lists or they hold no results object; 0 remains
    // a real, empty result.
    sink.ResultCount
        = [lists] { return lists && lists->SearchResults() ? lists->SearchResults()->GetItemCount() : -1; };
    // Moved to y = -10000 instead of hidden, so for Qt the form is still visible and its x
    // position is kept.
    sink.OnHideProgress = [form] { form->move(form->x(), -10000); };
    return sink;
}

// The initializer of FModel uses FSession.Rows, so the class must declare FSession before FModel;
// the order written here does not decide it.
TFormAdvSearchInput::TFormAdvSearchInput(QWidget* parent)
    : TFormOxBase(parent)
    , FModel(new TOxAdvSearchRowsModel(FSession.Rows, this))
{
    setObjectName(QStringLiteral("FormAdvSearchInput"));
    // Its own task-bar entry, freed when closed.
    setWindowFlags(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // Through these two callbacks the session can ask whether the builder holds a criterium ready
    // to insert, and have it inserted. The second returns false when the value was refused, with
    // the message already shown.
    FSession.BuilderPending = [this] { return CanInsertCriterium(); };
    FSession.InsertFromBuilder = [this] { return InsertCriterium(); };
}

TFormAdvSearchInput::~TFormAdvSearchInput()
{
    DebugLog(QStringLiteral("TFormAdvSearchInput.FormDestroy begin"), 4);
    DebugLog(QStringLiteral("TFormAdvSearchInput.FormDestroy end"), 4);
}

void TFormAdvSearchInput::InitializeForm()
{
    BuildControls();
    setWindowTitle(FSession.Caption);
}

void TFormAdvSearchInput::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* description = new QLabel(
        QStringLiteral("Enter the search criteria, and then click the \"Find Now\" button to begin searching.\n"
                       "When entering dates and times, use the format matching your computer's settings."),
        this);
    description->setWordWrap(true);
    layout->addWidget(description);

    // Where and for what.
    auto* scope = new QGroupBox(QStringLiteral("Select what to look for and where to look"), this);
    auto* scopeGrid = new QGridLayout(scope);
    FItemType = new QComboBox(scope);
    FItemType->setObjectName(QStringLiteral("cboItemType"));
    // FSession.ItemTypeIndex is an index into this box, so it depends on the order in which the
    // entries are added.
    for (const TOxAdvSearchItemTypeEntry& entry : AdvSearchItemTypes())
        FItemType->addItem(entry.Caption, entry.ItemType);
    auto* lookFor = new QLabel(QStringLiteral("Look for:"), scope);
    lookFor->setBuddy(FItemType);
    scopeGrid->addWidget(lookFor, 0, 0);
    scopeGrid->addWidget(FItemType, 0, 1);
    FRepositories = new QListWidget(scope);
    FRepositories->setObjectName(QStringLiteral("lbRepositories"));
    FRepositories->setMaximumHeight(90);
    scopeGrid->addWidget(new QLabel(QStringLiteral("In Repository:"), scope), 1, 0, Qt::AlignTop);
    scopeGrid->addWidget(FRepositories, 1, 1);
    FUnder = new QLabel(scope);
    FUnder->setObjectName(QStringLiteral("pnlUnder"));
    FUnder->setFrameShape(QFrame::StyledPanel);
    FUnder->setTextFormat(Qt::PlainText);
    FBrowse = new QToolButton(scope);
    FBrowse->setObjectName(QStringLiteral("btnBrowse"));
    FBrowse->setText(QStringLiteral("..."));
    FBrowse->setToolTip(QStringLiteral("Browse"));
    FLookInCurrent = new QPushButton(QStringLiteral("Look in my current location"), scope);
    FLookInCurrent->setObjectName(QStringLiteral("btnLookInCurrent"));
    auto* under = new QHBoxLayout;
    under->addWidget(FUnder, 1);
    under->addWidget(FBrowse);
    under->addWidget(FLookInCurrent);
    scopeGrid->addWidget(new QLabel(QStringLiteral("Under:"), scope), 2, 0);
    scopeGrid->addLayout(under, 2, 1);
    layout->addWidget(scope);

    // The builder.
    auto* builder = new QGroupBox(QStringLiteral("Build a Single Search Criterium"), this);
    auto* builderRow = new QHBoxLayout(builder);
    auto* fieldBox = new TOxMenuComboBox(builder);
    fieldBox->OnPopup = [this] { ShowFieldMenu(); };
    FFieldBox = fieldBox;
    FFieldBox->setObjectName(QStringLiteral("cboField"));
    FFieldBox->setMinimumWidth(160);
    auto* conditionBox = new TOxMenuComboBox(builder);
    conditionBox->OnPopup = [this] { ShowConditionMenu(); };
    FConditionBox = conditionBox;
    FConditionBox->setObjectName(QStringLiteral("cboCondition"));
    FConditionBox->setMinimumWidth(160);
    FValueEdit = new QLineEdit(builder);
    FValueEdit->setObjectName(QStringLiteral("edValue"));
    FValueList = new QComboBox(builder);
    FValueList->setObjectName(QStringLiteral("cboValue"));
    // Editable so that EditRow can show a stored value that is no longer among the listed ones.
    FValueList->setEditable(true);
    FValueList->hide();
    FInsert = new QPushButton(QStringLiteral("&Insert into List"), builder);
    FInsert->setObjectName(QStringLiteral("btnInsert"));
    FInsertSubExpr = new QPushButton(QStringLiteral("Insert (...) into List"), builder);
    FInsertSubExpr->setObjectName(QStringLiteral("btnInsertSubExpr"));
    builderRow->addWidget(FFieldBox);
    builderRow->addWidget(FConditionBox);
    builderRow->addWidget(FValueEdit, 1);
    builderRow->addWidget(FValueList, 1);
    builderRow->addWidget(FInsert);
    builderRow->addWidget(FInsertSubExpr);
    layout->addWidget(builder);

    // The rows and their buttons.
    auto* listRow = new QHBoxLayout;
    FListStack = new QStackedWidget(this);
    auto* empty = new QLabel(QStringLiteral(" <Add criteria to this list from builder above.>"), FListStack);
    empty->setObjectName(QStringLiteral("pnlCriteriaEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    FCriteria = new QTreeView(FListStack);
    FCriteria->setObjectName(QStringLiteral("lvCriteria"));
    FCriteria->setModel(FModel);
    FCriteria->setRootIsDecorated(false);
    FCriteria->setHeaderHidden(true);
    FCriteria->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FCriteria->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows are not edited in place: a double click, handled below, moves the criterium back to the
    // builder.
    FCriteria->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FCriteria->header()->setStretchLastSection(false);
    // The condition column takes the spare width, while ShowRows fits the other columns to their
    // contents.
    FCriteria->header()->setSectionResizeMode(TOxAdvSearchRowsModel::colCondition, QHeaderView::Stretch);
    // The page order matters: ShowRows selects page 0, the hint, for an empty list and page 1, the
    // tree, otherwise.
    FListStack->addWidget(empty);
    FListStack->addWidget(FCriteria);
    listRow->addWidget(FListStack, 1);
    auto* rowButtons = new QVBoxLayout;
    FDelete = new QPushButton(QStringLiteral("&Delete"), this);
    FDelete->setObjectName(QStringLiteral("btnDelete"));
    FEdit = new QPushButton(QStringLiteral("&Edit"), this);
    FEdit->setObjectName(QStringLiteral("btnEdit"));
    FMoveUp = new QToolButton(this);
    FMoveUp->setObjectName(QStringLiteral("btnMoveUp"));
    FMoveUp->setArrowType(Qt::UpArrow);
    FMoveUp->setToolTip(QStringLiteral("Move criteria up"));
    FMoveDown = new QToolButton(this);
    FMoveDown->setObjectName(QStringLiteral("btnMoveDown"));
    FMoveDown->setArrowType(Qt::DownArrow);
    FMoveDown->setToolTip(QStringLiteral("Move criteria down"));
    FFindNow = new QPushButton(QStringLiteral("&Find Now"), this);
    FFindNow->setObjectName(QStringLiteral("btnFindNow"));
    auto* moves = new QHBoxLayout;
    moves->addWidget(FMoveUp);
    moves->addWidget(FMoveDown);
    rowButtons->addWidget(FDelete);
    rowButtons->addWidget(FEdit);
    rowButtons->addLayout(moves);
    rowButtons->addStretch(1);
    rowButtons->addWidget(FFindNow);
    listRow->addLayout(rowButtons);
    layout->addLayout(listRow, 1);

    FPending = new QLabel(QStringLiteral("Number of pending index requests:"), this);
    FPending->setObjectName(QStringLiteral("lblPending"));
    layout->addWidget(FPending);

    auto* bottom = new QHBoxLayout;
    FHelp = new QPushButton(GetLocalizedText(4, QStringLiteral("&Help")), this);
    FHelp->setObjectName(QStringLiteral("btnHelp"));
    FHelp->hide();
    FSaveAs = new QPushButton(QStringLiteral("Save &As..."), this);
    FSaveAs->setObjectName(QStringLiteral("btnSaveAs"));
    FNewSearch = new QPushButton(QStringLiteral("&New Search"), this);
    FNewSearch->setObjectName(QStringLiteral("btnNewSearch"));
    FClose = new QPushButton(GetLocalizedText(2, QStringLiteral("&Close")), this);
    FClose->setObjectName(QStringLiteral("btnClose"));
    FCancel = new QPushButton(GetLocalizedText(3, QStringLiteral("&Cancel")), this);
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(FHelp);
    bottom->addStretch(1);
    bottom->addWidget(FSaveAs);
    bottom->addWidget(FNewSearch);
    bottom->addWidget(FClose);
    bottom->addWidget(FCancel);
    layout->addLayout(bottom);

    FFieldMenu = new QMenu(this);
    FFieldMenu->setObjectName(QStringLiteral("pmFields"));
    BuildFieldMenu();
    FConditionMenu = new QMenu(this);
    FConditionMenu->setObjectName(QStringLiteral("pmConditions"));
    FJoinMenu = new QMenu(this);
    FJoinMenu->setObjectName(QStringLiteral("pmJoinOp"));
    // RowClicked finds these two actions by position, so "and" must stay first and "or" second in
    // the menu.
    QAction* andAction = FJoinMenu->addAction(FSession.Rows.AndText);
    andAction->setObjectName(QStringLiteral("miAnd"));
    andAction->setCheckable(true);
    QAction* orAction = FJoinMenu->addAction(FSession.Rows.OrText);
    orAction->setObjectName(QStringLiteral("miOr"));
    orAction->setCheckable(true);
    connect(andAction, &QAction::triggered, this, [this] { SetSelectedJoinOp(true); });
    connect(orAction, &QAction::triggered, this, [this] { SetSelectedJoinOp(false); });

    FQueueCheck = new QTimer(this);
    FQueueCheck->setInterval(QueueCheckMs);
    // A round is skipped while the form is hidden or disabled, while a search runs, and when the
    // data module is absent or the application is exiting. DM1() is tested before it is used.
    connect(FQueueCheck, &QTimer::timeout, this, [this] {
        if (isVisible() && isEnabled() && !FRunning && DM1() && DM1()->GetAppState() != apsExiting)
            UpdatePending();
    });

    // Connected after the item types were added: the first addItem moves the current index from -1
    // to 0, which would otherwise reach ItemTypeChosen and mark the session as modified.
    connect(FItemType, &QComboBox::currentIndexChanged, this, &TFormAdvSearchInput::ItemTypeChosen);
    connect(FRepositories, &QListWidget::itemChanged, this, [this] { RepositoryChecked(); });
    connect(FLookInCurrent, &QPushButton::clicked, this, [this] {
        try {
            FSession.LookInCurrentLocation();
            ShowScope();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error, HelpContext);
        }
    });
    connect(FBrowse, &QToolButton::clicked, this, &TFormAdvSearchInput::Browse);
    connect(FValueEdit, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    // The Return key does not pass through the Insert button, so the condition that enables the
    // button is tested again here.
    connect(FValueEdit, &QLineEdit::returnPressed, this, [this] {
        if (CanInsertCriterium())
            InsertCriterium();
    });
    connect(FValueList, &QComboBox::currentTextChanged, this, [this] { UpdateActions(); });
    connect(FInsert, &QPushButton::clicked, this, [this] { InsertCriterium(); });
    connect(FInsertSubExpr, &QPushButton::clicked, this, [this] {
        ChangeRows([this] { FSession.Rows.InsertSubExpr(InsertPosition()); });
        FSession.Modified = true;
    });
    connect(FDelete, &QPushButton::clicked, this, &TFormAdvSearchInput::DeleteRows);
    connect(FEdit, &QPushButton::clicked, this, &TFormAdvSearchInput::EditRow);
    connect(FCriteria, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        // value() yields a default row when the index is out of range, so Kind can be read without
        // a bounds check. The selection is then cut down to the clicked row, because EditRow works
        // on exactly one.
        if (index.isValid() && FSession.Rows.Rows.value(index.row()).Kind == arkCriterium) {
            SelectRows({ index.row() });
            EditRow();
        }
    });
    connect(FCriteria, &QTreeView::clicked, this, &TFormAdvSearchInput::RowClicked);
    connect(FCriteria->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
    connect(FMoveUp, &QToolButton::clicked, this, [this] { MoveRows(true); });
    connect(FMoveDown, &QToolButton::clicked, this, [this] { MoveRows(false); });
    connect(FFindNow, &QPushButton::clicked, this, &TFormAdvSearchInput::FindNow);
    connect(FSaveAs, &QPushButton::clicked, this, &TFormAdvSearchInput::SaveAs);
    connect(FNewSearch, &QPushButton::clicked, this, &TFormAdvSearchInput::NewSearch);
    connect(FClose, &QPushButton::clicked, this, [this] {
        setResult(mrOk);
        close();
    });
    connect(FCancel, &QPushButton::clicked, this, [this] {
        // Set before close(), since closeEvent and hideEvent look at it to decide whether to write
        // the session back.
        FDiscard = true;
        setResult(mrCancel);
        close();
    });
    resize(720, 560);
}

void TFormAdvSearchInput::BuildFieldMenu()
{
    // Each inner list becomes one block of the menu, with a separator in front of every block but
    // the first. The numbers are the field ids that ChooseField receives.
    auto addFields = [this](QMenu* menu, std::initializer_list<std::initializer_list<int>> groups) {
        bool first = true;
        for (const auto& group : groups) {
            if (!first)
                menu->addSeparator();
            first = false;
            for (const int field : group) {
                QAction* action = menu->addAction(DoubledAmpersands(FieldNameToStr(field, QString())));
                // The name is not unique across the whole menu: field 1 stands in six submenus and
                // gives six actions called miField1, so a lookup by name has to start from one
                // submenu.
                action->setObjectName(QStringLiteral("miField%1").arg(field));
                connect(action, &QAction::triggered, this, [this, field] { ChooseField(field); });
            }
        }
    };
    addFields(FFieldMenu->addMenu(QStringLiteral("All File Fields")), { { 1, 0, 9, 10, 2, 3, 33, 11 }, { 6, 7, 8 } });
    addFields(FFieldMenu->addMenu(QStringLiteral("All Note Fields")), { { 1, 0, 9, 10, 2, 3, 33 }, { 6, 7, 8 } });
    addFields(FFieldMenu->addMenu(QStringLiteral("All Email Fields")),
        { { 1, 0, 2, 3, 33 }, { 26, 27, 28, 29, 30, 31, 32 } });
    addFields(FFieldMenu->addMenu(QStringLiteral("All Discussion Posting Fields")), { { 1, 0, 2, 3, 33 }, { 26, 28 } });
    addFields(FFieldMenu->addMenu(QStringLiteral("All Task Fields")), { { 1, 2, 3, 33 }, { 12, 13, 14, 15, 16, 17 } });
    FFieldMenu->addSeparator();
    QMenu* text = FFieldMenu->addMenu(QStringLiteral("Text Fields"));
    text->setObjectName(QStringLiteral("pmTextFields"));
    addFields(text, { { 1, 0, 9, 10, 2, 3, 33 } });
    QMenu* attributes = FFieldMenu->addMenu(QStringLiteral("Custom Attributes"));
    const std::pair<const char*, int> attributeMenus[]
        = { { "All Custom Attributes", 255 }, { "Boolean Attributes", 1 }, { "Integer Attributes", 2 },
              { "Text Attributes", 4 }, { "Date and Time Attributes", 8 }, { "Date Attributes", 16 },
              { "Time Attributes", 32 }, { "Floating Point Attributes", 64 }, { "Monetary Attributes", 128 } };
    // The number is a mask with one bit per value type: 4 is bit 2 and admits type 2, while 255
    // admits types 0 to 7. The submenus are filled when they are about to open, because their
    // content depends on the location chosen by then.
    for (const auto& [caption, mask] : attributeMenus) {
        QMenu* menu = attributes->addMenu(QString::fromLatin1(caption));
        connect(menu, &QMenu::aboutToShow, this, [this, menu, mask = mask] { FillCAttribMenu(menu, mask); });
    }
    // Four blocks of 2, 3, 2 and 2 fields make nine actions with three separators between them.
    addFields(
        FFieldMenu->addMenu(QStringLiteral("Date and Time Fields")), { { 4, 5 }, { 6, 7, 8 }, { 12, 13 }, { 26, 27 } });
}

// Rebuilds one attribute submenu from the repository of the current search location. The old
// actions are cleared first, so without a location, a controller or its services the menu ends up
// empty instead of showing another repository's attributes.
void TFormAdvSearchInput::FillCAttribMenu(QMenu* menu, int mask)
{
    menu->clear();
    if (FSession.LookUnderItem.ReposId.isEmpty())
        return;
    try {
        TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
        TOxInfoSvcs* infoSvcs = controller ? controller->FindInfoSvcs(FSession.LookUnderItem.ReposId) : nullptr;
        if (!infoSvcs)
            return;
        TOxCAttribTypesMgr types(MainCmdContext(), infoSvcs);
        types.Load();
        QList<std::pair<QString, int>> entries;
        for (int i = 0; i < types.GetCount(); ++i) {
            const TOxCAttribTypeInfo* info = types.GetInfo(i);
            // Types above 7 have no bit in the masks used here, and testing for them first also
            // keeps the shift small. With mask 64, for example, type 6 passes because 1 << 6 is
            // 64.
            if (info->ValueType > 7 || !(mask & (1 << info->ValueType)))
                continue;
            // Names that differ only in case become one entry, and the first one loaded wins. The
            // mask is applied before this, so a type left out of this menu cannot displace one
            // that belongs in it.
            if (std::none_of(entries.cbegin(), entries.cend(),
                    [&](const auto& entry) { return entry.first.compare(info->Name, Qt::CaseInsensitive) == 0; }))
                entries << std::pair { info->Name, int(info->ValueType) };
        }
        std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
        for (const auto& [name, valueType] : entries) {
            QAction* action = menu->addAction(DoubledAmpersands(name));
            // The action carries the plain name, not the caption with doubled ampersands, because
            // ChooseField keeps it as the attribute's name for the criterium.
            connect(action, &QAction::triggered, this, [this, name = name, valueType = valueType] {
                ChooseField(AdvSearchFieldOfCAttribValueType(valueType), name);
            });
        }
    } catch (const std::exception&) {
        // A menu that could not be filled stays as far as it got.
    }
}

void TFormAdvSearchInput::ShowFieldMenu()
{
    FValueList->hide();
    FValueEdit->show();
    FFieldMenu->popup(FFieldBox->mapToGlobal(QPoint(0, FFieldBox->height())));
}

void TFormAdvSearchInput::ShowConditionMenu()
{
    FConditionMenu->clear();
    // Offers the conditions that fit the current field, so the menu is rebuilt at each opening.
    // ResetBuilder disables the box when it clears the field.
    for (const quint8 condition : AdvSearchConditionSet(FField)) {
        QAction* action = FConditionMenu->addAction(ConditionMenuText(condition));
        action->setObjectName(QStringLiteral("miCondition%1").arg(condition));
        connect(action, &QAction::triggered, this, [this, condition] { ChooseCondition(condition); });
    }
    FConditionMenu->popup(FConditionBox->mapToGlobal(QPoint(0, FConditionBox->height())));
}

void TFormAdvSearchInput::ChooseField(int field, const QString& attributeCaption)
{
    FField = field;
    // Kept for attribute fields and emptied for the others, so the name of an earlier attribute
    // cannot end up in a criterium on a built-in field. It must be set before ChooseCondition,
    // which reads it through RestrictedValues.
    FCAField = IsCAttribSearchField(field) ? attributeCaption : QString();
    // The box holds just the chosen field as its single entry; the choice itself is offered by the
    // menu.
    FFieldBox->clear();
    FFieldBox->addItem(FieldNameToStr(field, FCAField), field);
    FConditionBox->setEnabled(true);
    FValueEdit->clear();
    FValueEdit->setEnabled(false);
    ChooseCondition(AdvSearchDefaultCondition(field));
    // The default value goes in after ChooseCondition, which clears the edit and would wipe it
    // out.
    const QString value = AdvSearchDefaultValue(field);
    if (!value.isEmpty())
        FValueEdit->setText(value);
    // EditRow also comes through here to refill the builder, with FFilling set, and marks the
    // session as modified itself.
    if (!FFilling)
        FSession.Modified = true;
}

// Sets the condition and prepares the matching input: a disabled edit when no value is needed, a
// list when the attribute restricts its values, a free edit otherwise. A value entered earlier is
// lost in every case.
void TFormAdvSearchInput::ChooseCondition(int condition)
{
    FCondition = condition;
    FConditionBox->clear();
    FConditionBox->addItem(ConditionToStr(condition), condition);
    FValueList->hide();
    FValueEdit->show();
    FValueEdit->clear();
    FValueEdit->setEnabled(AdvSearchConditionTakesValue(condition));
    // Finding the allowed values loads the attribute types, so it is done only for a condition
    // that takes a value.
    const QStringList allowed = FValueEdit->isEnabled() ? RestrictedValues() : QStringList();
    if (!allowed.isEmpty()) {
        // The attribute allows only its listed values: they replace the edit.
        FValueList->clear();
        FValueList->addItems(allowed);
        // Adding items to an empty combo box selects the first one. Index -1 undoes that and
        // leaves the text empty, so CanInsertCriterium stays false until the user picks or types a
        // value.
        FValueList->setCurrentIndex(-1);
        FValueEdit->hide();
        FValueList->show();
        FValueList->setFocus();
    } else if (FValueEdit->isEnabled())
        FValueEdit->setFocus();
    UpdateActions();
}

// Returns the allowed values of the current attribute in display form. The list is empty for a
// built-in field, with no repository selected, for an unrestricted attribute and after an
// exception; the caller then keeps the plain edit. With several repositories selected, the first
// one decides.
QStringList TFormAdvSearchInput::RestrictedValues() const
{
    if (!IsCAttribSearchField(FField) || FSession.SelectedIds.isEmpty())
        return {};
    try {
        TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
        TOxInfoSvcs* infoSvcs = controller ? controller->FindInfoSvcs(FSession.SelectedIds.first()) : nullptr;
        if (!infoSvcs)
            return {};
        TOxCAttribTypesMgr types(MainCmdContext(), infoSvcs);
        types.Load();
        for (int i = 0; i < types.GetCount(); ++i) {
            const TOxCAttribTypeInfo* info = types.GetInfo(i);
            // The name is compared with regard to case here. A type of the same name without a
            // restriction is passed over, so a later one can still match.
            if (info->Name != FCAField || !info->RestrictValues)
                continue;
            QStringList shown;
            // The restricted values are kept as one comma text in stored form; each part is
            // converted for display, and InsertCriterium encodes the chosen one again.
            for (const QString& stored : OxSplitCommaText(info->RestrictedValues))
                shown << CAttribValueToDisplayText(info->ValueType, stored);
            return shown;
        }
    } catch (const std::exception&) {
        // Without its list the value is typed.
    }
    return {};
}

// Tells whether the builder is complete enough to try an insertion. It checks for a non-empty text
// and not for a valid one; validation follows in InsertCriterium.
bool TFormAdvSearchInput::CanInsertCriterium() const
{
    if (FField < 0 || FCondition < 0)
        return false;
    if (!AdvSearchConditionTakesValue(FCondition))
        return true;
    // isHidden() reports whether the list itself was hidden. isVisible() would also be false while
    // the whole form is off screen, and the wrong input would then be read.
    const QString text = !FValueList->isHidden() ? FValueList->currentText() : FValueEdit->text();
    return !text.isEmpty();
}

// Turns the builder's content into a row. A refused value or an exception returns false with a
// message, and the builder is not reset, so the user can correct the entry and try again.
bool TFormAdvSearchInput::InsertCriterium()
{
    try {
        const bool listed = !FValueList->isHidden();
        QString value = listed ? FValueList->currentText() : FValueEdit->text();
        QString message;
        const QLocale locale;
        if (!ValidateCriterium(FField, FCondition, value, locale, message)) {
            OxMessageDlg(message, mtError, mbOK);
            return false;
        }
        // Puts back whatever value holds after validation, so the user sees the same text that is
        // encoded next.
        if (listed)
            FValueList->setCurrentText(value);
        else
            FValueEdit->setText(value);
        QString stored;
        if (!EncodeValue(FField, FCondition, value, locale, stored, message)) {
            OxMessageDlg(message, mtError, mbOK);
            return false;
        }
        // The casts turn -1 into 255, so a field and a condition must have been chosen by now. The
        // Insert button and the Return key both depend on CanInsertCriterium for that.
        const TOxCvReposSearchSimpleCriterium criterium { quint8(FField), FCAField, quint8(FCondition), stored };
        // Takes the join operator that EditRow kept and empties the member in one step, so it goes
        // to this row and not to a later one as well. Coming after both checks, a refused value
        // leaves it in place for the next attempt.
        const QString join = std::exchange(FEditJoinOp, QString());
        const int position = InsertPosition();
        ChangeRows([&] { FSession.Rows.InsertCriterium(position, criterium, join); });
        ResetBuilder();
        FSession.Modified = true;
        FFindNow->setFocus();
        return true;
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, HelpContext);
        return false;
    }
}

// Empties the builder. The two -1 values mean "nothing chosen" and keep CanInsertCriterium false
// until the user picks a field again.
void TFormAdvSearchInput::ResetBuilder()
{
    FField = -1;
    FCAField.clear();
    FCondition = -1;
    FFieldBox->clear();
    FConditionBox->clear();
    FConditionBox->setEnabled(false);
    FValueList->clear();
    FValueList->hide();
    FValueEdit->clear();
    FValueEdit->setEnabled(false);
    FValueEdit->show();
    UpdateActions();
}

// New rows go in front of the topmost selected row, or at the end without a selection: with rows 2
// and 4 selected the result is 2, and with none of 5 rows selected it is 5.
int TFormAdvSearchInput::InsertPosition() const
{
    const QList<int> selected = SelectedRows();
    return selected.isEmpty() ? FSession.Rows.Count() : selected.first();
}

QList<int> TFormAdvSearchInput::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : FCriteria->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model promises no order, while the callers take first() as the topmost row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TFormAdvSearchInput::SelectRows(const QList<int>& rows)
{
    QItemSelection selection;
    // Rows outside the model are skipped, so the -1 that EditRow passes after removing the only
    // row selects nothing. The range spans all columns because selectedRows() reports a row only
    // when every column of it is selected.
    for (const int row : rows)
        if (row >= 0 && row < FModel->rowCount())
            selection.select(FModel->index(row, 0), FModel->index(row, TOxAdvSearchRowsModel::colCount - 1));
    FCriteria->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!rows.isEmpty()) {
        // NoUpdate moves the current row, where keyboard navigation starts, without touching the
        // selection just made.
        FCriteria->selectionModel()->setCurrentIndex(FModel->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
        FCriteria->scrollTo(FModel->index(rows.first(), 0));
    }
    UpdateActions();
}

// Row edits made by the form's actions pass through here: the model wraps the change so that the
// view can follow it, and ShowRows then adjusts the page, column widths and buttons. A caller that
// wants certain rows selected afterwards calls SelectRows itself.
void TFormAdvSearchInput::ChangeRows(const std::function<void()>& change)
{
    FModel->Change(change);
    ShowRows();
}

void TFormAdvSearchInput::ShowRows()
{
    const bool any = FSession.Rows.Count() > 0;
    FListStack->setCurrentIndex(any ? 1 : 0);
    FCriteria->setEnabled(any);
    for (int column = 0; column < TOxAdvSearchRowsModel::colCount; ++column)
        if (column != TOxAdvSearchRowsModel::colCondition)
            FCriteria->resizeColumnToContents(column);
    UpdateActions();
}

// Derives the button states from the selection, the builder and the session. It has to run after a
// change to one of them, since the buttons do not follow by themselves.
void TFormAdvSearchInput::UpdateActions()
{
    const QList<int> selected = SelectedRows();
    FInsert->setEnabled(CanInsertCriterium());
    FDelete->setEnabled(!selected.isEmpty());
    FEdit->setEnabled(selected.size() == 1 && FSession.Rows.Rows.value(selected.first()).Kind == arkCriterium);
    FMoveUp->setEnabled(FSession.Rows.CanMoveUp(selected));
    FMoveDown->setEnabled(FSession.Rows.CanMoveDown(selected));
    // New Search is enabled only while the session refers to a saved search.
    FNewSearch->setEnabled(!FSession.SavedSearchRelship.EntityId.isEmpty());
}

void TFormAdvSearchInput::ShowScope()
{
    // Filling the widgets fires the same signals as user input, and FFilling makes their handlers
    // ignore it. The former value is restored at the end instead of false, because showEvent calls
    // this method with the flag already set and still needs it.
    const bool wasFilling = std::exchange(FFilling, true);
    FRepositories->clear();
    for (const TOxAdvSearchRepository& repository : FSession.Repositories) {
        auto* item = new QListWidgetItem(repository.Name, FRepositories);
        item->setData(Qt::UserRole, repository.Id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(FSession.SelectedIds.contains(repository.Id) ? Qt::Checked : Qt::Unchecked);
    }
    FItemType->setCurrentIndex(FSession.ItemTypeIndex);
    const bool one = FSession.CanUseLocation();
    FUnder->setEnabled(one);
    FUnder->setText(FSession.LookInCaption);
    FUnder->setToolTip(FSession.LookInCaption);
    FUnder->setBackgroundRole(one ? QPalette::Base : QPalette::Button);
    FUnder->setAutoFillBackground(true);
    FBrowse->setEnabled(one);
    FLookInCurrent->setEnabled(one);
    setWindowTitle(FSession.Caption);
    FFilling = wasFilling;
    UpdateActions();
}

void TFormAdvSearchInput::RepositoryChecked()
{
    // ShowScope sets data and check marks on the items, which fires itemChanged; without this test
    // each of them would lead back into ShowScope.
    if (FFilling)
        return;
    QStringList checked;
    for (int i = 0; i < FRepositories->count(); ++i)
        if (FRepositories->item(i)->checkState() == Qt::Checked)
            checked << FRepositories->item(i)->data(Qt::UserRole).toString();
    try {
        FSession.ChecksChanged(checked);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, HelpContext);
    }
    // Redrawn after a failure too, so the check marks return to what the session really holds.
    ShowScope();
}

void TFormAdvSearchInput::ItemTypeChosen(int index)
{
    // The index is stored whatever its source, but it counts as a change only when the user made
    // it.
    FSession.ItemTypeIndex = index;
    if (!FFilling)
        FSession.Modified = true;
}

// Moves a criterium out of the list and back into the builder. The row is removed from the list at
// once and returns when InsertCriterium runs.
void TFormAdvSearchInput::EditRow()
{
    const QList<int> selected = SelectedRows();
    if (selected.size() != 1 || FSession.Rows.Rows.value(selected.first()).Kind != arkCriterium)
        return;
    const int row = selected.first();
    // A copy, since the row is removed from the list further down; c refers to the copy and stays
    // valid.
    const TOxAdvSearchRow edited = FSession.Rows.Rows[row];
    const TOxCvReposSearchSimpleCriterium& c = edited.Criterium;
    FFilling = true;
    ChooseField(c.Field, c.CAField);
    // ChooseField has just set the field's default condition and value. This call replaces the
    // condition and clears the value, so the stored value can be filled in only after it.
    ChooseCondition(c.Condition);
    const QString shown = DisplayValue(c.Field, c.Condition, c.Value, QLocale());
    if (!FValueList->isHidden()) {
        // The listed value, or the stored text as typed when the list lacks it.
        const int at = FValueList->findText(shown);
        if (at >= 0)
            FValueList->setCurrentIndex(at);
        else
            FValueList->setCurrentText(shown);
    } else
        FValueEdit->setText(shown);
    FFilling = false;
    // Held for InsertCriterium, which gives the edited row its former operator back.
    FEditJoinOp = edited.JoinOp;
    ChangeRows([&] {
        TOxAdvSearchRows& rows = FSession.Rows;
        // The last row joins nothing after it and carries no operator. When it is taken out, the
        // row before becomes the last and loses its own: of three rows, removing row 2 clears the
        // operator of row 1.
        if (row == rows.Count() - 1 && row > 0)
            rows.Rows[row - 1].JoinOp.clear();
        rows.Rows.removeAt(row);
    });
    SelectRows({ std::min(row, FSession.Rows.Count() - 1) });
    FSession.Modified = true;
}

void TFormAdvSearchInput::DeleteRows()
{
    const QList<int> selected = SelectedRows();
    if (selected.isEmpty())
        return;
    ChangeRows([&] { FSession.Rows.DeleteRows(selected); });
    FSession.Modified = true;
}

void TFormAdvSearchInput::MoveRows(bool up)
{
    const QList<int> selected = SelectedRows();
    QList<int> moved;
    // The rows report where the selection ended up. Selecting those positions again lets the user
    // press the same button repeatedly to move the same rows further.
    ChangeRows([&] { moved = up ? FSession.Rows.MoveUp(selected) : FSession.Rows.MoveDown(selected); });
    SelectRows(moved);
    FSession.Modified = true;
    FCriteria->setFocus();
}

void TFormAdvSearchInput::RowClicked(const QModelIndex& index)
{
    // Opens the and/or menu for a click in the operator column, on a row whose operator may be
    // set; other clicks keep their normal effect.
    if (!index.isValid() || index.column() != TOxAdvSearchRowsModel::colJoinOp
        || !FSession.Rows.CanSetJoinOp(index.row()))
        return;
    // Narrows a multiple selection to the clicked row, because SetSelectedJoinOp acts on a single
    // selected row.
    SelectRows({ index.row() });
    const QString join = FSession.Rows.Rows[index.row()].JoinOp;
    const QList<QAction*> actions = FJoinMenu->actions();
    actions[0]->setChecked(FSession.Rows.IsAnd(join));
    // A row without an operator shows neither action checked.
    actions[1]->setChecked(!join.isEmpty() && !FSession.Rows.IsAnd(join));
    FJoinMenu->popup(QCursor::pos());
}

void TFormAdvSearchInput::SetSelectedJoinOp(bool isAnd)
{
    const QList<int> selected = SelectedRows();
    // The last row has no successor to be joined with: of four rows, rows 0 to 2 accept an
    // operator and row 3 is refused.
    if (selected.size() != 1 || selected.first() >= FSession.Rows.Count() - 1)
        return;
    ChangeRows([&] { FSession.Rows.SetJoinOp(selected.first(), isAnd); });
    SelectRows(selected);
    FSession.Modified = true;
}

void TFormAdvSearchInput::UpdatePending()
{
    try {
        // The placeholder is replaced as plain text, not through a format function, so a
        // translation that lacks "%d" is simply shown without the number.
        FPending->setText(GetLocalizedText(1677, QStringLiteral("Number of pending index requests: %d"))
                              .replace(QStringLiteral("%d"), QString::number(FSession.PendingIndexRequests())));
    } catch (const std::exception&) {
        // The label waits for the next round.
    }
}

// Runs the search through a sink that feeds the lists and the progress form. A refusal by
// PrepareFindNow ends it before anything is shown, and an exception ends in a message.
void TFormAdvSearchInput::FindNow()
{
    bool cancelled = false;
    try {
        if (!FSession.PrepareFindNow())
            return;
        ShowScope();
        // Keeps the queue timer from asking for pending requests during the search. The guard
        // clears the flag on an exception as well, or the count would never be refreshed again.
        FRunning = true;
        const auto done = qScopeGuard([this] { FRunning = false; });
        TOxAdvSearchOutcome outcome;
        TOxSearchResultLists* lists = ResultLists;
        ExecuteWithSimpleProgress(
            GetLocalizedText(1664, QStringLiteral("Searching...")), this, true,
            [&](TFormSimpleProgress* form) {
                outcome = FSession.RunSearch(OxAdvSearchListSink(lists, form, [&cancelled] { return cancelled; }));
            },
            true,
            [&cancelled](QObject*, bool& allow) {
                // The handler raises the flag and allows the cancellation; the sink's IsCancelled
                // passes the flag on to the running search.
                cancelled = true;
                allow = true;
            },
            MinShowDuration, ShowDelay);
        // A run that did not complete is not stored.
        if (outcome.Completed)
            FSession.StoreAfterRun();
        ShowScope();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, HelpContext);
    }
}

void TFormAdvSearchInput::SaveAs()
{
    if (FSession.SaveSearchAs())
        ShowScope();
}

void TFormAdvSearchInput::NewSearch()
{
    // Wrapped in Change because the session's rows are reset here, and the view has to learn of
    // it.
    FModel->Change([this] { FSession.NewSearch(); });
    ShowScope();
    ShowRows();
    ResetBuilder();
    // Must follow ShowScope, which sets this button from CanUseLocation; for a new search the
    // current location's place in the default repository decides instead.
    FLookInCurrent->setEnabled(FSession.CurrentLocationInDefault());
}

void TFormAdvSearchInput::Browse()
{
    // The picker browses a single repository, so with none or several checked there is nothing
    // definite to open.
    if (FSession.SelectedIds.size() != 1)
        return;
    try {
        std::unique_ptr<TFormKOBrowser> picker(TFormOxBase::Create<TFormKOBrowser>(MainCmdContext(), this));
        TOxKOBrowserCore& core = picker->Core();
        const QString reposId = FSession.SelectedIds.first();
        const QString defaultId = FSession.DefaultRepositoryId();
        // For a repository other than the default one, the tree is rooted at the place found for
        // it in the default repository. If either lookup fails, the picker keeps its own root.
        if (reposId != defaultId)
            if (auto reposItem = FindItem(MakeRQId(defaultId, reposId)))
                if (auto place = GetItemHoldingRelship(reposItem, true))
                    core.RootRelshipRQId = place->GetRQId();
        core.ShowRootNode = true;
        core.SelectedRelshipRQId = FSession.LookInRelship;
        core.ItemTypes = 0;
        // Bit n admits item type n: types 0 to 6 make 127, and types 10, 13 and 14 add 1024, 8192
        // and 16384, which gives 25727.
        for (const int type : { 0, 1, 2, 3, 4, 5, 6, 10, 13, 14 })
            core.ItemTypes |= 1u << type;
        if (picker->ShowModal() != mrOk)
            return;
        // The choice is read from the picker's core, which exists until the unique_ptr frees the
        // form at the end of the block.
        FSession.SetLookIn(core.SelectedRelshipRQId);
        ShowScope();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, HelpContext);
    }
}

void TFormAdvSearchInput::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    // Spontaneous events come from the window system, as when a minimized window is restored.
    // Initializing again then would throw away the user's entries.
    if (event->spontaneous())
        return;
    FDiscard = false;
    FHelp->setVisible(false);
    FFilling = true;
    FModel->Change([this] { FSession.Initialize(); });
    ShowScope();
    // Without criteria the button follows the current location, as after NewSearch; this has to
    // come after ShowScope, which sets it too.
    if (FSession.Rows.Count() == 0)
        FLookInCurrent->setEnabled(FSession.CurrentLocationInDefault());
    FFilling = false;
    ShowRows();
    ResetBuilder();
    UpdatePending();
    FQueueCheck->start();
    // Cleared last, so that nothing done while filling the form counts as a user's change to be
    // written back.
    FSession.Modified = false;
}

void TFormAdvSearchInput::hideEvent(QHideEvent* event)
{
    TFormOxBase::hideEvent(event);
    // Minimizing arrives as a spontaneous event and writes nothing; a hide requested by the
    // program does, unless the input is to be discarded.
    if (!event->spontaneous() && !FDiscard)
        FSession.WriteBackIfModified();
}

void TFormAdvSearchInput::closeEvent(QCloseEvent* event)
{
    // Written before the base handler runs, because QDialog's close handling calls reject(), which
    // raises FDiscard here and would suppress a later write.
    if (!FDiscard)
        FSession.WriteBackIfModified();
    TFormOxBase::closeEvent(event);
}

void TFormAdvSearchInput::reject()
{
    // As a window of its own, the form treats a rejection, such as the Escape key, like Cancel.
    // Embedded in another widget it leaves the flag alone, so hideEvent still writes the changes
    // back.
    if (isWindow())
        FDiscard = true;
    TFormOxBase::reject();
}

#include "moc_OxFormAdvSearchInput.cpp"
