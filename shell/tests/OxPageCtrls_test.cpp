/*
 * Checks the rules for item tabs on two page controls, main and auxiliary, without a real tab
 * widget. A page control made of plain objects holds the pages, while the list under test keeps a
 * record for each item tab; fixed pages have no record. Tabs are opened by docking a form, then
 * found, dragged or moved, and the result is read from the captions, the active page and the
 * records. Page indexes and record indexes are separate orders and may differ for the same tab.
 */
#include "OxPageCtrls.h"

#include <QList>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// A page control of plain objects: what the rules see of a tab widget.
class TestPageControl : public IOxPageControl {
public:
    // The sheet may be deleted from outside, by its tab record for example. The pointer then turns
    // null and the entry counts as gone, though it stays in the list until the next Prune.
    struct TPage {
        QPointer<QObject> Sheet;
        int Tag = 0;
        bool Visible = true;
        QString Caption;
    };

    // The sheets have no parent, so those still left are freed here. Deleting a null pointer does
    // nothing.
    ~TestPageControl() override
    {
        for (const TPage& page : Pages)
            delete page.Sheet.data();
    }
    // Appends a page without telling the list under test, so the page has no tab record.
    QObject* AddFixed(const QString& caption, int tag = OxPageTagFixed, bool visible = true)
    {
        auto* sheet = new QObject;
        Pages << TPage { sheet, tag, visible, caption };
        return sheet;
    }
    // Hidden pages are included, which is why "Preview" appears in the expected lists.
    QStringList Captions() const
    {
        QStringList captions;
        for (const TPage& page : Pages)
            if (page.Sheet)
                captions << page.Caption;
        return captions;
    }

    int PageCount() const override { return Live().size(); }
    // An index out of range yields a default page, so the sheet is null and nothing is read past
    // the end.
    QObject* Page(int index) const override { return Live().value(index).Sheet; }
    int IndexOfPage(QObject* sheet) const override
    {
        const QList<TPage> live = Live();
        for (int i = 0; i < live.size(); ++i)
            if (live[i].Sheet == sheet)
                return i;
        return -1;
    }
    int PageTag(int index) const override { return Live().value(index).Tag; }
    bool PageTabVisible(int index) const override { return Live().value(index).Visible; }
    // Inserting or removing pages does not adjust the stored index. If it now points past the last
    // page, no page counts as active.
    int ActivePageIndex() const override { return Active < PageCount() ? Active : -1; }
    void SetActivePageIndex(int index) override { Active = index; }
    QObject* CreateSheet() override { return new QObject; }
    // A sheet may sit in one control only, so it is first taken out of the other control and out
    // of this one. Dead entries go next, since the index counts living pages.
    void InsertPage(QObject* sheet, int index, const QString& caption) override
    {
        if (Other)
            Other->Forget(sheet);
        Forget(sheet);
        Prune();
        Pages.insert(std::clamp(index, 0, int(Pages.size())), TPage { sheet, OxPageTagItemTab, true, caption });
    }
    // Both indexes count living pages. Pruning first makes them valid for the stored list as well.
    void MovePage(int from, int to) override
    {
        Prune();
        Pages.move(from, to);
    }
    void SetPageCaption(QObject* sheet, const QString& caption) override { At(sheet).Caption = caption; }
    QString PageCaption(QObject* sheet) const override { return Live().value(IndexOfPage(sheet)).Caption; }
    void DockForm(QObject* sheet, QObject* form) override { Docked << qMakePair(sheet, form); }
    QString FormCaption(QObject* form) const override { return form->objectName(); }

    QList<TPage> Pages;
    int Active = -1;
    // The control a sheet may come from; null when a test uses a single control.
    TestPageControl* Other = nullptr;
    // Docking is only noted here, so tests can count the calls; the form keeps its parent.
    QList<QPair<QObject*, QObject*>> Docked;

private:
    QList<TPage> Live() const
    {
        QList<TPage> live;
        for (const TPage& page : Pages)
            if (page.Sheet)
                live << page;
        return live;
    }
    void Prune()
    {
        Pages.removeIf([](const TPage& page) { return !page.Sheet; });
    }
    void Forget(QObject* sheet)
    {
        Pages.removeIf([sheet](const TPage& page) { return page.Sheet == sheet; });
    }
    // An unknown sheet throws, so a wrong call fails the test instead of changing nothing. The
    // reference holds only until the list of pages changes.
    TPage& At(QObject* sheet)
    {
        Prune();
        for (TPage& page : Pages)
            if (page.Sheet == sheet)
                return page;
        throw std::out_of_range("no such sheet");
    }
};

