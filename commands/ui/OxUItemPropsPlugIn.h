#pragma once

#include "OxCvInclude.h"

#include <functional>

class QTabWidget;
class QWidget;

// A property-page plug-in of the item-properties dialog: it adds the pages of
// one kind of item and takes part in the dialog's validate, update, cancel and
// page-change steps. The dialog calls SetHost, SetOnModified, SetItemIds (the
// selected relationships), SetEditData (their items) and AddPages when it
// initialises.
class IOxItemPropertiesEditorPlugIn {
public:
    using TModifiedEvent = std::function<void(IOxItemPropertiesEditorPlugIn* sender)>;

    virtual ~IOxItemPropertiesEditorPlugIn() = default;
    virtual QWidget* GetHost() const = 0;
    virtual void SetHost(QWidget* host) = 0;
    virtual const TOxRQIdList* GetItemIds() const = 0;
    virtual void SetItemIds(const TOxRQIdList* ids) = 0;
    virtual const TOxRQIdList* GetEditData() const = 0;
    virtual void SetEditData(const TOxRQIdList* ids) = 0;
    virtual bool GetModified() = 0;
    virtual void SetModified(bool modified) = 0;
    virtual TModifiedEvent GetOnModified() const = 0;
    virtual void SetOnModified(const TModifiedEvent& event) = 0;
    virtual void InitializeEditorForm() = 0;
    virtual void AddPages(QTabWidget* pageControl) = 0;
    virtual bool DlgConfigValidate() = 0;
    virtual void DlgConfigUpdate() = 0;
    virtual void DlgConfigCancel(bool& allow) = 0;
    virtual void DlgConfigPageChanging(int oldPage, int newPage, bool& allow) = 0;
};

// What every plug-in shares; subclasses own their page form.
class TOxBaseEditorPlugIn : public IOxItemPropertiesEditorPlugIn {
public:
    QWidget* GetHost() const override { return Host; }
    void SetHost(QWidget* host) override { Host = host; }
    const TOxRQIdList* GetItemIds() const override { return ItemIds; }
    void SetItemIds(const TOxRQIdList* ids) override { ItemIds = ids; }
    const TOxRQIdList* GetEditData() const override { return EditData; }
    void SetEditData(const TOxRQIdList* ids) override { EditData = ids; }
    bool GetModified() override { return false; }
    void SetModified(bool) override { }
    TModifiedEvent GetOnModified() const override { return OnModified; }
    void SetOnModified(const TModifiedEvent& event) override { OnModified = event; }
    void InitializeEditorForm() override { }
    void AddPages(QTabWidget*) override { }
    bool DlgConfigValidate() override { return true; }
    void DlgConfigUpdate() override { }
    void DlgConfigCancel(bool& allow) override { allow = true; }
    void DlgConfigPageChanging(int, int, bool& allow) override { allow = true; }

protected:
    QWidget* Host = nullptr;
    const TOxRQIdList* ItemIds = nullptr;
    const TOxRQIdList* EditData = nullptr;
    TModifiedEvent OnModified;
};
