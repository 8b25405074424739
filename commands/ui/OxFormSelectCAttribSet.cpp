/*
 * Lets the user pick a repository from a drop-down and one or more of its attribute sets from a
 * list. FModel holds both lists and the widgets mirror it: an index in the box is an index into
 * the repositories, and each set row stores its own index into the sets. Choosing a repository
 * refills the sets. The DlgConfig callbacks carry the data: OnInitialize fills the widgets from
 * RepositoryId and SetRelshipIds, OnValidate tests the choice, and OnUpdate writes the selection
 * back into the same two fields.
 */
#include "OxFormSelectCAttribSet.h"

#include "OxDlgConf.h"
#include "OxLocalize.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"

#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Holds the row's index in FModel.Sets(), so a selected row leads back to its set without
// comparing names.
constexpr int RowRole = Qt::UserRole + 1;

// Opening the drop-down lists the repositories afresh.
class TRepositoryBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> OnOpening;

protected:
    // The callback runs before the base class opens the list, so the popup already shows the
    // refilled entries.
    void showPopup() override
    {
        if (OnOpening)
            OnOpening();
        QComboBox::showPopup();
    }
};

} // namespace

TFormSelectCAttribSet::TFormSelectCAttribSet(QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormSelectCAttribSet"));
    auto* layout = new QVBoxLayout(Body());
    auto* title = new QLabel(Body());
    title->setObjectName(QStringLiteral("dlgTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* description = new QLabel(Body());
    description->setObjectName(QStringLiteral("dlgDescription"));
    description->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(description);

    auto* reposLabel = new QLabel(QStringLiteral("Repository:"), Body());
    auto* box = new TRepositoryBox(Body());
    box->OnOpening = [this] {
        try {
            // The id is read before FillRepositories, because afterwards the same index may stand
            // for another repository. With nothing chosen the id stays empty. Errors are shown
            // here, since an exception must not pass through Qt's event handling.
            const int chosen = FRepositories->currentIndex();
            const QString chosenId = chosen >= 0 && chosen < FModel.Repositories().size()
                ? FModel.Repositories().at(chosen).Id
                : QString();
            FModel.FillRepositories();
            ShowRepositories(chosenId);
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
    };
    FRepositories = box;
    FRepositories->setObjectName(QStringLiteral("cbRepository"));
    FRepositories->setEditable(false);
    reposLabel->setBuddy(FRepositories);
    layout->addWidget(reposLabel);
    layout->addWidget(FRepositories);

    auto* setsLabel = new QLabel(QStringLiteral("Custom Attribute Sets:"), Body());
    FSets = new QTreeWidget(Body());
    FSets->setObjectName(QStringLiteral("lvSets"));
    FSets->setRootIsDecorated(false);
    FSets->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FSets->setHeaderLabels({ QStringLiteral("Name"), QStringLiteral("Num. Attributes") });
    FSets->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    setsLabel->setBuddy(FSets);
    layout->addWidget(setsLabel);
    layout->addWidget(FSets, 1);

    // Fires for changes made by code as well as by the user, which is why ShowRepositories blocks
    // the box's signals while it refills it.
    connect(FRepositories, &QComboBox::currentIndexChanged, this, [this](int index) { RepositoryChosen(index); });
    connect(FSets, &QTreeWidget::itemDoubleClicked, this, [this] { FOkButton->click(); });

    DlgConfig()->OnInitialize = [this](QObject*) {
        try {
            // Without a repository only "Core" is offered until the list opens.
            if (RepositoryId.isEmpty()) {
                FModel.FillDefaultRepository();
                ShowRepositories(FModel.Repositories().isEmpty() ? QString() : FModel.Repositories().first().Id);
                return;
            }
            // A preset repository needs the full list at once, as the default one need not contain
            // it.
            FModel.FillRepositories();
            ShowRepositories(RepositoryId);
            // Has to follow ShowRepositories, which fills FSets. The model answers with indexes
            // into its sets, and these are matched against the number stored in each row.
            // Selecting an item adds to the selection, so several sets can be preselected.
            for (int row : FModel.RowsOfSetRelships(SetRelshipIds))
                for (int i = 0; i < FSets->topLevelItemCount(); ++i)
                    if (FSets->topLevelItem(i)->data(0, RowRole).toInt() == row)
                        FSets->topLevelItem(i)->setSelected(true);
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
    };
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) {
        try {
            const QString warning
                = TOxSelectCAttribSetModel::CheckChoice(FRepositories->currentIndex() >= 0, int(SelectedRows().size()));
            // An empty text from CheckChoice means the choice is acceptable; any other text is
            // shown as the warning and refuses the OK. An exception refuses it too.
            allow = warning.isEmpty();
            if (!allow)
                OxMessageDlg(warning, mtWarning, mbOK);
        } catch (const std::exception& error) {
            allow = false;
            ShowExceptionMessage(error);
        }
    };
    DlgConfig()->OnUpdate = [this](QObject*) {
        try {
            // Overwrites the values the caller preset. An index outside the model's list gives an
            // empty RepositoryId.
            const int index = FRepositories->currentIndex();
            RepositoryId
                = index >= 0 && index < FModel.Repositories().size() ? FModel.Repositories().at(index).Id : QString();
            SetRelshipIds = FModel.SetRelshipIdsOfRows(SelectedRows());
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
    };
    // Changes nothing, so after a cancel RepositoryId and SetRelshipIds still hold what the caller
    // put in.
    DlgConfig()->OnCancel = [](QObject*, bool&) {};
}

void TFormSelectCAttribSet::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(QStringLiteral("Select Custom Attribute Set"));
    // Both labels are looked up by the object names given in the constructor, so a name has to be
    // changed in both places together.
    findChild<QLabel*>(QStringLiteral("dlgTitle"))->setText(QStringLiteral("Select a Custom Attribute Set"));
    findChild<QLabel*>(QStringLiteral("dlgDescription"))
        ->setText(QStringLiteral("Select a repository and then a custom attribute set from that repository."));
    FOkButton->setText(GetLocalizedText(2, QStringLiteral("&OK")));
    FCancelButton->setText(GetLocalizedText(3, QStringLiteral("&Cancel")));
    resize(420, 360);
}

void TFormSelectCAttribSet::ShowRepositories(const QString& chosenId)
{
    // Is -1 on the first fill, when the box is still empty; the test at the end then loads the
    // sets whatever the model reports.
    const int before = FRepositories->currentIndex();
    {
        // Without the blocker, refilling a box and choosing entry 2 would call RepositoryChosen
        // three times: with -1 from the clearing, 0 from the first entry added, and 2 from the
        // final choice. Each call would rebuild the set list and lose the user's selection.
        const QSignalBlocker blocker(FRepositories);
        FRepositories->clear();
        for (const TOxSelectCAttribSetModel::TRepository& repository : FModel.Repositories())
            FRepositories->addItem(repository.Caption);
        FRepositories->setCurrentIndex(FModel.IndexOfRepository(chosenId));
    }
    // The sets follow the chosen entry; a repository that stays chosen keeps
    // the rows the user selected.
    if (FRepositories->currentIndex() < 0 || FModel.SetsReposId() != chosenId || before < 0)
        RepositoryChosen(FRepositories->currentIndex());
}

// An index outside the list, such as -1 for no choice, asks the model for the sets of an empty id.
// If that throws, the message is shown and the list is still rebuilt from what the model holds
// then, so rows and model stay in step.
void TFormSelectCAttribSet::RepositoryChosen(int index)
{
    try {
        FModel.FillSets(
            index >= 0 && index < FModel.Repositories().size() ? FModel.Repositories().at(index).Id : QString());
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
    // Deletes the old items and with them the selection. The new ones belong to the tree through
    // their parent argument.
    FSets->clear();
    for (int row = 0; row < FModel.Sets().size(); ++row) {
        const TOxSelectCAttribSetModel::TSet& set = FModel.Sets().at(row);
        auto* item = new QTreeWidgetItem(FSets, { set.Name, QString::number(set.AttribTypeCount) });
        item->setData(0, RowRole, row);
    }
}

// Gives model indexes in list order, whatever order the user clicked in; an empty list means
// nothing is selected.
QList<int> TFormSelectCAttribSet::SelectedRows() const
{
    QList<int> rows;
    for (int i = 0; i < FSets->topLevelItemCount(); ++i)
        if (FSets->topLevelItem(i)->isSelected())
            rows << FSets->topLevelItem(i)->data(0, RowRole).toInt();
    return rows;
}
#include "moc_OxFormSelectCAttribSet.cpp"
