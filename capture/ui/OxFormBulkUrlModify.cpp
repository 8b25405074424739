/*
 * Walks the user through a bulk change of address prefixes as a four-page wizard. Leaving the
 * pattern page runs the search, whose rows stay in FModify; the grid is a view of them, and ticks
 * and edits made there are written straight back. Finishing applies the change from those rows,
 * not from the grid. Grid items and rows are matched by position alone, so the two must keep the
 * same order and length.
 */
#include "OxFormBulkUrlModify.h"

#include "OxLocalize.h"
#include "OxUFormWidgets.h"
#include "OxUPrompt.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

enum TColumn { colSelect, colTitle, colUrl, colModifiedUrl };

// Each call appends a page to the stack, so the order of calls decides the page index.
QWidget* TextPage(QStackedWidget* pages, const QString& text)
{
    auto* page = new QWidget(pages);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(text, page);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch(1);
    pages->addWidget(page);
    return page;
}

} // namespace

TFormBulkUrlModify::TFormBulkUrlModify(QWidget* parent, IOxBulkUrlTarget& target)
    : TFormOxBase(parent)
    , FModify(target)
{
    setObjectName(QStringLiteral("FormBulkUrlModify"));
    setWindowTitle(QStringLiteral("Batch Modification of URLs"));
    auto* layout = new QVBoxLayout(this);
    auto* description = new QLabel(QStringLiteral("Use this wizard to bring up to date a large number of File content "
                                                  "locations (web page URLs or file paths) as a group when the content "
                                                  "has been moved."),
        this);
    description->setWordWrap(true);
    layout->addWidget(description);
    FPageCaption = OxNamed(new QLabel(this), "lblPage");
    layout->addWidget(FPageCaption);
    FPages = OxNamed(new QStackedWidget(this), "pgPages");
    layout->addWidget(FPages, 1);

    // The pages must be added in the order of the pg constants, because the code compares the
    // stack's index with them: introduction 0, pattern 1, results 2, finish 3.
    TextPage(FPages,
        QStringLiteral("This wizard will perform a \"find and replace\" operation on document URLs in the repository. "
                       "The URLs can be file paths or web page addresses.\n\nYou will be shown a list of the matching "
                       "document items, and can choose which ones to update.\n\nThis operation may be take several "
                       "minutes to complete, depending on the size of your repository.\nNOTE: The Undo function does "
                       "not work for this operation.\n\nTo continue click \"Next\"."));
    auto* patternPage = new QWidget(FPages);
    auto* patternLayout = new QVBoxLayout(patternPage);
    patternLayout->addWidget(
        new QLabel(QStringLiteral("Find document URLs beginning with:\n(Note: If this is an internet "
                                  "address, include the \"http://\" prefix. This text is case "
                                  "sensitive.)"),
            patternPage));
    FPattern = OxNamed(new QLineEdit(patternPage), "edtPattern");
    patternLayout->addWidget(FPattern);
    patternLayout->addWidget(new QLabel(QStringLiteral("Replace matching URL prefixes with:"), patternPage));
    FReplacement = OxNamed(new QLineEdit(patternPage), "edtReplacement");
    patternLayout->addWidget(FReplacement);
    patternLayout->addStretch(1);
    FPages->addWidget(patternPage);

    auto* resultsPage = new QWidget(FPages);
    auto* resultsLayout = new QVBoxLayout(resultsPage);
    auto* resultsText = new QLabel(QStringLiteral("The following items match the specified pattern. Select the changes "
                                                  "you wish to accept, or click \"Select All\" to select all of them."),
        resultsPage);
    resultsText->setWordWrap(true);
    resultsLayout->addWidget(resultsText);
    FGrid = OxNamed(new QTreeWidget(resultsPage), "grdResults");
    FGrid->setRootIsDecorated(false);
    FGrid->setHeaderLabels(
        { QStringLiteral("Select"), QStringLiteral("Title"), QStringLiteral("URL"), QStringLiteral("Modified URL") });
    resultsLayout->addWidget(FGrid, 1);
    auto* selectRow = new QHBoxLayout;
    FCount = OxNamed(new QLabel(resultsPage), "lblCount");
    selectRow->addWidget(FCount, 1);
    auto* selectAll = OxNamed(new QPushButton(QStringLiteral("Select &All"), resultsPage), "btnSelectAll");
    auto* clearAll = OxNamed(new QPushButton(QStringLiteral("C&lear All"), resultsPage), "btnClearAll");
    selectRow->addWidget(selectAll);
    selectRow->addWidget(clearAll);
    resultsLayout->addLayout(selectRow);
    FPages->addWidget(resultsPage);
    TextPage(FPages, QStringLiteral("Click \"Finish\" to change the selected addresses."));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    FBack = OxNamed(new QPushButton(QStringLiteral("< &Back"), this), "btnBack");
    FNext = OxNamed(new QPushButton(QStringLiteral("&Next >"), this), "btnNext");
    FFinish = OxNamed(new QPushButton(QStringLiteral("&Finish"), this), "btnFinish");
    auto* cancel = OxNamed(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel");
    for (QPushButton* button : { FBack, FNext, FFinish, cancel })
        buttons->addWidget(button);
    layout->addLayout(buttons);

    connect(FBack, &QPushButton::clicked, this, &TFormBulkUrlModify::Back);
    connect(FNext, &QPushButton::clicked, this, &TFormBulkUrlModify::Next);
    // A false result leaves the wizard on its last page, so the user can go back and select rows.
    connect(FFinish, &QPushButton::clicked, this, [this] {
        if (Finish())
            SetModalResult(mrOk);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    // The pattern page allows Next only for a pattern that is not blank, so the buttons are worked
    // out again on each change of the text.
    connect(FPattern, &QLineEdit::textChanged, this, &TFormBulkUrlModify::UpdateButtons);
    // The selection is changed in the rows first and the grid is then rebuilt from them. A rebuild
    // also shows edited addresses again, since RowChanged has already stored them in the rows.
    connect(selectAll, &QPushButton::clicked, this, [this] {
        FModify.SelectAll(true);
        ShowRows();
    });
    connect(clearAll, &QPushButton::clicked, this, [this] {
        FModify.SelectAll(false);
        ShowRows();
    });
    // The signal fires for changes made by code as well as by the user, which is why ShowRows sets
    // FFilling and RowChanged blocks signals while it restores text.
    connect(FGrid, &QTreeWidget::itemChanged, this, &TFormBulkUrlModify::RowChanged);
    // Page changes do not update the buttons by themselves, so the first page needs this call,
    // just as Next and Back make their own.
    UpdateButtons();
    resize(640, 480);
}

void TFormBulkUrlModify::UpdateButtons()
{
    const int page = FPages->currentIndex();
    FBack->setEnabled(page > 0);
    // On the pattern page (index 1) with only spaces typed, Next stays disabled, as the text is
    // trimmed before the test. On the last page, index 3 of 4, Next is off and Finish is on.
    FNext->setEnabled(page < pgCount - 1 && (page != pgPattern || !FPattern->text().trimmed().isEmpty()));
    FFinish->setEnabled(page == pgCount - 1);
    // The index counts from zero and the caption from one: index 2 reads "Page 3 of 4".
    FPageCaption->setText(QStringLiteral(" Page %1 of %2 ").arg(page + 1).arg(pgCount));
}

void TFormBulkUrlModify::Next()
{
    const int page = FPages->currentIndex();
    // The search runs here, before the page turns, so the results page opens with its grid already
    // filled. If it is refused, cancelled or fails, the wizard stays on the pattern page.
    if (page == pgPattern && !LeavePattern())
        return;
    // Next is public and can be called without the button, so the index is held at the last page.
    // Back does the same at page 0.
    FPages->setCurrentIndex(std::min(page + 1, pgCount - 1));
    UpdateButtons();
}

void TFormBulkUrlModify::Back()
{
    FPages->setCurrentIndex(std::max(FPages->currentIndex() - 1, 0));
    UpdateButtons();
    // Returning from the results puts the cursor in the pattern field. Going forward again repeats
    // the search, and the rebuilt grid shows whatever rows that search leaves.
    if (FPages->currentIndex() == pgPattern)
        FPattern->setFocus();
}

bool TFormBulkUrlModify::LeavePattern()
{
    // The trimmed text is put back into the fields, so the user sees exactly what is searched for.
    // A replacement of spaces alone becomes empty and so leads to the question below.
    FPattern->setText(FPattern->text().trimmed());
    FReplacement->setText(FReplacement->text().trimmed());
    // The button is disabled for an empty pattern, but Next can also be called directly, so the
    // check is repeated here.
    if (FPattern->text().isEmpty()) {
        OxMessageDlg(GetLocalizedText(1606, QStringLiteral("Enter a URL prefix to find")), mtError, mbOK);
        return false;
    }
    if (FReplacement->text().isEmpty()
        && OxMessageDlg(GetLocalizedText(1607,
                            QStringLiteral("You have left the replacement text blank.\nThis will cause the prefix "
                                           "pattern specified to be deleted from these addresses.\nIs this your "
                                           "intention?")),
               mtWarning, mbYes | mbNo)
            != mrYes)
        return false;
    // Stays false when Search throws, so an error keeps the wizard on this page just as a
    // cancelled search does.
    bool found = false;
    try {
        found = FModify.Search(FPattern->text(), FReplacement->text());
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
    // Runs after failure too, so the grid never shows items from an earlier search that FModify no
    // longer holds. RowChanged would otherwise use a position that is out of step with the rows.
    ShowRows();
    FCount->setText(found ? QStringLiteral("Number of Matches: %1").arg(FModify.Rows().size())
                          : GetLocalizedText(1611, QStringLiteral("Search cancelled")));
    return found;
}

void TFormBulkUrlModify::ShowRows()
{
    // Setting flags and check states on items already in the grid emits itemChanged. Without this
    // guard RowChanged would write half-built items back to the rows.
    FFilling = true;
    FGrid->clear();
    for (const TOxBulkUrlModify::TRow& row : FModify.Rows()) {
        // Items are appended in row order, which makes an item's position the index of its row.
        // Sorting the grid or leaving out a row here would break that link.
        auto* item = new QTreeWidgetItem(FGrid, { QString(), row.Title, row.Url, row.ModifiedUrl });
        // The editable flag covers the whole item, not one column, so title and URL can be typed
        // over as well; RowChanged puts those two back.
        item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
        item->setCheckState(colSelect, row.Selected ? Qt::Checked : Qt::Unchecked);
    }
    FFilling = false;
}

void TFormBulkUrlModify::RowChanged(QTreeWidgetItem* item, int column)
{
    if (FFilling)
        return;
    // This is a reference into FModify, so the assignments below change the very data that Modify
    // works on.
    TOxBulkUrlModify::TRow& row = FModify.Rows()[FGrid->indexOfTopLevelItem(item)];
    if (column == colSelect)
        row.Selected = item->checkState(colSelect) == Qt::Checked;
    else if (column == colModifiedUrl)
        row.ModifiedUrl = item->text(colModifiedUrl);
    else {
        // Only the new address is the user's to edit.
        const QSignalBlocker block(FGrid);
        // Both texts are restored without checking which was edited. The blocker keeps these calls
        // from entering RowChanged again.
        item->setText(colTitle, row.Title);
        item->setText(colUrl, row.Url);
    }
}

bool TFormBulkUrlModify::Finish()
{
    // Checked before anything is changed, so returning false here leaves the documents as they
    // were.
    if (!FModify.CanFinish()) {
        OxMessageDlg(GetLocalizedText(1616, QStringLiteral("You have not selected any URLs for modification")),
            mtInformation, mbOK);
        return false;
    }
    try {
        switch (FModify.Modify()) {
        case TOxBulkUrlModify::brAborted:
            OxMessageDlg(GetLocalizedText(1615, QStringLiteral("Modification aborted")), mtInformation, mbOK);
            break;
        case TOxBulkUrlModify::brCompleted:
            OxMessageDlg(
                GetLocalizedText(1614, QStringLiteral("Modification completed successfully")), mtInformation, mbOK);
            break;
        default:
            break;
        }
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
    // Reached after completion, an abort or a reported error alike. Once Modify has been started
    // the wizard closes with mrOk, even if it was stopped on the way.
    return true;
}

int OxShowBulkUrlModify(QWidget* parent, IOxBulkUrlTarget& target)
{
    // The pointer destroys the form when this function returns, so closed wizards do not pile up
    // under the parent. The target is held by reference and must outlive the modal loop.
    std::unique_ptr<TFormBulkUrlModify> form(TFormOxBase::Create<TFormBulkUrlModify>(parent, target));
    return form->ShowModal();
}
#include "moc_OxFormBulkUrlModify.cpp"