// The repository part is fixed, so two ids are equal exactly when their entity texts are.
TOxRQId Id(const char* entity)
{
    return MakeRQId(QStringLiteral("{R}"), QString::fromLatin1(entity));
}

class PageCtrlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The link goes both ways so that a sheet can be moved in either direction. Afterwards
        // main has one page and aux five, with "New Tab" last in both.
        main.Other = &aux;
        aux.Other = &main;
        main.AddFixed(QStringLiteral("New Tab"), OxPageTagNewTab);
        aux.AddFixed(QStringLiteral("Preview"), OxPageTagFixed, false);
        aux.AddFixed(QStringLiteral("Associations"));
        aux.AddFixed(QStringLiteral("Keywords"));
        aux.AddFixed(QStringLiteral("Attributes"));
        aux.AddFixed(QStringLiteral("New Tab"), OxPageTagNewTab);
    }

    // A tab in the control, captioned after its entity id, made active.
    TOxTabbedItemInfo* Open(int control, const char* entity, bool movable = true)
    {
        // The fixture's parent object frees the form. Its object name is what the page control
        // reports as the form's caption.
        auto* form = new QObject(&forms);
        form->setObjectName(QString::fromLatin1(entity));
        list.GetItem(control).DockFormInNewTab(form, Id(entity), movable, true, Id(entity));
        // New records are added at the end of the control's list, so the last one belongs to the
        // tab just opened.
        return list.GetItem(control).Tabs.GetItem(list.GetItem(control).Tabs.GetCount() - 1);
    }

    // The list is declared last and so destroyed first, while the controls and forms its records
    // refer to still exist.
    TestPageControl main;
    TestPageControl aux;
    QObject forms;
    TOxPageControlInfoList list { &main, &aux };
};

} // namespace

TEST(PageCtrls, NewTabIndexStandsBeforeTheTrailingPage)
{
    // The index is the count less 2, but never below 0, with the new page already counted. Opening
    // B beside A and "New Tab" makes three pages, and index 1 lies between those two.
    const struct {
        int PageCount;
        int Index;
    } cases[] = { { 1, 0 }, { 2, 0 }, { 3, 1 }, { 9, 7 } };
    for (const auto& c : cases)
        EXPECT_EQ(OxNewTabPageIndex(c.PageCount), c.Index) << c.PageCount;

    // A control that had no page at all: the new tab is its only page.
    TestPageControl empty;
    TOxPageControlInfo info(&empty);
    info.AddTab(Id("A"), Id("A"));
    EXPECT_EQ(empty.PageCount(), 1);
}

TEST_F(PageCtrlsTest, ItemTabsGoBeforeNewTabAndGetDistinctIds)
{
    TOxTabbedItemInfo* a = Open(0, "A");
    TOxTabbedItemInfo* b = Open(0, "B");
    EXPECT_EQ(main.Captions(), (QStringList { "A", "B", "New Tab" }));
    EXPECT_NE(a->TabId, b->TabId);
    EXPECT_EQ(main.ActivePageIndex(), 1);
    EXPECT_EQ(list.GetItem(0).GetActiveForm()->objectName(), QStringLiteral("B"));
    EXPECT_EQ(list.GetItem(0).GetActiveItemRQId(), Id("B"));
    ASSERT_EQ(main.Docked.size(), 2);

    // A fixed page is no item tab.
    aux.SetActivePageIndex(1);
    EXPECT_EQ(list.GetItem(1).GetActiveForm(), nullptr);
    EXPECT_EQ(list.GetItem(1).GetActiveRelshipRQId(), NullRQId);
}

TEST_F(PageCtrlsTest, FindTabSearchesAuxFirstAndMostRecentFirst)
{
    TOxTabbedItemInfo* first = Open(0, "A");
    // Two tabs may show the same item. The search runs from the newest record back, so this second
    // one is found.
    TOxTabbedItemInfo* second = Open(0, "A");
    int control = -1, tab = -1;
    ASSERT_TRUE(list.FindTabByItemRQId(Id("A"), control, tab));
    EXPECT_EQ(list.GetItem(control).Tabs.GetItem(tab), second);
    TOxTabbedItemInfo* inAux = Open(1, "A");
    ASSERT_TRUE(list.FindTabByItemRQId(Id("A"), control, tab));
    EXPECT_EQ(control, 1);
    EXPECT_EQ(list.GetItem(control).Tabs.GetItem(tab), inAux);

    ASSERT_TRUE(list.FindTabById(first->TabId, control, tab));
    EXPECT_EQ(std::make_pair(control, tab), std::make_pair(0, 0));
    ASSERT_TRUE(list.FindTabBySheet(second->Sheet, control, tab));
    EXPECT_EQ(std::make_pair(control, tab), std::make_pair(0, 1));
    ASSERT_TRUE(list.FindTabByForm(inAux->Form, control, tab));
    // The second number is the index of the record, not of the page: this tab is record 0 of aux
    // although four fixed pages stand before it.
    EXPECT_EQ(std::make_pair(control, tab), std::make_pair(1, 0));
    EXPECT_FALSE(list.FindTabById(-5, control, tab));
    // A failed search sets both results to -1, so values from an earlier search do not remain.
    EXPECT_EQ(std::make_pair(control, tab), std::make_pair(-1, -1));
    EXPECT_FALSE(list.FindTabByForm(nullptr, control, tab));
}

