/*
 * Fills an Encoding menu and marks the charset of the page it acts on. Each opening asks the page
 * for its charset, and the answer, which may come later, sets the check marks and adds or removes
 * one extra entry. A listed choice goes to OnApplyEncoding when that is set, otherwise straight to
 * the page.
 */
#include "OxEncodingCtlr.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

TOxEncodingCtlr::TOxEncodingCtlr(QObject* owner)
    : QObject(owner)
    , FEncodings(OxDefaultEncodings())
    , FGroup(new QActionGroup(this))
{
    // Lets the group stand with no entry checked, as it must when the page's charset is unknown.
    FGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
}

TOxEncodingCtlr::~TOxEncodingCtlr()
{
    RemoveExtraButton();
}

void TOxEncodingCtlr::SetEncodings(const QList<TOxEncodingChoice>& encodings)
{
    FEncodings = encodings;
    Rebuild();
}

void TOxEncodingCtlr::SetParentSubItem(QMenu* menu)
{
    if (FMenu == menu)
        return;
    // Otherwise the former menu would go on refreshing entries it no longer shows.
    if (FMenu)
        disconnect(FMenu, nullptr, this, nullptr);
    FMenu = menu;
    if (FMenu)
        connect(FMenu, &QMenu::aboutToShow, this, &TOxEncodingCtlr::RefreshMenu);
    Rebuild();
}

// QPointer<QMenu> converts only where QMenu is complete.
QMenu* TOxEncodingCtlr::ParentSubItem() const
{
    return FMenu;
}

void TOxEncodingCtlr::Rebuild()
{
    RemoveExtraButton();
    // Deleting an action also takes it out of its menu and group; clear then removes whatever else
    // the menu held.
    qDeleteAll(FActions);
    FActions.clear();
    if (FMenu)
        FMenu->clear();
    for (const TOxEncodingChoice& encoding : FEncodings) {
        auto* action = new QAction(encoding.EncodingName, this);
        action->setCheckable(true);
        action->setData(encoding.Charset);
        action->setActionGroup(FGroup);
        connect(action, &QAction::triggered, this, [this, charset = encoding.Charset] {
            if (OnApplyEncoding)
                OnApplyEncoding(charset);
            else
                ApplyCharset(charset);
        });
        FActions << action;
        if (FMenu)
            FMenu->addAction(action);
    }
}

void TOxEncodingCtlr::RefreshMenu()
{
    // Raised even when there is no page, so a late answer cannot undo the disabled state. With
    // openings 1 and 2, the answer to 1 finds 2 here and is dropped.
    const int generation = ++FGeneration;
    IOxEncodingPage* page = OnGetBrowser ? OnGetBrowser() : nullptr;
    if (!page) {
        ShowState(QString(), false);
        return;
    }
    const bool complete = page->IsComplete();
    QPointer<TOxEncodingCtlr> self(this);
    page->RequestCharset([self, generation, complete](const QString& charset) {
        if (self && generation == self->FGeneration)
            self->ShowState(charset, complete);
    });
}

void TOxEncodingCtlr::ShowState(const QString& charset, bool complete)
{
    const TOxEncodingMenuState state = OxEncodingMenuState(FEncodings, charset, complete);
    for (int i = 0; i < FActions.size(); ++i) {
        FActions.at(i)->setEnabled(state.Enabled);
        FActions.at(i)->setChecked(i == state.Checked);
    }
    if (state.ExtraCharset.isEmpty()) {
        RemoveExtraButton();
        return;
    }
    if (!FMenu)
        return;
    if (!FExtraButton) {
        FExtraButton = new QAction(this);
        FExtraButton->setCheckable(true);
        FExtraButton->setActionGroup(FGroup);
        connect(FExtraButton, &QAction::triggered, this, [this] {
            // An unlisted charset goes straight to the page; OnApplyEncoding serves the listed
            // ones.
            if (FExtraButton)
                ApplyCharset(FExtraButton->data().toString());
        });
        FMenu->addAction(FExtraButton);
    }
    if (FExtraButton->data().toString().compare(state.ExtraCharset, Qt::CaseInsensitive) != 0) {
        FExtraButton->setData(state.ExtraCharset);
        FExtraButton->setText(state.ExtraCharset);
    }
    FExtraButton->setChecked(true);
}

void TOxEncodingCtlr::RemoveExtraButton()
{
    // The guarded pointer turns null by itself, and deleting null does nothing, so repeated calls
    // are fine.
    delete FExtraButton.data();
}

void TOxEncodingCtlr::ApplyCharset(const QString& charset)
{
    IOxEncodingPage* page = OnGetBrowser ? OnGetBrowser() : nullptr;
    // Asked again at the choice, since the page may have begun loading after the menu opened.
    if (page && page->IsComplete() && !charset.isEmpty())
        page->ApplyCharset(charset);
}
#include "moc_OxEncodingCtlr.cpp"
