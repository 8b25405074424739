#include "OxFormEmail.h"
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using EmailJourney = JourneyTest;

// A message file dropped from a file manager on a folder becomes an e-mail
// item that opens in the e-mail view, after a restart too.
TEST_F(EmailJourney, ADroppedMessageFileOpensAsAnEmail)
{
    const QString path = user.Path(QStringLiteral("tides.eml"));
    ASSERT_NO_FATAL_FAILURE(OxWriteTideMessage(path));

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Mail")));
    const QModelIndex folder = TreeRow(QStringLiteral("Mail"));
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(Drop(Tree()->viewport(), FileManagerDrag({ path }), Tree()->visualRect(folder).center()))
        << "the tree refused the file manager's drop";
    ClickTreeRow(QStringLiteral("Mail"));
    const bool listed = ListRow(QStringLiteral("Tide tables for March")).isValid();
    Shot(QStringLiteral("dropped"));
    ASSERT_TRUE(listed) << "no e-mail item in the folder";

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Mail")));
    ASSERT_TRUE(ListRow(QStringLiteral("Tide tables for March")).isValid());
    // Picked in the folder list, where a user sees it first; a message
    // dropped into the folder meanwhile leaves that pick alone.
    ASSERT_NO_FATAL_FAILURE(OxClickListRow(List(), ListRow(QStringLiteral("Tide tables for March"))));
    const QString second = user.Path(QStringLiteral("moorings.eml"));
    {
        QFile file(second);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("From: Harbour Office <office@harbour.example>\r\nSubject: Moorings\r\n"
                   "Content-Type: text/plain; charset=utf-8\r\n\r\nBuoy 4 is free.\r\n");
    }
    ASSERT_TRUE(Drop(Tree()->viewport(), FileManagerDrag({ second }),
        Tree()->visualRect(TreeRow(QStringLiteral("Mail"))).center()));
    ASSERT_TRUE(ListRow(QStringLiteral("Moorings")).isValid()) << "the folder list did not follow the drop";
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Open")));
    TFormEmail* email = nullptr;
    // In a tab of the window or a window of its own.
    const bool opened = OxWaitUntil(
        [&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible() && (email = OxFindShown<TFormEmail>(window)))
                    return true;
            return false;
        },
        10000);
    Shot(QStringLiteral("opened"));
    ASSERT_TRUE(opened) << "the message did not open in the e-mail view: "
                        << TabCaptions().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(email->RowText(ehrSubject), QStringLiteral("Tide tables for March"));
    EXPECT_TRUE(email->RowText(ehrFrom).contains(QStringLiteral("Harbour Office")));
}

} // namespace
