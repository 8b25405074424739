#pragma once

#include <QString>

#include <memory>
#include <stdexcept>

// A failed FTP command: the server's reply code (0 when no reply came, as
// for a refused connection) and what went wrong.
class EOxFtpError : public std::runtime_error {
public:
    EOxFtpError(int replyCode, const QString& message);
    int ReplyCode() const { return FReplyCode; }

private:
    int FReplyCode;
};

// An FTP client over libcurl keeping one control connection: a current
// remote folder, folder changes, folder making and uploads. Every failure
// raises EOxFtpError. The password is kept only while connected and never
// logged.
class TOxFtpClient {
public:
    TOxFtpClient();
    ~TOxFtpClient();
    TOxFtpClient(const TOxFtpClient&) = delete;
    TOxFtpClient& operator=(const TOxFtpClient&) = delete;

    // Logs in; the current folder is then the one the server put the user in.
    void Connect(const QString& host, int port, const QString& userName, const QString& password);
    void Disconnect();
    bool Connected() const;
    // Absolute, ending without "/" except for the root itself.
    QString CurrentDir() const;
    // An absolute path or one relative to the current folder; raises (reply
    // 550) when it cannot be entered.
    void ChangeDir(const QString& path);
    void ChangeDirUp();
    void MakeDir(const QString& name);
    // Sends the local file under that name into the current folder, replacing it.
    void StoreFile(const QString& localPath, const QString& remoteName);

    // Whether every part of the path can be entered ("" first: the root;
    // "..": the parent); the current folder is kept. Errors other than a
    // refused folder propagate.
    bool ChangeDirPath(const QString& path);
    // The same walk, making each part that cannot be entered.
    void MakeDirPath(const QString& path);

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};
