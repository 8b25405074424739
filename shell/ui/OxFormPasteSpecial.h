#pragma once

#include "OxFormDlgBase.h"

class QListWidget;

// Asks in which form the clipboard content is pasted. The caller adds one
// entry per format (a text with its own object) and reads the chosen index.
class TFormPasteSpecial : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormPasteSpecial(QWidget* parent = nullptr);

    void AddFormat(const QString& text, void* object);
    void* FormatObject(int index) const;
    int FormatCount() const;
    // -1 when none is selected.
    int GetSelectedIndex() const;
    QListWidget* ListBox() const { return FList; }

protected:
    void InitializeForm() override;

private:
    QListWidget* FList;
};

// The Paste Special dialog over the parent with one entry per name: true
// with the chosen index when it ends with OK and an entry is chosen.
bool OxAskPasteSpecial(QWidget* parent, const QStringList& names, int& chosen);

// Lets the user pick one or more strings from a sorted list.
class TFormStringSelection : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormStringSelection(QWidget* parent = nullptr);

    void SetStrings(const QStringList& strings);
    void SetMultiSelect(bool multiSelect);
    int GetSelCount() const;
    // The n-th selected entry in list order; raises EListError when fewer are selected.
    QString GetSelection(int n) const;
    QListWidget* ListBox() const { return FList; }

protected:
    void InitializeForm() override;

private:
    QListWidget* FList;
};
