#pragma once

#include "OxFormBase.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

// Asks for the user name and password a web server or proxy requests.
class TFormWebLogin : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormWebLogin(QWidget* parent = nullptr);

    // The caption becomes the address, the group's caption its host.
    void SetUrl(const QString& url);
    QString GetUrl() const { return FUrl; }
    // Read back without blanks and control characters at either end.
    QString GetUserName() const;
    void SetUserName(const QString& userName);
    QString GetPassword() const;
    void SetPassword(const QString& password);
    bool GetStoreLogin() const;
    void SetStoreLogin(bool store);
    void SetStoreLoginVisible(bool visible);

protected:
    void InitializeForm() override;
    void showEvent(QShowEvent* event) override;

private:
    QString FUrl;
    QGroupBox* FGroup;
    QComboBox* FUserName;
    QLineEdit* FPassword;
    QCheckBox* FStoreLogin;
};
