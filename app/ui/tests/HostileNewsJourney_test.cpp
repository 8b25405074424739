#include "OxBrowserHost.h"
#include "OxFormMain.h"
#include "OxFormPostReader.h"
#include "OxPaneDiscTree.h"
#include "OxPanePostPreview.h"
#include "OxTestSupport.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDiscPreviewLink.h"
#include "OxUMCComProcsLookup.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxJourney.h"
#include "support/OxNntpPythonPeer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWebEngineView>

#include <csignal>
#include <functional>

#include <gtest/gtest.h>

namespace {

QJsonArray DripLines(int from, int count)
{
    QJsonArray lines;
    for (int n = from; n < from + count; ++n)
        lines << QStringLiteral(
            "%1\tDrip %1\tBo <bo@peer.test>\tMon, 01 Jan 2024 11:00:00 +0000\t<d%1@peer.test>\t\t10\t1")
                     .arg(n);
    return lines;
}

// A user meets news servers that never end a reply, drip it line by line or
// number it wrongly: the window stays usable, what came is kept.
class HostileNewsJourney : public JourneyTest {
protected:
    void OpenGroup()
    {
        ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Loopback News")));
        const QModelIndex row = TreeRow(QStringLiteral("misc.test"));
        ASSERT_TRUE(row.isValid());
        const QPoint at = Tree()->visualRect(row).center();
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }

    TPaneDiscTree* Pane(int rows, int patienceMs = 20000)
    {
        TPaneDiscTree* pane = nullptr;
        OxWaitUntil(
            [&] {
                pane = OxFindShown<TPaneDiscTree>(&Window());
                return pane && pane->Model()->rowCount() >= rows;
            },
            patienceMs);
        return pane;
    }

    void ClickPaneRow(TPaneDiscTree* pane, const QString& subject)
    {
        for (int row = 0; row < pane->Model()->rowCount(); ++row) {
            const QModelIndex index = pane->Model()->index(row, 0);
            if (index.data().toString() == subject) {
                pane->Tree()->scrollTo(index);
                QTest::mouseClick(
                    pane->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, pane->Tree()->visualRect(index).center());
                return;
            }
        }
        ADD_FAILURE() << "no row " << subject.toStdString();
    }

    // Reopens the group after a restart with the server gone: the download
    // tells so, and the first row's article too unless it is stored.
    TPaneDiscTree* ReopenWithoutServer(int rows, bool firstArticleStored = false)
    {
        EXPECT_NO_FATAL_FAILURE(Restart());
        AnswerNextDialog(QStringLiteral("error occurred communicating"), QStringLiteral("OK"));
        if (!firstArticleStored)
            AnswerNextDialog(QStringLiteral("error occurred communicating"), QStringLiteral("OK"));
        EXPECT_NO_FATAL_FAILURE(OpenGroup());
        TPaneDiscTree* pane = Pane(rows);
        EXPECT_TRUE(DialogsAnswered());
        return pane;
    }
};

// An overview list that never ends is cut at the numbers asked for: the
// user is told, and the headers that came are there, also after a restart.
TEST_F(HostileNewsJourney, AnEndlessHeaderListIsCutAndItsHeadersKept)
{
    auto peer = std::make_unique<TOxNntpPythonPeer>(
        QJsonObject { { "endless_overview", true }, { "group_reply", "1000 1 1000 misc.test" } });
    ASSERT_NE(peer->Port(), 0) << peer->ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    OxAddLoopbackNewsServer(peer->Port());
    AnswerNextDialog(QStringLiteral("was not read to its end"), QStringLiteral("OK"));
    // The server lists articles it does not have: the first row's shows so.
    AnswerNextDialog(QStringLiteral("Error getting article"), QStringLiteral("OK"));
    ASSERT_NO_FATAL_FAILURE(OpenGroup());
    ASSERT_TRUE(DialogsAnswered(30000));
    TPaneDiscTree* pane = Pane(300);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->Model()->rowCount(), 300);
    EXPECT_TRUE(MessagesShown().join('\n').contains(QStringLiteral("passed 300 lines")))
        << MessagesShown().join('\n').toStdString();
    Shot(QStringLiteral("cut"));

    peer.reset();
    pane = ReopenWithoutServer(300);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->Model()->rowCount(), 300);
}

