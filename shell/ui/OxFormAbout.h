#pragma once

#include <QDialog>
#include <QMap>

#include <functional>

class QLabel;
class QPlainTextEdit;
#include "OxUShellDialogRules.h"

// The about box: version, database version, the texts the build carries,
// the content-item count of the open repositories, and a hidden word typed
// into the statistics box that asks for the debug level.
class TfrmAbout : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget* parent = nullptr);

    QString ProductUrl;
    std::function<void(QObject*)> OnDebugRequest;
    // The build's texts by key ("EMail", "FileVersion", "Team", ...); a
    // missing key reads as empty.
    QMap<QString, QString> VersionInfo;
    // The default repository's data version (major * 65536 + minor); raises
    // when there is no default repository.
    std::function<quint32()> DataVersion;
    // One counter per open repository.
    std::function<QList<std::function<qint64()>>()> ContentCounters;
    // Opens an address with the desktop (product page, mail).
    std::function<void(const QString&)> OpenUrl;

    qint64 CountContentItems() const;
    // Recomputes every text, as each showing does.
    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString Info(const char* key) const { return VersionInfo.value(QLatin1String(key)); }
    QLabel* Named(const char* name);

    TOxHiddenWord FHiddenWord;
    QPlainTextEdit* FMemo;
};

// The day the running program file was built (its file's date), as the
// about box shows it; empty when it cannot be read.
QString OxProgramBuildDate();
