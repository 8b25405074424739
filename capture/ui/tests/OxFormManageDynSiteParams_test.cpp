/*
 * Edits session parameters of dynamic sites through the dialog's buttons and checks what OK writes
 * to the store. Records pass from the fake store through a TOxDynSiteParamCtlr into a tree with
 * sites at the top and their parameters below. Edits stay in the dialog until Accept, which
 * refuses blank names.
 */
#include "OxFormManageDynSiteParams.h"
#include "support/OxTestPrompter.h"

#include <QPushButton>
#include <QTreeWidget>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

class FormSiteParamStore : public IOxDynSiteParamStore {
public:
    TOxDynSiteParamRecArray ReadAll() override { return Recs; }
    // Takes the record by reference so the caller sees the id given to a new one: with one record
    // stored it is "{n1}". A record with a known id is removed and appended, so writing also moves
    // it to the end.
    void Write(TOxDynSiteParamRec& rec) override
    {
        if (rec.Id.isEmpty())
            rec.Id = QStringLiteral("{n%1}").arg(Recs.size());
        Recs.removeIf([&](const TOxDynSiteParamRec& r) { return r.Id == rec.Id; });
        Recs << rec;
    }
    void Delete(const QString& id) override
    {
        Recs.removeIf([&](const TOxDynSiteParamRec& r) { return r.Id == id; });
    }
    TOxDynSiteParamRecArray Recs;
};

QPushButton* Button(QWidget* form, const char* name)
{
    return form->findChild<QPushButton*>(QLatin1String(name));
}

TEST(OxFormManageDynSiteParams, TheButtonsEditTheListAndOkStoresIt)
{
    // Shared with the controller, so the test can still read the records after Accept.
    auto store = std::make_shared<FormSiteParamStore>();
    store->Recs = { { "{a}", "http://shop.example", "sid" } };
    TOxDynSiteParamCtlr ctlr(store);
    ctlr.Load();
    std::unique_ptr<TFormManageDynSiteParams> form(TFormOxBase::Create<TFormManageDynSiteParams>());
    // Set before the controller is attached; the address carries two query parameters, which
    // become the two children of the added site.
    form->CurrentUrl = QStringLiteral("http://news.example/read?session=9&id=4");
    form->SetController(&ctlr);
    QTreeWidget* grid = form->Grid();
    ASSERT_EQ(grid->topLevelItemCount(), 1);
    // Nothing is selected yet, so the buttons that need a site are disabled, while adding the
    // current URL needs no selection.
    EXPECT_FALSE(Button(form.get(), "btnDeleteSite")->isEnabled());
    EXPECT_FALSE(Button(form.get(), "btnAddParam")->isEnabled());
    EXPECT_TRUE(Button(form.get(), "btnAddCurrentUrl")->isEnabled());

    Button(form.get(), "btnAddCurrentUrl")->click();
    ASSERT_EQ(grid->topLevelItemCount(), 2);
    EXPECT_EQ(grid->topLevelItem(1)->text(0), QStringLiteral("http://news.example"));
    EXPECT_EQ(grid->topLevelItem(1)->childCount(), 2);
    EXPECT_TRUE(Button(form.get(), "btnAddParam")->isEnabled());

    // "id" is not a session value: select it and delete it.
    grid->setCurrentItem(grid->topLevelItem(1)->child(1));
    EXPECT_TRUE(Button(form.get(), "btnDeleteParam")->isEnabled());
    Button(form.get(), "btnDeleteParam")->click();
    EXPECT_EQ(grid->topLevelItem(1)->childCount(), 1);
    form->show();
    OxSaveScreenshot(form.get(), QStringLiteral("FormManageDynSiteParams"));

    // A blank name keeps the dialog open with the error.
    grid->setCurrentItem(grid->topLevelItem(0));
    // Adds a second parameter below "sid", at child index 1, with its name still blank.
    Button(form.get(), "btnAddParam")->click();
    {
        TOxScriptedPrompter prompter;
        prompter.Answer(mrOk);
        EXPECT_FALSE(form->Accept());
        ASSERT_EQ(prompter.Asked.size(), 1);
        EXPECT_EQ(prompter.Asked[0].Text, QStringLiteral("Value may not be blank"));
        // The refused Accept also moves the selection to the row with the blank name.
        EXPECT_EQ(grid->currentItem(), grid->topLevelItem(0)->child(1));
    }
    grid->topLevelItem(0)->child(1)->setText(0, QStringLiteral("token"));
    EXPECT_TRUE(form->Accept());
    QStringList stored;
    for (const TOxDynSiteParamRec& rec : std::as_const(store->Recs))
        stored << rec.BaseURL + u' ' + rec.ParamName;
    // Sorted because the store's order depends on the order of the writes. The deleted "id" must
    // not turn up here.
    stored.sort();
    EXPECT_EQ(stored,
        (QStringList { "http://news.example session", "http://shop.example sid", "http://shop.example token" }));
}

} // namespace
