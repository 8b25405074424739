// Smaller faults met on a walk through the program, each driven from the
// main window by input alone.
#include "OxFormBrowser.h"
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxHttpTestServer.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using SmallFaultsTwoJourney = JourneyTest;

// View > Temporarily Highlight Words... on a shown page asks through the
// List Editor: two words added there, OK, and the page marks them under the
// legend.
TEST_F(SmallFaultsTwoJourney, HighlightWordsAskThroughTheListEditor)
{
    const QString root = user.Path(QStringLiteral("site"));
    ASSERT_TRUE(QDir().mkpath(root));
    QFile html(root + QStringLiteral("/tides.html"));
    ASSERT_TRUE(html.open(QIODevice::WriteOnly));
    html.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tide tables</title></head>"
               "<body><h1>Tide tables</h1><p>High water at noon in the harbour.</p></body></html>");
    html.close();
    auto server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), root });
    ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    const QString url = server->Url(QStringLiteral("/files/tides.html"));

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Harbour")));
    ASSERT_TRUE(Drop(Tree()->viewport(), OxFirefoxAddressDrag(url, QStringLiteral("Tide tables")),
        Tree()->visualRect(TreeRow(QStringLiteral("Harbour"))).center()));
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Harbour")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Tide tables")));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    TFormBrowser* page = nullptr;
    ASSERT_TRUE(OxWaitUntil([&] { return (page = OxPageInFront(MainTabs())) != nullptr; }, 10000));
    ASSERT_TRUE(OxPageShows(page, QStringLiteral("High water")));

    QStringList listed;
    AnswerNextDialog(QStringLiteral("List Editor"), QStringLiteral("Ok"), [&](QWidget* dialog) {
        QLineEdit* box = dialog->findChild<QLineEdit*>(QStringLiteral("NewItemEdit"));
        ASSERT_NE(box, nullptr);
        for (const QString& word : { QStringLiteral("water"), QStringLiteral("Harbour") }) {
            QTest::keyClicks(box, word);
            QTest::keyClick(box, Qt::Key_Return);
        }
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("ListBox"));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
        OxSaveScreenshot(dialog, QStringLiteral("SmallFaultsTwoJourney-highlight-words"));
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("View > Temporarily Highlight Words...")));
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_EQ(listed, (QStringList { QStringLiteral("Harbour"), QStringLiteral("water") }));
    EXPECT_TRUE(OxPageShows(page, QStringLiteral("These words have been highlighted")));
    QTest::qWait(1500);
    Shot(QStringLiteral("words highlighted"));
}

} // namespace
