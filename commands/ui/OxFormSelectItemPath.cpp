/*
 * Shows the paths that lead to one item as rows of text and hands back those the user picks. The
 * caller sets ItemRQId and the paths before showing the dialog. OnInitialize checks the item and
 * has FillList make one row per path, tagged with its index in FAllPaths; OnUpdate uses these tags
 * to copy the selected paths and their indexes into the public result fields.
 */
#include "OxFormSelectItemPath.h"

#include "OxDlgConf.h"
#include "OxLocalize.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUPrompt.h"

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// Holds the row's index in FAllPaths, since the captions shown cannot be turned back into the ids
// of a path.
constexpr int PathRole = Qt::UserRole + 1;

} // namespace

TFormSelectItemPath::TFormSelectItemPath(QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormSelectItemPath"));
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

    FList = new QTreeWidget(Body());
    FList->setObjectName(QStringLiteral("lvPaths"));
    FList->setRootIsDecorated(false);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setColumnCount(1);
    FList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(FList, 1);

    // A double click on the one selected row is OK.
    connect(FList, &QTreeWidget::itemDoubleClicked, this, [this] {
        // With multiple selection the count can differ from one, and the double click then leaves
        // the dialog open.
        if (FList->selectedItems().size() == 1)
            FOkButton->click();
    });

    DlgConfig()->OnInitialize = [this](QObject*) {
        try {
            // The id serves only for these checks; the rows come from FAllPaths. An empty EntityId
            // goes straight to the catch block, which shows the message and queues the closing.
            if (ItemRQId.EntityId.isEmpty())
                throw std::runtime_error("TFormSelectItemPath: ItemRQId not initialized.");
            if (!FindItem(ItemRQId))
                RaiseItemNotFound(ItemRQId);
            FillList();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
            // Closed as cancelled once the showing is done.
            QMetaObject::invokeMethod(this, &TFormSelectItemPath::reject, Qt::QueuedConnection);
        }
    };
    DlgConfig()->OnUpdate = [this](QObject*) {
        // Cleared first, so that a repeated run does not append to earlier results. The two lists
        // run parallel: with rows 0 and 2 selected, ChosenIndexes is 0, 2 and ChosenPaths holds
        // the paths at those places. The paths must not be replaced after FillList, as the stored
        // indexes refer to them.
        ChosenPaths.clear();
        ChosenIndexes.clear();
        for (int row = 0; row < FList->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = FList->topLevelItem(row);
            if (!item->isSelected())
                continue;
            const int index = item->data(0, PathRole).toInt();
            ChosenIndexes << index;
            ChosenPaths << FAllPaths.at(index);
        }
    };
    // Leaves ChosenPaths and ChosenIndexes as they were before the dialog was shown.
    DlgConfig()->OnCancel = [](QObject*, bool&) {};
}

// Replaces the single selection set in the constructor.
void TFormSelectItemPath::SetMultiSelect(bool multiSelect)
{
    FList->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TFormSelectItemPath::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(1581, QStringLiteral("Select Item Occurrence")));
    findChild<QLabel*>(QStringLiteral("dlgTitle"))
        ->setText(GetLocalizedText(1582, QStringLiteral("Select Item Occurrence")));
    findChild<QLabel*>(QStringLiteral("dlgDescription"))
        ->setText(GetLocalizedText(
            1583, QStringLiteral("Make a selection from the list of occurences of the item in your Knowledge Tree.")));
    FList->setHeaderLabels({ GetLocalizedText(1584, QStringLiteral("Path to Item")) });
    FOkButton->setText(GetLocalizedText(2, QStringLiteral("&OK")));
    FCancelButton->setText(GetLocalizedText(3, QStringLiteral("&Cancel")));
    FHelpButton->setText(GetLocalizedText(4, QStringLiteral("&Help")));
    FHelpButton->hide();
    resize(480, 300);
}

void TFormSelectItemPath::FillList()
{
    FList->clear();
    for (int index = 0; index < FAllPaths.size(); ++index) {
        QStringList captions;
        for (const TOxRQId& step : FAllPaths.at(index)) {
            // A relationship that is not found adds an empty caption instead of being skipped, so
            // the text keeps one part per step: a path of three steps with the middle one not
            // found gives the first caption, an empty one and the third.
            auto relationship = FindRelship(step);
            captions << (relationship ? relationship->GetCaption() : QString());
        }
        auto* item = new QTreeWidgetItem(FList, { QuotedPathText(captions) });
        item->setData(0, PathRole, index);
    }
    // Making the first row current also selects it in both selection modes used here, so pressing
    // OK at once returns the first path. With no paths nothing is selected.
    if (FList->topLevelItemCount() > 0)
        FList->setCurrentItem(FList->topLevelItem(0));
}
#include "moc_OxFormSelectItemPath.cpp"
