/*
 * Checks the encoding menu of TOxEncodingCtlr against a fake page instead of a browser. Opening
 * the menu makes the controller ask for the charset; the fake keeps the question until the test
 * answers it, so late answers and a loading page can be played through. Open() runs one such round
 * and returns the entries as text with their marks.
 */
#include "OxEncodingCtlr.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// A page whose charset and loading state the test sets; it answers the
// charset later, as a browser does.
class FakeEncodingPage : public IOxEncodingPage {
public:
    bool IsComplete() override { return complete; }
    // Only the latest question is kept; a new one replaces one still unanswered.
    void RequestCharset(std::function<void(const QString&)> answer) override { pending = std::move(answer); }
    void ApplyCharset(const QString& value) override { applied << value; }

    void Answer()
    {
        // The question is taken out before it is answered, so it is answered at most once, and
        // nothing happens when none is waiting.
        if (auto answer = std::exchange(pending, {}))
            answer(charset);
    }

    QString charset;
    bool complete = true;
    std::function<void(const QString&)> pending;
    QStringList applied;
};

class EncodingCtlrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctlr.SetParentSubItem(&menu);
        ctlr.OnGetBrowser = [this] { return &page; };
    }

    // The menu's entries as "caption" with "*" when checked and "-" when disabled.
    QStringList Open(const QString& charset)
    {
        page.charset = charset;
        Q_EMIT menu.aboutToShow();
        page.Answer();
        QStringList entries;
        for (QAction* action : menu.actions())
            entries << action->text() + (action->isChecked() ? QStringLiteral("*") : QString())
                    + (action->isEnabled() ? QString() : QStringLiteral("-"));
        return entries;
    }

    // Declared before the controller, which gets its address, and so destroyed after it.
    QMenu menu;
    TOxEncodingCtlr ctlr;
    FakeEncodingPage page;
};

TEST_F(EncodingCtlrTest, ChecksThePageCharset)
{
    EXPECT_EQ(Open(QStringLiteral("iso-8859-1")),
        (QStringList { QStringLiteral("Unicode (UTF-8)"), QStringLiteral("Western European (ISO-8859-1 or Latin-1)*"),
            QStringLiteral("Western European (ISO-8859-15 or Latin-9)"),
            QStringLiteral("Western European (Windows-1252)") }));
    EXPECT_EQ(Open(QStringLiteral("ISO-8859-15")).at(2), QStringLiteral("Western European (ISO-8859-15 or Latin-9)*"));
}

// The fixed entries take places 0 to 3, so the extra one is at 4. Another unlisted charset takes
// over that place, and a listed one removes the entry again.
TEST_F(EncodingCtlrTest, ExtraEntryForAnUnlistedCharset)
{
    const QStringList entries = Open(QStringLiteral("shift_jis"));
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries.at(4), QStringLiteral("shift_jis*"));
    EXPECT_EQ(entries.filter(QStringLiteral("*")).size(), 1);
    EXPECT_EQ(Open(QStringLiteral("euc-kr")).at(4), QStringLiteral("euc-kr*"));
    const QStringList after = Open(QStringLiteral("utf-8"));
    EXPECT_EQ(after.size(), 4);
    EXPECT_EQ(after.at(0), QStringLiteral("Unicode (UTF-8)*"));
}

TEST_F(EncodingCtlrTest, EntriesDisabledWhileLoading)
{
    page.complete = false;
    const QStringList entries = Open(QStringLiteral("shift_jis"));
    EXPECT_EQ(entries.filter(QStringLiteral("-")).size(), 4);
    ctlr.ExtraButton()->trigger();
    ctlr.EncodingActions().at(1)->trigger();
    EXPECT_TRUE(page.applied.isEmpty());

    // The same two triggers now reach the page, in their order, which shows that it was the
    // loading state that held them back before.
    page.complete = true;
    Open(QStringLiteral("shift_jis"));
    ctlr.ExtraButton()->trigger();
    ctlr.EncodingActions().at(1)->trigger();
    EXPECT_EQ(page.applied, (QStringList { QStringLiteral("shift_jis"), QStringLiteral("iso-8859-1") }));
}

TEST_F(EncodingCtlrTest, AnswerOfAnEarlierOpeningIsDropped)
{
    page.charset = QStringLiteral("iso-8859-1");
    Q_EMIT menu.aboutToShow();
    // Holds back the answer to the first opening. Delivered after the second opening was answered
    // with utf-8, it must not move the check mark away from entry 0.
    auto late = std::exchange(page.pending, {});
    EXPECT_EQ(Open(QStringLiteral("utf-8")).at(0), QStringLiteral("Unicode (UTF-8)*"));
    late(QStringLiteral("iso-8859-1"));
    EXPECT_TRUE(ctlr.EncodingActions().at(0)->isChecked());
}

} // namespace
