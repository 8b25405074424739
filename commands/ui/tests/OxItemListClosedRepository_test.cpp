// A list of items filled while one of its repositories is closed: the
// progress calls run the event loop, where the user may close it.
#include "OxItemListModel.h"
#include "support/OxCmdTestSupport.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace {

class ItemListClosedRepositoryTest : public CmdTest { };

TEST_F(ItemListClosedRepositoryTest, ARepositoryClosedWhileTheItemsAreAddedLosesItsRowsAndNoOtherRow)
{
    struct TCase {
        const char* Name;
        // The items, "d" of the default repository and "o" of the other,
        // and the progress step before which the other one is closed. One
        // closed before its first item is one not open (an error).
        const char* Items;
        int ClosedAt;
    };
    const TCase cases[] = {
        { "before its next item", "dodo", 3 },
        { "after its last item", "ddood", 5 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Reopen();
        QList<TOxRQId> ids;
        QStringList kept;
        int count[2] = { 0, 0 };
        for (const char* at = c.Items; *at; ++at) {
            const bool other = *at == 'o';
            // The folders are kept from case to case; a caption is unique in its folder.
            const QString caption
                = QStringLiteral("%1, %2 %3").arg(QLatin1String(c.Name), QString(QLatin1Char(*at))).arg(++count[other]);
            ids << NewChild(Root(other ? otherId : DefaultId()), OxItemTypeNote, caption)->GetRQId();
            if (!other)
                kept << caption;
        }
        Commit();
        TOxCvItemListDataSource list(Main());
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
        int steps = 0;
        EXPECT_TRUE(list.AddItems(ids, [&] {
            if (++steps == c.ClosedAt) {
                controller->RemoveRepository(otherId);
                EXPECT_EQ(controller->FindInfoSvcs(otherId), nullptr);
            }
            return true;
        }));
        QStringList shown;
        for (int row = 0; row < list.rowCount(); ++row)
            shown << list.index(row, TOxCvItemListDataSource::colCaption).data().toString();
        EXPECT_EQ(shown, kept);
    }
}

} // namespace
