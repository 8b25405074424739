/*
 * Lets the user tick nodes in a tree, downloads their content into the offline cache and sums up
 * the result, on three pages of one stacked widget. FTree decides what is selected; the view
 * mirrors it, with FNodes mapping each row to its node. A click goes to FTree.Toggle, after which
 * ShowStates redraws the boxes from the model. Synchronize does its work on the UI thread and
 * processes events from the manager's callbacks, which is how the bars move and a click on Stop
 * gets through. A second form lists the errors of the run.
 */
#include "OxFormSynchronize.h"

#include "OxHTMLUtils.h"
#include "OxLocalize.h"
#include "OxOfflineCache.h"
#include "OxUFormWidgets.h"
#include "OxUPrompt.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// The callback measures text by its number of characters rather than by pixels, so the result does
// not depend on a label's font.
QString Short(const QString& url)
{
    return MinimizeUrl(
        url, [](const QString& text) { return int(text.size()); }, 70, false);
}

} // namespace

TFormOpStatusList::TFormOpStatusList(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormOpStatusList"));
    setWindowTitle(QStringLiteral("FormOpStatusList"));
    auto* layout = new QVBoxLayout(this);
    FList = OxNamed(new QTreeWidget(this), "lvStatus");
    FList->setRootIsDecorated(false);
    FList->setHeaderLabels({ QStringLiteral("Object"), QStringLiteral("Error") });
    // Qt stretches the last column by default. Turning that off lets the first column take the
    // spare width while the error column starts at its 200 pixels.
    FList->header()->setStretchLastSection(false);
    FList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    FList->setColumnWidth(1, 200);
    layout->addWidget(FList);
    auto* ok = OxNamed(new QPushButton(QStringLiteral("&OK"), this), "btnOk");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    layout->addWidget(ok, 0, Qt::AlignRight);
    resize(520, 300);
}

void TFormOpStatusList::SetErrors(const QList<TOxSyncErrorRec>& errors)
{
    // ShowErrors uses the same form again for later calls, so earlier rows have to go first.
    FList->clear();
    const QIcon failed = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (const TOxSyncErrorRec& error : errors) {
        auto* row = new QTreeWidgetItem(FList, { error.Url, error.DisplayText() });
        row->setIcon(0, failed);
    }
}

