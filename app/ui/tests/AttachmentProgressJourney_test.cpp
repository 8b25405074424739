#include "OxDMGlobalSettings.h"
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using AttachmentProgressJourney = JourneyTest;

// A message of many attachments, as a mail program writes one. Each carries
// a page of lines, so that saving them outlasts the progress dialog's delay
// on a quick machine too.
QByteArray ManyAttachments(int count)
{
    const QByteArray page = QByteArray("Entry of the ledger, carried forward.\r\n").repeated(200);
    QByteArray eml = "From: Archive <archive@example.org>\r\n"
                     "To: Ann <ann@example.org>\r\n"
                     "Subject: Scans of the ledger\r\n"
                     "Date: Tue, 03 Mar 2026 10:00:00 +0000\r\n"
                     "MIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"b\"\r\n"
                     "\r\n"
                     "--b\r\n"
                     "Content-Type: text/plain; charset=utf-8\r\n"
                     "\r\n"
                     "Every page of the ledger.\r\n";
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i).rightJustified(4, '0');
        eml += "--b\r\nContent-Type: text/plain; name=\"page" + n
            + ".txt\"\r\nContent-Disposition: attachment; filename=\"page" + n + ".txt\"\r\n\r\nPage " + n
            + " of the ledger.\r\n" + page;
    }
    return eml + "--b--\r\n";
}

// A dropped message of many attachments shows the progress dialog; its
// Cancel keeps the message with the attachments saved so far, tells how
// many were left out, and after a restart the message holds just those.
TEST_F(AttachmentProgressJourney, CancelKeepsTheMessageWithTheAttachmentsSavedSoFar)
{
    constexpr int Attachments = 800;
    const QString path = user.Path(QStringLiteral("ledger.eml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ManyAttachments(Attachments));
    file.close();

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Mail")));
    const QModelIndex folder = TreeRow(QStringLiteral("Mail"));
    ASSERT_TRUE(folder.isValid());
    AnswerNextDialog(QStringLiteral("Progress"), QStringLiteral("Cancel"));
    // A cancel the user chose is no failure: the report is an information box.
    QMessageBox::Icon reportIcon = QMessageBox::NoIcon;
    AnswerNextDialog(QStringLiteral("cancelled after"), QStringLiteral("OK"), [&reportIcon](QWidget* box) {
        if (auto* message = qobject_cast<QMessageBox*>(box))
            reportIcon = message->icon();
    });
    ASSERT_TRUE(Drop(Tree()->viewport(), FileManagerDrag({ path }), Tree()->visualRect(folder).center()))
        << "the tree refused the file manager's drop";
    ASSERT_TRUE(DialogsAnswered()) << "no progress dialog or no report: " << MessagesShown().join('|').toStdString();
    const QString report = MessagesShown().filter(QStringLiteral("cancelled after")).value(0);
    const QRegularExpressionMatch counts
        = QRegularExpression(QStringLiteral("cancelled after (\\d+) of them: (\\d+) were left out")).match(report);
    ASSERT_TRUE(counts.hasMatch()) << report.toStdString();
    const int saved = counts.captured(1).toInt();
    EXPECT_GT(saved, 0);
    EXPECT_LT(saved, Attachments);
    EXPECT_EQ(saved + counts.captured(2).toInt(), Attachments);
    EXPECT_EQ(reportIcon, QMessageBox::Information) << "the report of a cancel shows as " << int(reportIcon);
    Shot(QStringLiteral("cancelled"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Mail")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Scans of the ledger")));
    // The message's list holds its attachments: those saved before the
    // cancel and no other.
    QAbstractItemModel* list = List()->model();
    // The list brings its rows in as the user scrolls down.
    List()->setFocus();
    OxWaitUntil(
        [&] {
            QTest::keyClick(List(), Qt::Key_End);
            return list->rowCount(List()->rootIndex()) >= saved;
        },
        20000);
    EXPECT_EQ(list->rowCount(List()->rootIndex()), saved);
    EXPECT_TRUE(ListRow(QStringLiteral("page0001.txt")).isValid());
    EXPECT_TRUE(ListRow(QStringLiteral("page%1.txt").arg(saved, 4, 10, QLatin1Char('0'))).isValid())
        << "the last attachment saved is not under the message";
    EXPECT_FALSE(ListRow(QStringLiteral("page%1.txt").arg(saved + 1, 4, 10, QLatin1Char('0')), 500).isValid());
    Shot(QStringLiteral("restarted"));
}

} // namespace
