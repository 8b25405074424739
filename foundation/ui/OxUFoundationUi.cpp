#include "OxUFoundationUi.h"

#include "OxUMiscWidgets.h"
#include "OxUMsgDlgChkBox.h"
#include "OxUToolsPath.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QInputDialog>
#include <QThread>
#include <QUrl>

#include <memory>

int TOxWidgetPrompter::MessageDlg(TOxPromptRequest& request)
{
    std::unique_ptr<TMsgDlgChkBox> box(TMsgDlgChkBox::ForRequest(request, QApplication::activeWindow()));
    box->exec();
    request.Checked = box->IsChecked();
    return box->ModalResult();
}

bool TOxWidgetPrompter::InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    bool accepted = false;
    const QString answer
        = QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal, value, &accepted);
    if (accepted)
        value = answer;
    return accepted;
}

namespace {

TOxWidgetPrompter gWidgetPrompter;

// A path that exists is a local file; anything else is an address.
QUrl OpenTarget(const QString& target)
{
    if (QFileInfo::exists(target))
        return QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
    return QUrl::fromUserInput(target);
}

} // namespace

void InstallFoundationUi()
{
    SetPrompter(&gWidgetPrompter);
    OxWatchActiveControl();
    SetShellOpenHook([](const QString& target) {
        const QUrl url = OpenTarget(target);
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            return QDesktopServices::openUrl(url);
        // The desktop services belong to the UI thread; a worker (the document
        // watcher) must not wait for it, since the UI thread may be waiting for
        // the worker.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [url] { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
        return true;
    });
}

void UninstallFoundationUi()
{
    if (Prompter() == &gWidgetPrompter)
        SetPrompter(nullptr);
    SetShellOpenHook({});
}