// A server that sends one header line now and then shows the progress
// window; its Cancel ends the download at once and keeps what came. Numbers
// outside the range asked for never become postings.
TEST_F(HostileNewsJourney, CancelEndsASlowDownloadAndKeepsWhatCame)
{
    QJsonArray lines = DripLines(981, 20);
    lines.prepend(QStringLiteral("2000000001\tFar away\tBo <bo@peer.test>\t\t<far@peer.test>\t\t10\t1"));
    auto peer = std::make_unique<TOxNntpPythonPeer>(QJsonObject {
        { "overview_drip", 0.3 }, { "overview_reply", lines }, { "group_reply", "20 981 1000 misc.test" } });
    ASSERT_NE(peer->Port(), 0) << peer->ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    OxAddLoopbackNewsServer(peer->Port());

    QElapsedTimer clock;
    clock.start();
    // The progress window comes once the download has lasted; the user cancels it.
    AnswerNextDialog(QStringLiteral("Progress"), QStringLiteral("Cancel"));
    AnswerNextDialog(QStringLiteral("Error getting article"), QStringLiteral("OK"));
    ASSERT_NO_FATAL_FAILURE(OpenGroup());
    ASSERT_TRUE(DialogsAnswered(20000));
    TPaneDiscTree* pane = Pane(1);
    ASSERT_TRUE(pane);
    EXPECT_LT(clock.elapsed(), 5000) << "the whole drip was waited for";
    const int kept = pane->Model()->rowCount();
    EXPECT_GE(kept, 1);
    EXPECT_LT(kept, 20);
    for (int row = 0; row < kept; ++row)
        EXPECT_TRUE(pane->Model()->index(row, 0).data().toString().startsWith(QStringLiteral("Drip")));
    Shot(QStringLiteral("cancelled"));

    peer.reset();
    pane = ReopenWithoutServer(kept);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->Model()->rowCount(), kept);
}

// SIGTERM during a download that would take long ends the program as usual.
TEST_F(HostileNewsJourney, TerminationEndsTheProgramDuringADownload)
{
    auto peer = std::make_unique<TOxNntpPythonPeer>(QJsonObject { { "overview_drip", 0.5 },
        { "overview_reply", DripLines(901, 100) }, { "group_reply", "100 901 1000 misc.test" } });
    ASSERT_NE(peer->Port(), 0) << peer->ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    OxAddLoopbackNewsServer(peer->Port());
    QTimer::singleShot(2000, [] { std::raise(SIGTERM); });
    QElapsedTimer clock;
    clock.start();
    ASSERT_NO_FATAL_FAILURE(OpenGroup());
    EXPECT_TRUE(OxWaitUntil([&] { return Window().HasExited(); }, 20000)) << "SIGTERM left the window open";
    EXPECT_LT(clock.elapsed(), 15000);
}

// A group list that never ends shows its progress window; Cancel keeps the
// groups that came, which the user may subscribe to.
TEST_F(HostileNewsJourney, AnEndlessGroupListIsCancelledAndItsGroupsShown)
{
    auto peer = std::make_unique<TOxNntpPythonPeer>(QJsonObject { { "endless_list", true } });
    ASSERT_NE(peer->Port(), 0) << peer->ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    OxAddLoopbackNewsServer(peer->Port());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Loopback News")));
    int shownGroups = -1;
    AnswerNextDialog(QStringLiteral("Progress"), QStringLiteral("Cancel"));
    AnswerNextDialog(QStringLiteral("Discussion Groups on Server"), QStringLiteral("Cancel"), [&](QWidget* dialog) {
        for (QListWidget* list : dialog->findChildren<QListWidget*>())
            if (list->isVisible())
                shownGroups = list->count();
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Actions > Newsgroups")));
    ASSERT_TRUE(DialogsAnswered(30000));
    EXPECT_GT(shownGroups, 0);
}

// Articles of any size are shown in the preview: a 5 MB one whole after a
// small one and again from its kept page, a 50 MB one from its page file,
// and the 5 MB one again after a restart from the store.
TEST_F(HostileNewsJourney, LargeArticlesShowWholeInThePreview)
{
    const QString small
        = QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: Small\n"
                         "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <1@peer.test>\n\nTiny body\n");
    auto peer = std::make_unique<TOxNntpPythonPeer>(
        QJsonObject { { "articles", QJsonArray { QJsonObject { { "number", 1 }, { "text", small } } } },
            { "big_articles",
                QJsonArray { QJsonObject { { "number", 2 }, { "bytes", 5 * 1024 * 1024 } },
                    QJsonObject { { "number", 3 }, { "bytes", 50 * 1024 * 1024 } } } } });
    ASSERT_NE(peer->Port(), 0) << peer->ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    OxAddLoopbackNewsServer(peer->Port());
    ASSERT_NO_FATAL_FAILURE(OpenGroup());
    TPaneDiscTree* pane = Pane(3);
    ASSERT_TRUE(pane);

    // The text of the article the preview shows, once it is the one wanted.
    const auto shownLength = [&](const QString& subject, const std::function<bool(qint64)>& wanted) {
        ClickPaneRow(pane, subject);
        TPanePostPreview* preview = OxPostPreviewOf(pane);
        EXPECT_TRUE(preview);
        if (!preview)
            return qint64(-1);
        qint64 length = -1;
        OxWaitUntil(
            [&] {
                length = OxRunInAgentWorld(
                    *preview->Browser(), QStringLiteral("document.body ? document.body.textContent.length : 0"))
                             .toLongLong();
                return wanted(length);
            },
            120000);
        return length;
    };
    const auto isSmall = [](qint64 length) { return length > 0 && length < 100; };
    const auto above = [](qint64 bound) { return [bound](qint64 length) { return length > bound; }; };
    EXPECT_LT(shownLength(QStringLiteral("Small"), isSmall), 100);
    EXPECT_GT(shownLength(QStringLiteral("Big 2"), above(5000000)), 5000000);
    EXPECT_LT(shownLength(QStringLiteral("Small"), isSmall), 100);
    // The engine lays 50 MB of text out slowly: its page comes from the page
    // file and its text starts to show.
    EXPECT_GT(shownLength(QStringLiteral("Big 3"), above(1000000)), 1000000);
    EXPECT_EQ(OxPostPreviewOf(pane)->Browser()->View()->url().fileName(), QStringLiteral("pposttmp.htm"));
    // Chosen again, from its page kept in the store.
    EXPECT_GT(shownLength(QStringLiteral("Big 2"), above(5000000)), 5000000);
    Shot(QStringLiteral("large"));

    // Double-clicked, it opens in a reader window of its own, whole there too.
    for (int row = 0; row < pane->Model()->rowCount(); ++row) {
        const QModelIndex index = pane->Model()->index(row, 0);
        if (index.data().toString() == QStringLiteral("Big 2"))
            QTest::mouseDClick(
                pane->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, pane->Tree()->visualRect(index).center());
    }
    TFormPostReader* reader = nullptr;
    qint64 readerLength = -1;
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<TFormPostReader*>(widget); shown && shown->isVisible())
                    reader = shown;
            if (!reader)
                return false;
            readerLength = OxRunInAgentWorld(
                *reader->Browser(), QStringLiteral("document.body ? document.body.textContent.length : 0"))
                               .toLongLong();
            return readerLength > 5000000;
        },
        120000))
        << readerLength;
    if (reader)
        reader->close();

    peer.reset();
    pane = ReopenWithoutServer(3, true);
    ASSERT_TRUE(pane);
    EXPECT_GT(shownLength(QStringLiteral("Big 2"), above(5000000)), 5000000);
}

