#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxUItemPropsPlugIn.h"

#include <QPointer>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class TOxNoteEditorPlugIn;

// The controls of the "Note" page: author, e-mail, size, dates and word
// count of one note. Only its editing panel is lent to the properties dialog.
class TFormModifyNote : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormModifyNote(QWidget* parent = nullptr);

    QWidget* EditControlsHolder() const { return FHolder; }
    void SetPlugIn(TOxNoteEditorPlugIn* plugIn) { FPlugIn = plugIn; }
    void SetRelshipId(const TOxRQId& relshipId) { FRelshipId = relshipId; }
    bool Modified() const { return FModified; }

    // Raises code 300 without a note, 302 for an item that is no note.
    void DlgConfigInitialize();
    // Trims the fields in place.
    bool DlgConfigValidate();
    bool DlgConfigUpdate();

protected:
    void InitializeForm() override;

private:
    void Edited();

    TOxNoteEditorPlugIn* FPlugIn = nullptr;
    TOxRQId FRelshipId;
    bool FModified = false;
    bool FInitializing = false;
    QWidget* FHolder;
    QWidget* FNameHolder;
    QGroupBox* FSettings;
    QGroupBox* FInfo;
    QLineEdit* FTitle;
    QLineEdit* FAuthor;
    QLineEdit* FAuthorEmail;
    QLabel* FSize;
    QLabel* FCreated;
    QLabel* FModifiedDate;
    QLabel* FAccessed;
    QLabel* FWordCount;
    QList<QPair<QLabel*, QPair<int, QString>>> FCaptions;
};

// The notes handler's plug-in of the item-properties dialog: a "Note" page
// when the dialog edits exactly one id.
class TOxNoteEditorPlugIn : public TOxBaseEditorPlugIn {
public:
    TOxNoteEditorPlugIn();
    ~TOxNoteEditorPlugIn() override;

    void SetIds(const TOxRQIdList& ids);
    void SetIds(const QList<TOxRQId>& ids) { FIds = ids; }
    void SetItemIds(const TOxRQIdList* ids) override;
    void SetOnModified(const TModifiedEvent& event) override;
    // Adds the page to the dialog's page control (one id only).
    void AddPages(QTabWidget* pageControl) override;
    void DlgConfigValidate(bool& allow);
    bool DlgConfigValidate() override;
    void DlgConfigUpdate() override;
    void DlgConfigCancel(bool& allow) override { allow = true; }
    TFormModifyNote* Form() const { return FForm.get(); }
    // An edit of one of the fields.
    std::function<void(TOxNoteEditorPlugIn* plugIn)> OnModified;

private:
    std::unique_ptr<TFormModifyNote> FForm;
    // The panel while lent to a dialog's page, which may go first.
    QPointer<QWidget> FLent;
    QList<TOxRQId> FIds;
};

// The words of the note the relationship leads to: its open editor's count,
// else a hidden editor's, made for the count and freed afterwards.
int OxCountNoteWords(const TOxRQId& relshipId);