TFormSynchronize::TFormSynchronize(QWidget* parent, TOxSyncTree::TLoader loader, IOxSyncEnvironment& environment)
    : TFormOxBase(parent)
    , FTree(std::move(loader))
    , FEnvironment(environment)
{
    setObjectName(QStringLiteral("FormSynchronize"));
    setWindowTitle(QStringLiteral("Synchronization"));
    // The offline copies go where the browser finds them offline.
    FManager.SetCache(TOxOfflineCache::Instance().Cache());
    FManager.UserAgent = QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Win32)");
    FManager.ReadBuffer = 32768;
    auto* layout = new QVBoxLayout(this);
    auto* title = OxNamed(new QLabel(QStringLiteral("Offline Synchronization"), this), "lblTitle");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* description = OxNamed(new QLabel(QStringLiteral("You have selected to make content available offline. You "
                                                          "can use this dialog to download the content into your "
                                                          "machine for offline access."),
                                    this),
        "lblDescription");
    description->setWordWrap(true);
    layout->addWidget(description);
    // Synchronize switches pages by number, so they must be added in this order: 0 for the
    // selection, 1 for the progress, 2 for the result.
    FPages = OxNamed(new QStackedWidget(this), "pgPages");
    layout->addWidget(FPages, 1);

    auto* start = new QWidget(FPages);
    auto* startLayout = new QVBoxLayout(start);
    startLayout->addWidget(
        new QLabel(QStringLiteral("Select the checkbox for any items you want to synchronize."), start));
    FView = OxNamed(new QTreeWidget(start), "tvItems");
    FView->setHeaderLabels({ QStringLiteral("Name"), QStringLiteral("Last Updated") });
    FView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    FView->header()->setStretchLastSection(false);
    startLayout->addWidget(FView, 1);
    auto* startButtons = new QHBoxLayout;
    startButtons->addStretch(1);
    auto* sync = OxNamed(new QPushButton(QStringLiteral("&Synchronize"), start), "btnSynchronize");
    sync->setDefault(true);
    auto* close = OxNamed(new QPushButton(QStringLiteral("&Close"), start), "btnClose");
    startButtons->addWidget(sync);
    startButtons->addWidget(close);
    startLayout->addLayout(startButtons);
    FPages->addWidget(start);

    auto* progress = new QWidget(FPages);
    auto* progressLayout = new QVBoxLayout(progress);
    auto* group = new QGroupBox(QStringLiteral(" Synchronization Progress "), progress);
    auto* groupLayout = new QVBoxLayout(group);
    FContent = OxNamed(new QLabel(group), "lblContent");
    FAddress = OxNamed(new QLabel(group), "lblAddress");
    groupLayout->addWidget(FContent);
    groupLayout->addWidget(FAddress);
    FOverall = OxNamed(new QProgressBar(group), "pbOverall");
    FOverall->setTextVisible(false);
    groupLayout->addWidget(FOverall);
    groupLayout->addWidget(new QLabel(QStringLiteral("Downloading File:"), group));
    FFile = OxNamed(new QLabel(group), "lblFile");
    groupLayout->addWidget(FFile);
    FFileBar = OxNamed(new QProgressBar(group), "pbFile");
    FFileBar->setTextVisible(false);
    groupLayout->addWidget(FFileBar);
    // Adds a row with a caption and a number starting at 0, and returns the number's label so that
    // it can be updated later. It captures locals by reference and so works only within the
    // constructor.
    const auto counter = [&](const QString& caption, const char* name) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(caption, group));
        auto* value = OxNamed(new QLabel(QStringLiteral("0"), group), name);
        row->addWidget(value);
        row->addStretch(1);
        groupLayout->addLayout(row);
        return value;
    };
    FTotalPages = counter(QStringLiteral("Total web pages:"), "lblTotalPages");
    FCurrentPage = counter(QStringLiteral("Current web page:"), "lblCurrentPage");
    FFiles = counter(QStringLiteral("Files Downloaded:"), "lblFiles");
    progressLayout->addWidget(group);
    FStop = OxNamed(new QPushButton(QStringLiteral("&Stop"), progress), "btnStop");
    progressLayout->addWidget(FStop, 0, Qt::AlignRight);
    FPages->addWidget(progress);

    auto* result = new QWidget(FPages);
    auto* resultLayout = new QVBoxLayout(result);
    FResult = OxNamed(new QLabel(result), "lblResult");
    FResult->setWordWrap(true);
    resultLayout->addWidget(FResult);
    auto* summary = new QGroupBox(QStringLiteral(" Summary Information "), result);
    auto* summaryLayout = new QVBoxLayout(summary);
    FSummaryText = OxNamed(new QLabel(summary), "lblSummary");
    FSummaryText->setWordWrap(true);
    FOfflineHint = OxNamed(new QLabel(QStringLiteral("If you want to verify that the content you need is available "
                                                     "offline you can click on the \"Work Offline\" menu item in the "
                                                     "\"File\" menu. Items that are stored in the cache are displayed "
                                                     "as usual in the navigation tree, while the ones that are not are "
                                                     "grayed out."),
                               summary),
        "lblOfflineHint");
    FOfflineHint->setWordWrap(true);
    summaryLayout->addWidget(FSummaryText);
    summaryLayout->addWidget(FOfflineHint);
    resultLayout->addWidget(summary);
    resultLayout->addStretch(1);
    auto* resultButtons = new QHBoxLayout;
    resultButtons->addStretch(1);
    FShowErrors = OxNamed(new QPushButton(QStringLiteral("Show &Errors"), result), "btnShowErrors");
    auto* done = OxNamed(new QPushButton(QStringLiteral("&Close"), result), "btnDone");
    done->setDefault(true);
    resultButtons->addWidget(FShowErrors);
    resultButtons->addWidget(done);
    resultLayout->addLayout(resultButtons);
    FPages->addWidget(result);

    connect(sync, &QPushButton::clicked, this, &TFormSynchronize::Synchronize);
    // The two Close buttons answer differently: this one, on the first page, gives mrCancel, and
    // the one on the result page gives mrOk. OxShowSynchronize builds its return value on that.
    connect(close, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(done, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(FStop, &QPushButton::clicked, this, &TFormSynchronize::StopClicked);
    connect(FShowErrors, &QPushButton::clicked, this, &TFormSynchronize::ShowErrors);
    connect(FView, &QTreeWidget::itemExpanded, this, &TFormSynchronize::Expanded);
    // Qt has already turned the box when this runs, so a box that differs from the model means a
    // click. If an unselected node is ticked, the box says Checked while shown is Unchecked, and
    // ToggleNode is called. When both agree, nothing happens. Changes in the second column, rows
    // not yet in FNodes and nodes with scsNone, which carry no box, are ignored.
    connect(FView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        const TOxSyncNode* node = FNodes.value(item);
        if (column != 0 || !node || node->State == scsNone)
            return;
        const Qt::CheckState shown = node->IsSelected() ? Qt::Checked
            : node->IsPartly()                          ? Qt::PartiallyChecked
                                                        : Qt::Unchecked;
        // A click turns the box; the model decides what that means.
        if (item->checkState(0) != shown)
            ToggleNode(item);
    });
    resize(520, 480);
}

