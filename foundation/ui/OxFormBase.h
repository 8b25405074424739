#pragma once

#include <QDialog>

#include <memory>
#include <type_traits>

// The base of every form but the main window. A form is made with
// TFormOxBase::Create<TForm>(...), which runs InitializeForm once the object
// is complete (a constructor cannot reach the override): there the form
// localises its captions, and an exception fails the creation. ShowModal
// answers cancel without showing while AllowShow is false; the title notice
// is raised after each caption change until the form closes.
class TFormOxBase : public QDialog {
    Q_OBJECT

public:
    explicit TFormOxBase(QWidget* parent = nullptr);

    template <class TForm, class... TArgs> static TForm* Create(TArgs&&... args)
    {
        static_assert(std::is_base_of_v<TFormOxBase, TForm>);
        std::unique_ptr<TForm> form(new TForm(std::forward<TArgs>(args)...));
        static_cast<TFormOxBase*>(form.get())->InitializeForm();
        form->SetAllowShow(true);
        return form.release();
    }

    bool AllowShow() const { return FAllowShow; }
    void SetAllowShow(bool allow) { FAllowShow = allow; }
    bool IsClosing() const { return FClosing; }
    // Looks up the captions again (the language changed).
    void Localize() { InitializeForm(); }

    // The modal result (mrOk, mrCancel, ...); mrCancel without showing when
    // the form may not show.
    virtual int ShowModal();
    // Ends a modal run (or hides a shown form) with this result.
    void SetModalResult(int result);
    int ModalResult() const { return result(); }

    // Escape and the close box come here: the form ends with cancel; a
    // form docked into another window (not a window itself) stays.
    void reject() override;

Q_SIGNALS:
    void TitleChanged(TFormOxBase* sender);

protected:
    virtual void InitializeForm() { }
    // The form closes: later caption changes raise no notice.
    virtual void FormClose();

    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    bool FAllowShow = true;
    bool FClosing = false;
};
