// A list of the items of two repositories: filled while one of them is
// closed (the progress calls run the event loop, where the user may close
// it), and an item named twice among the other's items.
#include "OxItemListModel.h"
#include "support/OxCmdTestSupport.h"

#include <QAbstractItemModelTester>

#include <algorithm>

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

// Each naming lists all the item's places in turn, where it is named, though
// the local agent answers both namings from one read.
TEST_F(ItemListClosedRepositoryTest, AnItemNamedTwiceAmongAnotherRepositorysItemsIsListedWhereItIsNamed)
{
    IOxCvItemPtr shelf = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Shelf"));
    IOxCvItemPtr twice = NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("Twice"));
    shelf->GetChildRelationships().AddItem(twice, OxNatureHolding, QStringLiteral("Twice on the shelf"));
    IOxCvItemPtr other = NewChild(Root(otherId), OxItemTypeNote, QStringLiteral("Other"));
    Commit();
    TOxCvItemListDataSource list(Main());
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(list.AddItems({ twice->GetRQId(), other->GetRQId(), twice->GetRQId() }));
    QStringList shown;
    for (int row = 0; row < list.rowCount(); ++row)
        shown << list.index(row, TOxCvItemListDataSource::colCaption).data().toString();
    ASSERT_EQ(shown.size(), 5) << shown.join(u'|').toStdString();
    // An item's places come in id order, which the ids decide.
    std::sort(shown.begin(), shown.begin() + 2);
    std::sort(shown.begin() + 3, shown.end());
    EXPECT_EQ(shown, QStringList({ "Twice", "Twice on the shelf", "Other", "Twice", "Twice on the shelf" }));
}

} // namespace