TEST_F(PageCtrlsTest, NewTabPageIsNeverSelected)
{
    Open(1, "A");
    // Pages: Preview (hidden), Associations, Keywords, Attributes, A, New Tab.
    const struct {
        int Index;
        bool Allowed;
        int Redirect;
    } cases[] = {
        { 5, false, 4 }, // New Tab: the tab before it
        { 0, false, -1 }, // a hidden tab, nothing before it
        { 1, true, -1 },
        { 4, true, -1 },
        { 9, false, 4 }, // no such page
        { -1, false, -1 },
    };
    for (const auto& c : cases) {
        // The start value 99 shows that the redirect is written in every case, with -1 when there
        // is no page to go to. Index 9 is led to 4, the last page that can be selected, and not to
        // 8, which does not exist.
        int redirect = 99;
        EXPECT_EQ(OxCanSelectPage(aux, c.Index, redirect), c.Allowed) << c.Index;
        EXPECT_EQ(redirect, c.Redirect) << c.Index;
    }
    // A control whose only page is "New Tab": the change is only refused.
    int redirect = 99;
    EXPECT_FALSE(OxCanSelectPage(main, 0, redirect));
    EXPECT_EQ(redirect, -1);
}

TEST_F(PageCtrlsTest, DropRules)
{
    Open(0, "A");
    Open(0, "Fixed", false);
    Open(0, "C");
    // main: A, Fixed, C, New Tab
    main.SetActivePageIndex(0);
    // The arguments are the source control, the destination control, the page dropped on and the
    // Ctrl key. The tab being dragged is not passed: it is the active page of the source, so each
    // group of checks sets that page first.
    EXPECT_TRUE(list.CanDropTab(0, 0, 2, false));
    EXPECT_FALSE(list.CanDropTab(0, 0, 0, false)) << "onto itself";
    EXPECT_FALSE(list.CanDropTab(0, 0, 3, false)) << "onto the last page";
    EXPECT_FALSE(list.CanDropTab(0, 0, 2, true)) << "Ctrl held";
    EXPECT_TRUE(list.CanDropTab(0, 1, 1, false));
    EXPECT_FALSE(list.CanDropTab(0, 1, 1, true));

    // An immovable tab can be reordered but never leaves its control.
    main.SetActivePageIndex(1);
    EXPECT_TRUE(list.CanDropTab(0, 0, 2, false));
    EXPECT_FALSE(list.CanDropTab(0, 1, 1, false));

    // A fixed page of the auxiliary control is no item tab: it stays.
    aux.SetActivePageIndex(1);
    // The same drop onto main is allowed for a movable item tab, so the refusal comes from the
    // page having no record.
    EXPECT_FALSE(list.CanDropTab(1, 0, 0, false));
    aux.SetActivePageIndex(-1);
    // With no active page there is nothing to drag.
    EXPECT_FALSE(list.CanDropTab(1, 1, 1, false));
}

