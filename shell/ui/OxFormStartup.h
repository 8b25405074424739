#pragma once

#include <QWidget>

class QLabel;

// The splash shown while the program starts: the product picture with the
// version. It frees itself when closed.
class TFormStartup : public QWidget {
    Q_OBJECT

public:
    explicit TFormStartup(QWidget* parent = nullptr);
    ~TFormStartup() override;

    QLabel* VersionLabel() const { return FVersion; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* FImage;
    QLabel* FVersion;
};

// The splash while it exists.
extern TFormStartup* gFormStartup;
// Closes the splash when there is one.
void HideStartupSplash();
