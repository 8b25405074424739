#pragma once

#include "OxFormBase.h"
#include "OxRichTextFind.h"

#include <QPointer>
#include <QTextEdit>

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A named button added to a note dialog's button column.
QPushButton* OxAddDialogButton(QBoxLayout* layout, const QString& name, const QString& caption);

// The note editors' Find and Replace dialog: one for all editors, left open
// while the user works (not modal); it searches the editor it was last
// opened for. Find Next repeats its last search without showing it.
class TFormNoteFindReplace : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormNoteFindReplace(QWidget* parent = nullptr);

    // Shows the dialog for the editor; replace shows the replacement field
    // and its buttons. The editor's selection (one line) becomes the search.
    void Open(QTextEdit* editor, bool replace);
    void SetEditor(QTextEdit* editor) { FEditor = editor; }
    QTextEdit* Editor() const { return FEditor; }

    QString SearchText() const;
    QString ReplaceText() const;
    TOxFindOptions Options() const;

    // The dialog's buttons; each tells the user when nothing is found.
    bool FindNext();
    bool ReplaceNext();
    int ReplaceAll();

    QLineEdit* FindEdit() const { return FFind; }
    QLineEdit* ReplaceEdit() const { return FReplace; }
    QCheckBox* WholeWordBox() const { return FWholeWord; }
    QCheckBox* MatchCaseBox() const { return FMatchCase; }
    QCheckBox* BackwardBox() const { return FBackward; }

protected:
    void InitializeForm() override;

private:
    void NotFound();
    void MarkTyping();

    QPointer<QTextEdit> FEditor;
    QLineEdit* FFind = nullptr;
    QLineEdit* FReplace = nullptr;
    QLabel* FReplaceLabel = nullptr;
    QCheckBox* FWholeWord = nullptr;
    QCheckBox* FMatchCase = nullptr;
    QCheckBox* FBackward = nullptr;
    QPushButton* FReplaceButton = nullptr;
    QPushButton* FReplaceAllButton = nullptr;
};