TEST_F(PageCtrlsTest, MoveTabBetweenControls)
{
    Open(0, "A");
    TOxTabbedItemInfo* b = Open(0, "B");
    Open(0, "C");
    QStringList log;
    // The caption is asked of main, which works only because the sheet has not left it yet at this
    // moment.
    list.Events.OnBeforeReparentTabSheet = [&](int destination, QObject* sheet) {
        log << QStringLiteral("before %1 %2").arg(destination).arg(main.PageCaption(sheet));
    };
    list.Events.OnAfterReparentTabSheet = [&](QObject* sheet) {
        int control = -1, tab = -1;
        // The record already sits in the destination's list.
        ASSERT_TRUE(list.FindTabBySheet(sheet, control, tab));
        log << QStringLiteral("after %1").arg(control);
    };
    QObject* sheet = b->Sheet;
    // The arguments are the source and destination control, the page index to insert at and the
    // index of the record. An index of -1 means the place just before "New Tab".
    list.MoveTab(0, 1, -1, 1);
    EXPECT_EQ(log, (QStringList { "before 1 B", "after 1" }));
    EXPECT_EQ(main.Captions(), (QStringList { "A", "C", "New Tab" }));
    EXPECT_EQ(aux.Captions(), (QStringList { "Preview", "Associations", "Keywords", "Attributes", "B", "New Tab" }));
    EXPECT_EQ(aux.Page(aux.ActivePageIndex()), sheet);
    // The page that took the old index is active in the source.
    EXPECT_EQ(main.ActivePageIndex(), 1);
    EXPECT_EQ(list.GetItem(0).Tabs.GetCount(), 2);
    EXPECT_EQ(list.GetItem(1).Tabs.GetCount(), 1);

    // Back to a given index; a drop on "New Tab" keeps that page last.
    list.MoveTab(1, 0, 0, 0);
    EXPECT_EQ(main.Captions(), (QStringList { "B", "A", "C", "New Tab" }));
    // The record went to the end of the destination's list.
    ASSERT_EQ(list.GetItem(0).Tabs.IndexOfSheet(sheet), 2);
    // The records now stand in the order A, C, B, so record 2 is B although its page is the first.
    // Page 3 is "New Tab", and B ends up at index 2, just before it.
    list.MoveTab(0, 0, 3, 2);
    EXPECT_EQ(main.Captions(), (QStringList { "A", "C", "B", "New Tab" }));
    // The old index of the sheet is now "New Tab": the page before it is taken.
    list.MoveTab(0, 1, -1, 2);
    EXPECT_EQ(main.Captions(), (QStringList { "A", "C", "New Tab" }));
    EXPECT_EQ(main.ActivePageIndex(), 1);

    // Out of range tab indexes do nothing.
    list.MoveTab(0, 1, -1, 7);
    list.MoveTab(0, 1, -1, -1);
    EXPECT_EQ(main.Captions(), (QStringList { "A", "C", "New Tab" }));
}

TEST_F(PageCtrlsTest, RecordFreesItsSheet)
{
    TOxTabbedItemInfo* a = Open(0, "A");
    // The record is about to be deleted, so the sheet is watched through a pointer of the test's
    // own.
    QPointer<QObject> sheet = a->Sheet.data();
    int freed = 0;
    a->OnFree = [&] { ++freed; };
    list.GetItem(0).Tabs.Delete(0);
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(freed, 1);
    // The control was not told about the deletion; its entry for the sheet has turned null and is
    // skipped.
    EXPECT_EQ(main.Captions(), (QStringList { "New Tab" }));
}

TEST(PageCtrls, CaptionsAndGestures)
{
    // Tab captions take a single ampersand as the mark of a shortcut key, so it is doubled to be
    // shown.
    EXPECT_EQ(ShortenTabCaption(QStringLiteral("R&D")), QStringLiteral("R&&D"));
    // The limit includes the three dots: 8 leaves room for five letters. A text of exactly 8, as
    // in the next check, stays whole.
    EXPECT_EQ(ShortenTabCaption(QStringLiteral("abcdefghij"), 8), QStringLiteral("abcde..."));
    EXPECT_EQ(ShortenTabCaption(QStringLiteral("abcdefgh"), 8), QStringLiteral("abcdefgh"));

    const QPoint press(100, 50);
    // A distance of 9 in both directions is not enough, while 10 in one direction is, whether the
    // mouse moves forward or back.
    EXPECT_FALSE(OxTabDragStarts(press, { 109, 59 }, 10, 10));
    EXPECT_TRUE(OxTabDragStarts(press, { 110, 50 }, 10, 10));
    EXPECT_TRUE(OxTabDragStarts(press, { 100, 40 }, 10, 10));

    const QRect tab(10, 10, 100, 20);
    // The border is a band of 3 pixels inside the tab. The first point is 1 pixel from the left
    // edge and the second 2 from the bottom, while the middle of the tab and a point outside it do
    // not count.
    EXPECT_TRUE(PtInRectBorder(tab, 3, { 11, 20 }));
    EXPECT_TRUE(PtInRectBorder(tab, 3, { 60, 28 }));
    EXPECT_FALSE(PtInRectBorder(tab, 3, { 60, 20 }));
    EXPECT_FALSE(PtInRectBorder(tab, 3, { 5, 20 }));
}
