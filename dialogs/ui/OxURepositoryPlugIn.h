#pragma once

#include "OxFormBase.h"
#include "OxUItemPropsPlugIn.h"

#include <QString>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

// The page of one repository item in the item-properties dialog: the
// settings panel of the repository's own dialog (TForm) moved onto a sheet.
// The form checks and saves in the dialog's validation, so that what it
// refuses keeps the dialog open. Nothing is done for several items.
template <class TForm> class TOxRepositoryEditorPlugIn : public TOxBaseEditorPlugIn {
public:
    TOxRepositoryEditorPlugIn(const QString& sheetName, const QString& caption)
        : FForm(TFormOxBase::Create<TForm>(nullptr))
        , FSheetName(sheetName)
        , FCaption(caption)
    {
        FForm->OnModified = [this] {
            if (OnModified)
                OnModified(this);
        };
    }
    ~TOxRepositoryEditorPlugIn() override { delete FForm; }
    TOxRepositoryEditorPlugIn(const TOxRepositoryEditorPlugIn&) = delete;
    TOxRepositoryEditorPlugIn& operator=(const TOxRepositoryEditorPlugIn&) = delete;

    bool GetModified() override { return FForm->Modified(); }
    void SetModified(bool modified) override { FForm->SetModified(modified); }
    void AddPages(QTabWidget* pageControl) override
    {
        if (!Single() || !pageControl)
            return;
        FForm->Props().RelshipRQId = *ItemIds->GetItem(0);
        auto* sheet = new QWidget(pageControl);
        sheet->setObjectName(FSheetName);
        sheet->setProperty("HelpContext", 42);
        auto* layout = new QVBoxLayout(sheet);
        QWidget* panel = FForm->SettingsPanel();
        panel->setParent(sheet);
        layout->addWidget(panel);
        layout->addStretch(1);
        pageControl->addTab(sheet, FCaption);
        panel->show();
        FForm->Fill();
    }
    bool DlgConfigValidate() override { return !Single() || FForm->CheckAndSave(); }
    void DlgConfigCancel(bool& allow) override
    {
        FForm->SetModified(false);
        allow = true;
    }

    TForm* Form() const { return FForm; }

private:
    bool Single() const { return ItemIds && ItemIds->GetCount() == 1; }

    TForm* FForm;
    QString FSheetName;
    QString FCaption;
};
