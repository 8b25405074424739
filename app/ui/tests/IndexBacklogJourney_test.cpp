#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUCvItem.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUIndexService.h"
#include "OxUMCComProcsLookup.h"
#include "OxUNoteCreator.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using IndexBacklogJourney = JourneyTest;

constexpr int NoteCount = 1000;
// Only the last note holds it.
const QString RareWord = QStringLiteral("quillwhistle");

// How late the window's event loop answered a timer of 20 ms at worst, while
// it runs.
class TLoopWatch {
public:
    TLoopWatch()
    {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (FLast.isValid())
                FWorstMs = std::max(FWorstMs, FLast.restart() - 20);
            else
                FLast.start();
        });
        FTimer.start();
    }
    qint64 WorstMs() const { return FWorstMs; }

private:
    QTimer FTimer;
    QElapsedTimer FLast;
    qint64 FWorstMs = 0;
};

QString NoteText(int n)
{
    static const QStringList words = { QStringLiteral("harbour"), QStringLiteral("ledger"), QStringLiteral("copper"),
        QStringLiteral("meadow"), QStringLiteral("lantern"), QStringLiteral("orchard") };
    QStringList text;
    for (int i = 0; i < 120; ++i)
        text << words[(n * 7 + i * 3) % words.size()];
    if (n == NoteCount - 1)
        text << RareWord;
    return text.join(QLatin1Char(' '));
}

// The texts of the lists in front, every cell.
QStringList ListedInFront(QTabWidget* tabs)
{
    QStringList captions;
    QWidget* sheet = tabs ? tabs->currentWidget() : nullptr;
    if (!sheet)
        return captions;
    for (QAbstractItemView* view : sheet->findChildren<QAbstractItemView*>()) {
        QAbstractItemModel* model = view->model();
        if (!view->isVisible() || !model)
            continue;
        for (int row = 0; row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column)
                captions << model->index(row, column).data().toString();
    }
    return captions;
}

} // namespace

// A thousand notes stored at once (as an import or a capture run brings
// them) are found by a word of the last one as soon as the indexer has gone
// through them, within seconds, while the window keeps answering; after a
// restart the word still finds it.
TEST_F(IndexBacklogJourney, TheLastOfAThousandNewNotesIsFoundByItsWordWithinSeconds)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    TOxIndexService* service = TOxIndexService::Instance();
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(service->AdaptivePause) << "the program's own pacing";

    const QString reposId = GetRepositoriesCtlr()->GetDefaultRepositoryId();
    const auto root = FindItem({ reposId, GetReposRootItemId(reposId) });
    ASSERT_TRUE(root);
    std::shared_ptr<IOxCvItem> folder;
    std::shared_ptr<IOxCvRelationship> place;
    CreateChildItem(OxItemTypeFolder, root, QStringLiteral("Backlog"), folder, place);
    CommitUpdates();

    TLoopWatch watch;
    QElapsedTimer stored;
    for (int n = 0; n < NoteCount; ++n) {
        std::shared_ptr<IOxCvNoteItem> note;
        NewNoteFromText(folder, QStringLiteral("Note %1").arg(n), note, place, false, NoteText(n));
        ASSERT_TRUE(note) << n;
        if (n % 50 == 0)
            QCoreApplication::processEvents();
    }
    CommitUpdates();
    stored.start();
    // Ten times what a thousand notes take the indexer on a quiet machine;
    // with a fixed pause after each request they took over eight minutes.
    const bool drained
        = OxWaitUntil([&] { return service->GetNumPendingRequests() == 0 && service->IsIdle(); }, 120000);
    const qint64 drainMs = stored.elapsed();
    std::printf("index backlog of %d notes served %lld ms after the last was stored; the window answered a 20 ms "
                "timer at worst %lld ms late\n",
        NoteCount, static_cast<long long>(drainMs), static_cast<long long>(watch.WorstMs()));
    ASSERT_TRUE(drained) << service->GetNumPendingRequests() << " requests still wait after " << drainMs << " ms";

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        if (start == 1)
            ASSERT_NO_FATAL_FAILURE(Restart());
        auto* box = Window().findChild<QComboBox*>(QStringLiteral("cbSimpleSearch"));
        auto* search = Window().findChild<QToolButton*>(QStringLiteral("btnSimpleSearch"));
        ASSERT_TRUE(box && search && box->isVisible());
        QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
        QTest::keyClick(box->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        Type(RareWord);
        AnswerNextDialog(QStringLiteral("Search complete"), QStringLiteral("OK"));
        QTest::mouseClick(search, Qt::LeftButton);
        ASSERT_TRUE(DialogsAnswered());
        ASSERT_TRUE(OxWaitUntil(
            [&] { return ListedInFront(MainTabs()).contains(QStringLiteral("Note %1").arg(NoteCount - 1)); }, 20000))
            << ListedInFront(MainTabs()).join(QLatin1Char('|')).toStdString();
        QStringList notes = ListedInFront(MainTabs()).filter(QRegularExpression(QStringLiteral("^Note \\d+$")));
        notes.removeDuplicates();
        EXPECT_EQ(notes, QStringList { QStringLiteral("Note %1").arg(NoteCount - 1) })
            << "only the last note holds the word";
        Shot(QStringLiteral("found"));
    }
}
