/*
 * Docks a keyword form and an attribute form into two pages of the auxiliary page control and ties
 * each to the focused item. An observer is given its form only as an adapter, which passes the
 * focused item on to the form and remembers it. The undo hooks read the item id back from that
 * remembered item just before an edit changes the content. The constructor does all the wiring,
 * and a page switch lets the observer of the new page catch up on a pending update.
 */
#include "OxPanePageCtrlsDockedForms.h"

#include "OxFormItemCAttribValues.h"
#include "OxFormKeywordEdit.h"
#include "OxPanePageCtrls.h"
#include "OxUAppServices.h"
#include "OxUPrompt.h"

#include <QApplication>
#include <QLayout>
#include <QPointer>

namespace {

// Qt captions read a single ampersand as a shortcut mark, so "Salt & Pepper" is passed on as "Salt
// && Pepper". The text is taken by value, so the replacement in place leaves the caller's string
// alone.
QString Doubled(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The page must exist and already have a layout, as both are used unchecked.
void Dock(QWidget* page, QWidget* form)
{
    // The Qt::Widget flag embeds the form in the page instead of leaving it a window of its own.
    form->setParent(page, Qt::Widget);
    page->layout()->addWidget(form);
    // Changing the parent hides a widget, so it has to be shown again.
    form->show();
}

} // namespace

namespace {

// What both docked forms answer alike; the form goes with its page.
template <class TForm>
class TDockedFormAdapter : public IOxDockedItemForm {
public:
    TDockedFormAdapter(TForm* form, TOxAllRepositoriesContext* context)
        : FForm(form)
        , FContext(context)
    {
    }
    TOxRQId GetRelshipRQId() const override { return FShown.RelshipRQId; }
    // The null id stands for a relationship whose item does not exist; the undo hooks receive it
    // in that case too.
    TOxRQId GetItemRQId() const override { return FShown.ItemExists ? FShown.ItemRQId : NullRQId; }
    bool CanFocus() const override { return FForm && FForm->isVisible() && FForm->isEnabled(); }
    bool IsModified() override { return FForm && FForm->IsModified(); }
    QString GetCaption() const override { return FForm ? FForm->windowTitle() : QString(); }

protected:
    // The page owns the form, so the form can be destroyed before the adapter. The QPointer then
    // turns null, which is why each use tests it first.
    QPointer<TForm> FForm;
    TOxAllRepositoriesContext* FContext;
    // The item last passed to SetRelship, kept even when the form is gone.
    TOxFocusedItem FShown;
};

} // namespace

class TOxDockedItemForms::TKeywordAdapter : public TDockedFormAdapter<TFormKeywordEdit> {
public:
    using TDockedFormAdapter::TDockedFormAdapter;
    void StoreChanges() override
    {
        if (FForm)
            FForm->StoreKeywords();
    }
    void SetRelship(const TOxFocusedItem& focused) override
    {
        FShown = focused;
        if (!FForm)
            return;
        // A missing item gives an empty id and a missing relationship an empty caption. The last
        // argument is true only for an existing item that may not be changed.
        FForm->SetItem(FContext, focused.InfoSvcs, focused.ItemExists ? focused.ItemRQId.EntityId : QString(),
            focused.RelshipExists ? focused.Caption : QString(), focused.ItemExists && !focused.CanChange);
        // Without an item the read-only argument above is false, so editing has to be switched off
        // here: ItemExists false with CanChange true still gives false.
        FForm->SetCanEdit(focused.ItemExists && focused.CanChange);
    }
    void ScheduleRefresh() override
    {
        if (FForm)
            FForm->ScheduleRefresh();
    }
    void ScheduleExpandAll() override { }
};

class TOxDockedItemForms::TAttribAdapter : public TDockedFormAdapter<TFormItemCAttribValues> {
public:
    using TDockedFormAdapter::TDockedFormAdapter;
    void StoreChanges() override
    {
        if (FForm)
            FForm->StoreAttributes();
    }
    void SetRelship(const TOxFocusedItem& focused) override
    {
        FShown = focused;
        if (!FForm)
            return;
        // Unlike the keyword form, this one takes the read-only flag as resolved, without
        // combining it with ItemExists.
        FForm->SetItem(FContext, focused.InfoSvcs, focused.ItemExists ? focused.ItemRQId.EntityId : QString(),
            focused.RelshipExists ? focused.Caption : QString(), focused.ReadOnlyFlag);
    }
    // The caption or read-only flag may have changed with the item: looked up again.
    void ScheduleRefresh() override { SetRelship(OxResolveFocusedItem(FShown.RelshipRQId)); }
    void ScheduleExpandAll() override
    {
        if (FForm)
            FForm->ScheduleExpandAll();
    }
};

TOxDockedItemForms::TOxDockedItemForms(TPanePageCtrls* pages, TOxAllRepositoriesContext* context, QObject* parent)
    : QObject(parent)
    , FPages(pages)
    , FContext(context)
{
    // Made before the signals are connected, because the handlers below dereference it unchecked.
    FUndo = std::make_unique<TOxDockedUndo>(context);
    FUndo->OnError = [this](const QString& message) { ReportError(message); };

    FKeywords = TFormOxBase::Create<TFormKeywordEdit>();
    FKeywords->AutoStore = true;
    Dock(pages->FixedPage(QStringLiteral("SPPageKeywords")), FKeywords);
    FAttribs = TFormOxBase::Create<TFormItemCAttribValues>();
    FAttribs->SetShowSetHeaders(false);
    FAttribs->SetShowAttribHeaders(false);
    Dock(pages->FixedPage(QStringLiteral("SPPageAttributes")), FAttribs);

    FKeywordAdapter = std::make_unique<TKeywordAdapter>(FKeywords, context);
    FAttribAdapter = std::make_unique<TAttribAdapter>(FAttribs, context);
    // False while there are no application services or their state is not apsRunning; content
    // changes in that time make no undo entry.
    const auto running = [] { return AppServices() && AppServices()->GetAppState() == apsRunning; };

    connect(FKeywords, &TFormKeywordEdit::BeforeContentChange, this, [this, running](TFormKeywordEdit* form) {
        if (!running())
            return;
        // No exception may cross the signal: the edit goes on without an entry.
        try {
            // The id comes from the adapter, so the entry belongs to the item the form was last
            // given.
            FUndo->BeforeKeywordsChange(form, FKeywordAdapter->GetItemRQId());
        } catch (const std::exception& e) {
            ReportError(QString::fromUtf8(e.what()));
        }
    });
    connect(
        FAttribs, &TFormItemCAttribValues::BeforeContentChange, this, [this, running](TFormItemCAttribValues* form) {
            if (!running())
                return;
            try {
                FUndo->BeforeAttributesChange(form, FAttribAdapter->GetItemRQId());
            } catch (const std::exception& e) {
                ReportError(QString::fromUtf8(e.what()));
            }
        });
    // Attributes are stored straight after a change, provided the form reports itself modified.
    connect(FAttribs, &TFormItemCAttribValues::AfterContentChange, this, [running](TFormItemCAttribValues* form) {
        if (running() && form->IsModified())
            form->StoreAttributes();
    });
    for (TFormOxBase* form : { static_cast<TFormOxBase*>(FKeywords), static_cast<TFormOxBase*>(FAttribs) })
        connect(form, &TFormOxBase::TitleChanged, this, [this, running](TFormOxBase* sender) {
            // Dock made the page the form's parent, so this comparison lets only the form on the
            // current page set the title.
            QWidget* page = sender->parentWidget();
            if (running() && page && FPages->PgCtlAux()->currentWidget() == page && SetSplitTitle)
                SetSplitTitle(Doubled(sender->windowTitle()));
        });

    // The returned test keeps the bare pointer, so the name must outlive it; the string literals
    // passed below do.
    const auto pageActive = [this](const char* name) {
        return [this, name] {
            return FPages->PgCtlAux()->currentWidget() == FPages->FixedPage(QString::fromLatin1(name));
        };
    };
    // SetSplitTitle can be assigned only once this object exists, so it is tested at each call,
    // and titles arriving earlier are dropped.
    const auto title = [this](const QString& text) {
        if (SetSplitTitle)
            SetSplitTitle(text);
    };
    const auto error = [this](const QString& message) { ReportError(message); };
    // Form, page test and callbacks are set before Subscribe, so no notification can meet a
    // half-equipped observer.
    FKeywordObserver.SetForm(FKeywordAdapter.get());
    FKeywordObserver.IsPageActive = pageActive("SPPageKeywords");
    FKeywordObserver.SetTitle = title;
    FKeywordObserver.OnError = error;
    FKeywordObserver.Subscribe();
    FAttribObserver.SetForm(FAttribAdapter.get());
    FAttribObserver.IsPageActive = pageActive("SPPageAttributes");
    FAttribObserver.SetTitle = title;
    FAttribObserver.OnError = error;
    FAttribObserver.Subscribe();

    connect(pages->PgCtlAux(), &QTabWidget::currentChanged, this, [this] { PageActivated(); });
}

TOxDockedItemForms::~TOxDockedItemForms()
{
    // Both observers let go of their adapters before any member is destroyed.
    FKeywordObserver.SetForm(nullptr);
    FAttribObserver.SetForm(nullptr);
}

void TOxDockedItemForms::PageActivated()
{
    // Pages other than these two need no update, so nothing happens for them.
    QWidget* current = FPages->PgCtlAux()->currentWidget();
    if (current == FPages->FixedPage(QStringLiteral("SPPageKeywords")))
        FKeywordObserver.UpdateIfPending();
    else if (current == FPages->FixedPage(QStringLiteral("SPPageAttributes")))
        FAttribObserver.UpdateIfPending();
}

void TOxDockedItemForms::ReportError(const QString& message)
{
    OxMessageDlg(message, mtError, mbOK);
}
#include "moc_OxPanePageCtrlsDockedForms.cpp"
