/*
 * Runs the attachment-saving work inside a delayed progress dialog, turning each progress report
 * into a bar position and the dialog's Cancel into the answer that stops the work.
 */
#include "OxAttachmentProgress.h"

#include "OxFormProgress.h"
#include "OxLocalize.h"

#include <QLabel>
#include <QProgressBar>

#include <memory>

void OxRunWithAttachmentProgress(
    QWidget* owner, const std::function<void(const TOxAttachmentProgress& progress)>& work, int showDelayMs)
{
    std::unique_ptr<TFormProgress> form(TFormOxBase::Create<TFormProgress>(owner));
    form->setObjectName(QStringLiteral("FormAttachmentProgress"));
    // A dropped message is made at once; only a long one shows the dialog.
    form->StartTimer()->setInterval(0);
    form->SetShowDelay(showDelayMs);
    form->SetMinShowDuration(0);
    form->SetTexts(QStringLiteral("Saving Attachments"),
        QStringLiteral("The attachments of the message become items under it. Cancel keeps the message and the "
                       "attachments saved so far."));
    form->SectionLabel()->hide();
    form->SectionBar()->hide();
    // The work is held by reference, which relies on Run executing it before this function
    // returns.
    form->OnExecute = [&work](TFormProgress* running) {
        work([running](int saving, int total) {
            if (running->Cancelled())
                return false;
            // The bar counts finished attachments: at 1 of 3 it stands at 0. The maximum stays at
            // least 1 when the total is 0.
            running->SetItemProgress(
                QStringLiteral("Attachment %1 of %2").arg(saving).arg(total), saving - 1, qMax(total, 1));
            return !running->Cancelled();
        });
    };
    form->Run(owner, false);
}
