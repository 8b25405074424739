#include "OxUDiscNetProgress.h"

#include "OxFormProgress.h"
#include "OxNNTP.h"
#include "OxUTerminationSignal.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QScopeGuard>

#include <memory>

QString OxDiscReplyProgressText(qint64 lines, qint64 expected, qint64 bytes)
{
    const QLocale locale;
    const QString size = locale.formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
    if (expected > 0)
        return QStringLiteral("%1 of %2 lines received (%3)")
            .arg(locale.toString(lines), locale.toString(expected), size);
    return QStringLiteral("%1 lines received (%2)").arg(locale.toString(lines), size);
}

void OxDiscRunNetwork(QWidget* owner, const QString& title, TOxNNTP& connection, const std::function<void()>& work)
{
    std::unique_ptr<TFormProgress> form(TFormOxBase::Create<TFormProgress>(owner));
    // The work starts at once: most replies end before the dialog would show.
    form->StartTimer()->setInterval(0);
    form->SetTexts(title, QString());
    form->SetShowDelay(OxDiscNetShowDelayMs);
    form->SetMinShowDuration(0);
    form->SectionBar()->hide();
    form->SectionLabel()->hide();
    form->OnExecute = [&connection, &work](TFormProgress* progress) {
        const TOxNNTPReplyProgress previous = connection.OnReplyProgress;
        const auto restore = qScopeGuard([&] { connection.OnReplyProgress = previous; });
        connection.OnReplyProgress = [progress, &previous](qint64 lines, qint64 expected, qint64 bytes) {
            if (previous)
                previous(lines, expected, bytes);
            const auto stopped = [progress] { return progress->Cancelled() || TOxTerminationSignal::Requested(); };
            if (stopped())
                throw EOxNNTPCancelled();
            const int max = expected > 0 ? int(qMin<qint64>(expected, 1 << 30)) : 0;
            progress->SetItemProgress(
                OxDiscReplyProgressText(lines, expected, bytes), max > 0 ? int(qMin<qint64>(lines, max)) : 0, max);
            if (stopped())
                throw EOxNNTPCancelled();
        };
        work();
    };
    const QPointer<QWidget> active = QApplication::activeWindow();
    const auto giveBack = qScopeGuard([&] {
        // The window the user worked in takes the keys again once the
        // dialog has gone, as a window manager gives them back.
        if (form->State().IsShown() && active)
            active->activateWindow();
    });
    form->Run(owner, false);
}