void TFormSynchronize::InitializeForm()
{
    setWindowTitle(GetLocalizedText(1115, windowTitle()));
}

// Builds the row for a node and, by recursion, rows for the children it already has. FNodes keeps
// plain pointers on both sides, so a node must live as long as its row. No check state is set
// here; callers run ShowStates once after adding, which gives the new rows their boxes.
QTreeWidgetItem* TFormSynchronize::AddItem(TOxSyncNode* node, QTreeWidgetItem* parent)
{
    auto* item
        = parent ? new QTreeWidgetItem(parent, { node->Caption }) : new QTreeWidgetItem(FView, { node->Caption });
    FNodes.insert(item, node);
    // The node is marked as having children that are not loaded yet. Without the forced indicator
    // Qt would show no arrow on a row without child rows, and the user could not open it to
    // trigger Expanded.
    if (node->HasChildrenMark && !node->Loaded)
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    for (const auto& child : std::as_const(node->Children))
        AddItem(child.get(), item);
    return item;
}

void TFormSynchronize::AddRoots(const QList<TOxSyncNodeSource>& roots)
{
    for (const TOxSyncNodeSource& root : roots) {
        // AddNode may return null, in which case the root gets no row.
        if (TOxSyncNode* node = FTree.AddNode(root, nullptr))
            AddItem(node, nullptr);
    }
    ShowStates();
}

// Walks all rows rather than the one clicked, so a toggle that also changes parents or children
// shows everywhere.
void TFormSynchronize::ShowStates()
{
    // Setting a check state makes the view emit itemChanged. The blocker keeps the constructor's
    // handler from running for each row redrawn here; the view still repaints, because it listens
    // to its model, whose signals are not blocked.
    const QSignalBlocker block(FView);
    for (auto it = FNodes.cbegin(); it != FNodes.cend(); ++it) {
        const TOxSyncNode* node = it.value();
        if (node->State == scsNone) {
            // An invalid value for this role removes the box altogether, whereas Unchecked would
            // leave an empty one to click.
            it.key()->setData(0, Qt::CheckStateRole, QVariant());
            continue;
        }
        it.key()->setCheckState(0,
            node->IsSelected()     ? Qt::Checked
                : node->IsPartly() ? Qt::PartiallyChecked
                                   : Qt::Unchecked);
    }
}

// Fetches the children when a row is opened and the node is not loaded. Child rows are added only
// after the load has succeeded, so an error leaves the view as it was.
void TFormSynchronize::Expanded(QTreeWidgetItem* item)
{
    TOxSyncNode* node = FNodes.value(item);
    if (!node || node->Loaded)
        return;
    try {
        // Qt stacks override cursors, so each one set needs exactly one restore. Both paths do
        // that, and the error path does it before the message box, which would otherwise appear
        // under a wait cursor.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FTree.Expand(node);
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& error) {
        QApplication::restoreOverrideCursor();
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
        return;
    }
    for (const auto& child : std::as_const(node->Children))
        AddItem(child.get(), item);
    ShowStates();
}

void TFormSynchronize::ToggleNode(QTreeWidgetItem* item)
{
    if (TOxSyncNode* node = FNodes.value(item))
        FTree.Toggle(node);
    // Needed even if the model did not take over the click as shown, since Qt has already turned
    // the box and only this brings it back in line.
    ShowStates();
}

