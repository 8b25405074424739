/*
 * Drives the program through its own windows to check that a clipping made from a browser drop
 * carries a citation. The test sets the citation options in the dialog, drops a simulated Firefox
 * selection on a folder and takes the new clipping's caption from the folder list. That caption
 * then identifies the clipping in the tree after a restart, and a script run in the opened page
 * reads the citation back. The options must be set before the drop, since the clipping is made at
 * that moment.
 */
#include "OxFormBrowser.h"
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using ClippingCitationJourney = JourneyTest;

// The first row's caption under the folder list's root, waited for.
QString OnlyListRow(QAbstractItemView* list)
{
    // Stays empty when the wait runs out, so callers must check for an empty caption. A null list,
    // a list without a model and a row count other than one all keep the wait going until the 10
    // seconds are over.
    QString caption;
    OxWaitUntil(
        [&] {
            QAbstractItemModel* model = list ? list->model() : nullptr;
            if (!model || model->rowCount(list->rootIndex()) != 1)
                return false;
            // The Title column is looked up by its header text, so the result does not depend on
            // the column order.
            for (int column = 0; column < model->columnCount(); ++column)
                if (model->headerData(column, Qt::Horizontal).toString() == QLatin1String("Title"))
                    caption = model->index(0, column, list->rootIndex()).data().toString();
            return !caption.isEmpty();
        },
        10000);
    return caption;
}

// Options asks for citations above clippings; a selection dragged from a
// browser onto a folder becomes a clipping whose page, opened after a
// restart, starts with the citation of the page it came from in the active
// format.
TEST_F(ClippingCitationJourney, ANewClippingCarriesItsCitationAboveIt)
{
    const QString pageUrl = QStringLiteral("http://127.0.0.1:9/tides/march.html");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));

    auto steps = std::make_shared<QList<TOxDialogStep>>();
    // The guard holds its own reference to the step list and empties it on every way out,
    // including a failed ASSERT, so no step is left for a later dialog.
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormOptions")), [](QWidget* dialog) {
        for (const char* name : { "chkAddCitation", "rbAbove" }) {
            auto* box = dialog->findChild<QAbstractButton*>(QLatin1String(name));
            ASSERT_NE(box, nullptr) << name;
            // The click lands near the left edge at half height, on the indicator, because the
            // middle of a wide check box or radio button can lie beyond its clickable area.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        }
        QTest::mouseClick(OxDialogButton(dialog, QStringLiteral("Ok")), Qt::LeftButton);
    } };
    OxPollDialogSteps(steps, QStringLiteral("ClippingCitationJourney"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Options...")));
    ASSERT_TRUE(OxWaitUntil([steps] { return steps->isEmpty(); }, 10000));

    ASSERT_TRUE(Drop(Tree()->viewport(),
        OxFirefoxSelectionDrag(QStringLiteral("<p>High water at noon.</p>"), QStringLiteral("High water at noon."),
            pageUrl),
        Tree()->visualRect(TreeRow(QStringLiteral("Harbour"))).center()))
        << "the tree refused the browser's drop";
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Harbour")));
    // Read while the folder is selected, because the same text is needed as the tree row after the
    // restart and as part of the expected citation.
    const QString caption = OnlyListRow(List());
    ASSERT_FALSE(caption.isEmpty()) << "no clipping in the folder";

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(caption));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    TFormBrowser* page = nullptr;
    OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 30000);
    ASSERT_NE(page, nullptr) << "the clipping did not open";
    ASSERT_TRUE(OxPageShows(page, QStringLiteral("High water at noon.")));
    Shot(QStringLiteral("opened"));
    // The citation is the marked block the clipping starts with.
    const QString citation = OxRunInBrowserPage(page,
        QStringLiteral("(function() {"
                       "  var cited = document.querySelector('div[id^=\"OXREFERENCEID::\"]');"
                       "  if (!cited) return '';"
                       "  var text = document.body.innerText;"
                       "  return text.indexOf(cited.innerText) < text.indexOf('High water at noon.') ? cited.innerText"
                       "      : 'below: ' + cited.innerText;"
                       "})()"))
                                 .toString();
    EXPECT_TRUE(citation.contains(pageUrl)) << "no citation of the page above it: " << citation.toStdString();
    EXPECT_TRUE(citation.contains(caption)) << citation.toStdString();
}

} // namespace
