#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

using TOxFileDropHandler = std::function<bool(const QString& fileName)>;

// Lets any widget accept files dropped from the desktop's file manager: each
// local file goes to OnFileQuery (when set) and, unless refused, to
// OnAddFile. Addresses that are not local files are not offered.
class TOxFileDrop : public QObject {
    Q_OBJECT

public:
    explicit TOxFileDrop(QObject* owner = nullptr);
    ~TOxFileDrop() override;

    QWidget* Target() const { return FTarget; }
    // The old target stops taking drops (its earlier setting comes back).
    void SetTarget(QWidget* target);

    TOxFileDropHandler OnAddFile;
    TOxFileDropHandler OnFileQuery;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> FTarget;
    bool FTargetAcceptedDrops = false;
};

// The local files of a drop's addresses, in order.
QStringList OxDroppedFiles(const QList<QUrl>& urls);