// Called from processEvents inside a running Synchronize, so the download waits further down the
// same call stack while the question is open. Answering yes only raises the flag; the result page
// appears when OxRunOfflineSync has returned.
void TFormSynchronize::StopClicked()
{
    if (OxMessageDlg(GetLocalizedText(1138, QStringLiteral("Are you sure you want to cancel the synchronization?")),
            mtConfirmation, mbYes | mbNo)
        != mrYes)
        return;
    FManager.Cancelled = true;
    FStop->setEnabled(false);
}

// Blocks until the run is over, then moves to the result page whether it succeeded, was stopped or
// failed.
void TFormSynchronize::Synchronize()
{
    FPages->setCurrentIndex(1);
    FManager.OnCacheInitializing = [this](TOxWebCacheManager*, TOxWebCacheEntry* entry, int index, int count) {
        // Data is cast without a check, so entries given to this manager must carry a TOxSyncNode
        // or null. Null keeps the previous caption.
        if (entry->Data)
            FContent->setText(QStringLiteral("Parsing: ") + static_cast<TOxSyncNode*>(entry->Data)->Caption);
        FAddress->setText(Short(entry->Url));
        FOverall->setRange(0, count);
        // The index counts from 0 and the label from 1: for the last of 4 pages the bar stands at
        // 3 while the label says 4. The bar is filled only after the run.
        FOverall->setValue(index);
        FTotalPages->setText(QString::number(count));
        FCurrentPage->setText(QString::number(index + 1));
        FFile->clear();
        FFileBar->setValue(0);
        // Lets the labels repaint and a click on Stop arrive; the loop of the dialog itself does
        // not run during the download.
        QApplication::processEvents();
    };
    FManager.OnCacheBegins = [this](TOxWebCacheManager*, TOxWebCacheEntry* entry, int, int) {
        if (entry->Data)
            FContent->setText(QStringLiteral("Synchronizing: ") + static_cast<TOxSyncNode*>(entry->Data)->Caption);
    };
    int files = 0;
    FManager.OnCacheProgress = [this, &files](TOxWebCacheManager*, const QString& url, int index, int count) {
        FFiles->setText(QString::number(++files));
        FFile->setText(Short(url));
        FFileBar->setRange(0, count);
        FFileBar->setValue(index);
        QApplication::processEvents();
    };
    // Takes back one count for a file that was in the cache, so 5 progress calls with 2 of these
    // leave files at 3.
    FManager.OnEntryAlreadyInCache = [&files](TOxWebCacheManager*, const QString&, int, int) { --files; };
    try {
        // If this throws, the assignment does not happen and the page below is filled from the
        // value FSummary already had.
        FSummary = OxRunOfflineSync(FTree, FManager, FEnvironment);
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
    // These two callbacks refer to the local counter, which ends with this function, so they must
    // be cleared before it returns. The other two capture only the form.
    FManager.OnCacheProgress = {};
    FManager.OnEntryAlreadyInCache = {};
    FOverall->setValue(FOverall->maximum());
    FFileBar->setValue(FFileBar->maximum());
    FResult->setText(FSummary.ResultText());
    FSummaryText->setText(FSummary.SummaryText());
    FOfflineHint->setVisible(FSummary.ShowsOfflineHint());
    FShowErrors->setVisible(FSummary.ShowsErrors());
    FPages->setCurrentIndex(2);
}

void TFormSynchronize::ShowErrors()
{
    // Created on first use and kept, with this form as its parent, so Qt deletes it along with the
    // form. Raising it brings a list that is already open back to the front.
    if (!FErrorList)
        FErrorList = TFormOxBase::Create<TFormOpStatusList>(this);
    FErrorList->SetErrors(FSummary.Errors);
    FErrorList->show();
    FErrorList->raise();
}

bool OxShowSynchronize(QWidget* parent, const QList<TOxSyncNodeSource>& roots, TOxSyncTree::TLoader loader,
    IOxSyncEnvironment& environment)
{
    std::unique_ptr<TFormSynchronize> form(
        TFormOxBase::Create<TFormSynchronize>(parent, std::move(loader), environment));
    form->AddRoots(roots);
    // True means the user closed the result page, so a run took place, even if it was stopped or
    // had errors. Closing from the first page gives false.
    return form->ShowModal() == mrOk;
}
#include "moc_OxFormSynchronize.cpp"
