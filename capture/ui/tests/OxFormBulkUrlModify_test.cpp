/*
 * Drives the bulk URL change wizard from page to page against an in-memory target, and checks what
 * the user sees and what is written back. The fake target holds a map from item id to URL; the
 * form reads it through FindItems and changes it through SetItemUrl, so the map shows the outcome.
 * Message boxes are answered by a scripted prompter, whose replies must be queued before the call
 * that asks.
 */
#include "OxFormBulkUrlModify.h"
#include "support/OxTestPrompter.h"

#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

class FormBulkTarget : public IOxBulkUrlTarget {
public:
    bool FindItems(const QString& prefix, QList<TFoundItem>& items) override
    {
        // The comparison is case sensitive, so a caller that wants to match regardless of case has
        // to hand over the prefix in the stored spelling. QMap iterates in key order, which fixes
        // the row order the tests rely on: "a" before "b".
        for (auto it = Items.cbegin(); it != Items.cend(); ++it) {
            if (it.value().startsWith(prefix))
                items.append({ it.key(), it.key() + QStringLiteral(" title"), it.value() });
        }
        return true;
    }
    bool FindHighlightedDocuments(const QString&, QList<TFoundDocument>&) override { return true; }
    bool ItemExists(const QString&) override { return true; }
    bool CanWrite(const QString&) override { return true; }
    void SetItemUrl(const QString& id, const QString& url) override { Items[id] = url; }
    void CommitUpdates() override { ++Commits; }
    void DiscardUpdates() override { }
    void SetDocumentUrl(qint64, const QString&) override { }
    TErrorChoice AskAboutError(const QString&) override { return ecCancel; }
    bool Cancelled() override { return false; }

    QMap<QString, QString> Items;
    int Commits = 0;
};

TEST(OxFormBulkUrlModify, TheWizardFindsEditsAndChangesTheSelectedRows)
{
    // Declared before the form so that it is destroyed after it; the form works on this object.
    FormBulkTarget target;
    target.Items = { { "a", "http://old.example/a.html" }, { "b", "http://old.example/b.html" } };
    std::unique_ptr<TFormBulkUrlModify> form(TFormOxBase::Create<TFormBulkUrlModify>(nullptr, target));
    auto* next = form->findChild<QPushButton*>(QStringLiteral("btnNext"));
    auto* pattern = form->findChild<QLineEdit*>(QStringLiteral("edtPattern"));
    next->click();
    EXPECT_EQ(form->Pages()->currentIndex(), 1);
    EXPECT_FALSE(next->isEnabled());
    // The spaces and the capitals are deliberate: the pattern has to be trimmed and still find
    // URLs stored in lower case.
    pattern->setText(QStringLiteral(" HTTP://OLD.example/ "));
    EXPECT_TRUE(next->isEnabled());
    form->findChild<QLineEdit*>(QStringLiteral("edtReplacement"))->setText(QStringLiteral("https://new.example/"));
    next->click();
    ASSERT_EQ(form->Pages()->currentIndex(), 2);
    // Trimming is written back to the edit box, while the typed capitals stay.
    EXPECT_EQ(pattern->text(), QStringLiteral("HTTP://OLD.example/"));
    QTreeWidget* grid = form->Grid();
    ASSERT_EQ(grid->topLevelItemCount(), 2);
    // Column 3 holds the new URL: the matched prefix is replaced and the rest, "a.html", is kept.
    EXPECT_EQ(grid->topLevelItem(0)->text(3), QStringLiteral("https://new.example/a.html"));
    // Edits the proposal by hand; the text in the grid, not a newly computed one, must reach the
    // target.
    grid->topLevelItem(1)->setText(3, QStringLiteral("https://edited.example/b.html"));
    form->show();
    OxSaveScreenshot(form.get(), QStringLiteral("FormBulkUrlModify"));
    next->click();

    TOxScriptedPrompter prompter;
    prompter.Answer(mrOk);
    // Nothing selected: refused.
    EXPECT_FALSE(form->Finish());
    EXPECT_EQ(prompter.Asked.last().Text, QStringLiteral("You have not selected any URLs for modification"));
    // Only row "b" is checked, so "a" must keep its old URL below.
    grid->topLevelItem(1)->setCheckState(0, Qt::Checked);
    prompter.Answer(mrOk);
    EXPECT_TRUE(form->Finish());
    EXPECT_EQ(prompter.Asked.last().Text, QStringLiteral("Modification completed successfully"));
    EXPECT_EQ(target.Items["b"], QStringLiteral("https://edited.example/b.html"));
    EXPECT_EQ(target.Items["a"], QStringLiteral("http://old.example/a.html"));
}

TEST(OxFormBulkUrlModify, AnEmptyPatternOrAnUnconfirmedEmptyReplacementStays)
{
    FormBulkTarget target;
    std::unique_ptr<TFormBulkUrlModify> form(TFormOxBase::Create<TFormBulkUrlModify>(nullptr, target));
    form->Next();
    form->findChild<QLineEdit*>(QStringLiteral("edtPattern"))->setText(QStringLiteral("http://old.example/"));
    TOxScriptedPrompter prompter;
    // Answers the question about the blank replacement with No, which must leave the wizard on the
    // pattern page.
    prompter.Answer(mrNo);
    form->Next();
    EXPECT_EQ(form->Pages()->currentIndex(), 1);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked[0].Text.startsWith(QLatin1String("You have left the replacement text blank.")));
    prompter.Answer(mrYes);
    form->Next();
    // The target holds no items, so the grid page is reached even when the search finds nothing.
    EXPECT_EQ(form->Pages()->currentIndex(), 2);
}

} // namespace
