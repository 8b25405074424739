#include "OxUMailClient.h"

#include "OxLocalize.h"

namespace {

// Not owned: a client must be uninstalled with SetMailClient(nullptr) before it is destroyed.
IOxMailClient* gClient = nullptr;

} // namespace

bool TOxUnavailableMailClient::DisplayNote(const QString& entryId, QString& body)
{
    Q_UNUSED(entryId);
    body.clear();
    return false;
}

IOxMailClient& MailClient()
{
    static TOxUnavailableMailClient unavailable;
    return gClient ? *gClient : unavailable;
}

void SetMailClient(IOxMailClient* client)
{
    gClient = client;
}

QString GetMailClientName()
{
    return MailClient().Name();
}

bool OxOpenNoteInMailClient(int nativeAppId, const QString& entryId, IOxMailClient& client,
    const std::function<void(const QString& body)>& indexBody,
    const std::function<void(const QString& text)>& showError)
{
    bool opened = false;
    if (nativeAppId == 1) {
        // A std::exception from the client or from indexBody counts as a failure and leads to the
        // message below.
        try {
            QString body;
            opened = client.DisplayNote(entryId, body);
            if (opened && !body.isEmpty() && indexBody)
                indexBody(body);
        } catch (const std::exception&) {
            opened = false;
        }
    }
    if (!opened && showError) {
        const QString name = client.Name();
        // Replaces both "%s" places with the name.
        showError(GetLocalizedText(1567,
            QStringLiteral("Unable to open in %s. Check that %s is still available, and the note is not deleted."))
                      .replace(QStringLiteral("%s"), name));
    }
    return opened;
}
