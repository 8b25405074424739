/*
 * Fills a check list with the columns of a grid header and hides or shows a header section as soon
 * as its box changes. SetGrid must come before the dialog initialises, because FillColumns throws
 * without a header. FColumns links list rows to header sections, and the change handler relies on
 * both having the same order. Once filled, the form measures its full size, shrinks, and travels
 * to its corner through SpiralMove.
 */
#include "OxFormGridColumnSelector.h"

#include "OxDlgConf.h"
#include "OxLocalize.h"
#include "OxUExceptions.h"
#include "OxUShellDialogRules.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QLayout>
#include <QVBoxLayout>

TFormGridColumnSelector::TFormGridColumnSelector(QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormGridColumnSelector"));
    auto* layout = new QVBoxLayout(Body());
    auto* title = new QLabel(Body());
    title->setObjectName(QStringLiteral("dlgTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* description = new QLabel(Body());
    description->setObjectName(QStringLiteral("dlgDescription"));
    description->setWordWrap(true);
    layout->addWidget(description);
    FList = new QListWidget(Body());
    FList->setObjectName(QStringLiteral("clbColumns"));
    layout->addWidget(FList);
    connect(FList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // The row is not the section once some sections are left out: with FColumns holding 0, 2
        // and 3, unchecking row 1 hides section 2.
        const int index = FList->row(item);
        if (FHeader && index >= 0 && index < FColumns.size())
            FHeader->setSectionHidden(FColumns[index], item->checkState() != Qt::Checked);
    });
    // Filling comes first, since StartMove measures the form with its rows in place.
    DlgConfig()->OnInitialize = [this](QObject*) {
        FillColumns();
        StartMove();
    };
}

void TFormGridColumnSelector::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(687, QStringLiteral("Select Columns")));
    findChild<QLabel*>(QStringLiteral("dlgTitle"))->setText(GetLocalizedText(688, QStringLiteral("Select Columns to View")));
    findChild<QLabel*>(QStringLiteral("dlgDescription"))
        ->setText(GetLocalizedText(689,
            QStringLiteral("Check the columns you want to have present in the table. Once in the table and this form is "
                           "closed, you can drag them left and right so that they appear in whatever order you wish.")));
}

void TFormGridColumnSelector::SetGrid(QHeaderView* header, std::function<bool(int)> offered)
{
    FHeader = header;
    FOffered = std::move(offered);
}

void TFormGridColumnSelector::FillColumns()
{
    if (!FHeader)
        throw EOxException(QStringLiteral("TFormGridColumnSelector: Error grid controller has not been assigned"));
    // The items join the list before their check state is set, so without the blocker each one
    // would run the itemChanged handler while its section is not yet in FColumns.
    const QSignalBlocker blocker(FList);
    FList->clear();
    FColumns.clear();
    QAbstractItemModel* model = FHeader->model();
    for (int section = 0; section < FHeader->count(); ++section) {
        if (FOffered && !FOffered(section))
            continue;
        const QString caption = model ? model->headerData(section, FHeader->orientation()).toString() : QString();
        auto* item = new QListWidgetItem(caption, FList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(FHeader->isSectionHidden(section) ? Qt::Unchecked : Qt::Checked);
        FColumns.append(section);
    }
}

void TFormGridColumnSelector::StartMove()
{
    adjustSize();
    FFullSize = size();
    // A window's layout would hold it at its minimum size: let it shrink while it flies.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(0, 0);
    resize(50, 25);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // QRect::right and bottom name the last pixel: in the fallback area a form of 300 by 400 flies
    // to 1023 - 300 = 723 and 767 - 400 = 367.
    const QPoint target(area.right() - FFullSize.width(), area.bottom() - FFullSize.height());
    FMoving = true;
    SpiralMove(this, pos(), target, MoveDurationMs, MoveSteps, [this](QPoint point) { move(point); },
        [this] {
            FMoving = false;
            layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
            // The full size returns after the layout's constraint, once the flight has ended.
            resize(FFullSize);
        });
}
#include "moc_OxFormGridColumnSelector.cpp"
