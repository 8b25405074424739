#pragma once

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

// The bold title ("dlgTitle") and the wrapped description ("dlgDescription")
// at the top of a dialog's body; the form sets their texts when it localises.
void OxAddDialogHeader(QWidget* body, QVBoxLayout* layout);
void OxSetDialogHeader(QWidget* form, const QString& title, const QString& description);
