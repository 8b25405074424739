#pragma once

#include <QString>

#include <functional>

// The mail program a note or task may live in (Outlook on the system this
// program was first written for). On Linux no program answers: the installed
// client says "not available", and the notes' logic is tested through the
// interface with a fake.
class IOxMailClient {
public:
    virtual ~IOxMailClient() = default;
    // The name shown in messages ("Outlook").
    virtual QString Name() const = 0;
    // Shows the program's note of the entry id and gives its body; false when
    // the program or the note cannot be reached.
    virtual bool DisplayNote(const QString& entryId, QString& body) = 0;
};

class TOxUnavailableMailClient : public IOxMailClient {
public:
    QString Name() const override { return QStringLiteral("Outlook"); }
    bool DisplayNote(const QString& entryId, QString& body) override;
};

// The installed client; "not available" until one is set. The caller keeps
// ownership; null returns to the default.
IOxMailClient& MailClient();
void SetMailClient(IOxMailClient* client);
// The client's name for messages.
QString GetMailClientName();

// Opens a note kept in the mail program: only for client kind 1; the body,
// when not empty, goes to indexBody. On failure the message (text 1567)
// "Unable to open in %s. Check that %s is still available, and the note is
// not deleted." goes to showError and the answer is false.
bool OxOpenNoteInMailClient(int nativeAppId, const QString& entryId, IOxMailClient& client,
    const std::function<void(const QString& body)>& indexBody,
    const std::function<void(const QString& text)>& showError);