// A 50 MB article is read with the window answering all along: fetched
// from the server and, after a restart, read again from the store, while a
// timer of the window keeps its pace (a check that events are served, not a
// speed target), and the article is shown both times.
TEST_F(HostileNewsJourney, AFiftyMegabyteArticleLeavesTheWindowAnswering)
{
    const QString small
        = QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: Small\n"
                         "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <1@peer.test>\n\nTiny body\n");
    auto peer = std::make_unique<TOxNntpPythonPeer>(
        QJsonObject { { "articles", QJsonArray { QJsonObject { { "number", 1 }, { "text", small } } } },
            { "big_articles", QJsonArray { QJsonObject { { "number", 2 }, { "bytes", 50 * 1024 * 1024 } } } } });
    ASSERT_NE(peer->Port(), 0) << peer->ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    OxAddLoopbackNewsServer(peer->Port());

    // The longest time the window left a 50 ms timer waiting while the
    // article came into the preview; -1 when it never showed.
    const auto longestWait = [&](const QString& what) {
        TPaneDiscTree* pane = Pane(2);
        EXPECT_TRUE(pane);
        if (!pane)
            return qint64(-1);
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer ticks;
        ticks.setInterval(50);
        QObject::connect(&ticks, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
        sinceTick.start();
        ticks.start();
        ClickPaneRow(pane, QStringLiteral("Big 2"));
        qint64 length = -1;
        const bool shown = OxWaitUntil(
            [&] {
                TPanePostPreview* preview = OxPostPreviewOf(pane);
                if (!preview)
                    return false;
                length = OxRunInAgentWorld(
                    *preview->Browser(), QStringLiteral("document.body ? document.body.textContent.length : 0"))
                             .toLongLong();
                return length > 1000000;
            },
            180000);
        ticks.stop();
        EXPECT_TRUE(shown) << what.toStdString() << ": " << length;
        Shot(what);
        return shown ? longest : qint64(-1);
    };
    ASSERT_NO_FATAL_FAILURE(OpenGroup());
    const qint64 fetched = longestWait(QStringLiteral("fetched"));
    RecordProperty("fetched_longest_wait_ms", int(fetched));
    EXPECT_GE(fetched, 0);
    EXPECT_LT(fetched, 3000) << "the window waited " << fetched << " ms while the article came";

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(OpenGroup());
    const qint64 stored = longestWait(QStringLiteral("from the store"));
    RecordProperty("stored_longest_wait_ms", int(stored));
    EXPECT_GE(stored, 0);
    EXPECT_LT(stored, 3000) << "the window waited " << stored << " ms while the stored article was read";
}

} // namespace
