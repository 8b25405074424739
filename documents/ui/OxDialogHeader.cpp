/*
 * Builds a dialog's header from two labels and later finds them again by object name, so the names
 * must match in both functions.
 */
#include "OxDialogHeader.h"

#include <QLabel>
#include <QVBoxLayout>

void OxAddDialogHeader(QWidget* body, QVBoxLayout* layout)
{
    auto* title = new QLabel(body);
    title->setObjectName(QStringLiteral("dlgTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* description = new QLabel(body);
    description->setObjectName(QStringLiteral("dlgDescription"));
    description->setWordWrap(true);
    layout->addWidget(description);
}

void OxSetDialogHeader(QWidget* form, const QString& title, const QString& description)
{
    // Searches all descendants, so any ancestor of the body will do; a missing label is skipped.
    if (auto* label = form->findChild<QLabel*>(QStringLiteral("dlgTitle")))
        label->setText(title);
    if (auto* label = form->findChild<QLabel*>(QStringLiteral("dlgDescription")))
        label->setText(description);
}
